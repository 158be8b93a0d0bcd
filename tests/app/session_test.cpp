// The real program on an X server of its own (no window manager, no panel):
// the end of the session by signal, the loss of the display, and the bound
// on a start whose update server trickles its answer.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "program_folder.h"
#include "x11_test_support.h"

namespace {

using test_support::ProgramFolder;
using test_support::ReadFileBytes;

const QString kMainTitle = QStringLiteral("我的主窗口");
const QString kUpdateTitle = QStringLiteral("更新窗口");

/// The program in a folder of its own, shown on a private X server.
class Session {
public:
    Session() : display_("DISPLAY", x_.display().c_str()) {
        folder_.set_env(QStringLiteral("DISPLAY"), QString::fromStdString(x_.display()));
    }
    bool ready() const { return x_.started(); }
    ProgramFolder& folder() { return folder_; }
    QString settings_path() const { return folder_.program_dir() + QStringLiteral("/Mconfig.ini"); }
    void write_settings(const QByteArray& bytes) {
        QFile f(settings_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    /// Starts the program against an update server that refuses at once.
    QProcess* start(const QString& update_server = QString()) {
        folder_.set_env(QStringLiteral("R27_UPDATE_SERVER"),
                        update_server.isEmpty()
                            ? QStringLiteral("http://127.0.0.1:%1").arg(test_support::RefusedPort())
                            : update_server);
        return folder_.start();
    }
    x11_test::PrivateXServer& x() { return x_; }

private:
    x11_test::PrivateXServer x_;
    x11_test::ScopedEnv display_;
    ProgramFolder folder_;
};

// The saved position is read with C's number rules ("+300" is 300) and
// written back as plain decimals: the file changes only if the position was
// saved.
const QByteArray kSavedBefore = "[位置]\nx=+300\ny=200\n";
const QByteArray kSavedAfter = "[位置]\nx=300\ny=200\n";

TEST(SessionEnd, SignalsSaveThePositionAndEndWithZero) {
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        Session session;
        ASSERT_TRUE(session.ready());
        session.write_settings(kSavedBefore);
        QProcess* program = session.start();
        ASSERT_NE(ProgramFolder::WaitForWindow(kMainTitle, 10000, program->processId()), 0u);
        QThread::msleep(300);  // the position restored, the loop running
        ::kill(static_cast<pid_t>(program->processId()), number);
        ASSERT_TRUE(program->waitForFinished(10000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(ReadFileBytes(session.settings_path()), kSavedAfter);
    }
}

TEST(SessionEnd, LostDisplaySavesThePosition) {
    Session session;
    ASSERT_TRUE(session.ready());
    session.write_settings(kSavedBefore);
    QProcess* program = session.start();
    ASSERT_NE(ProgramFolder::WaitForWindow(kMainTitle, 10000, program->processId()), 0u);
    QThread::msleep(300);
    session.x().Kill();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ReadFileBytes(session.settings_path()), kSavedAfter);
}

// The manifest's head and its version tag at once, then a byte every five
// seconds: never silent for the 15 s receive limit, so only the bound on the
// whole exchange (four times 15 s) ends it. A manifest cut off so is no
// manifest, whatever it held by then.
TEST(StartupLimits, TricklingManifestEndsInTheMainWindowWithinOneMinute) {
    std::atomic<bool> stop{false};
    httplib::Server server;
    server.Get("/CL/CLconfig.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                const std::string start = "【版本号】1.1【/版本号】\r\n";
                return sink.write(start.data(), start.size());
            }
            for (int i = 0; i < 50 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return !stop && sink.write(" ", 1);
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    Session session;
    ASSERT_TRUE(session.ready());
    QElapsedTimer clock;
    clock.start();
    QProcess* program = session.start(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const quint64 window = ProgramFolder::WaitForWindow(kMainTitle, 70000, program->processId());
    const qint64 elapsed = clock.elapsed();
    EXPECT_NE(window, 0u) << "program " << (program->waitForFinished(0) ? "ended" : "still running")
                          << ", exit code " << program->exitCode() << ", status "
                          << program->exitStatus();
    EXPECT_GE(elapsed, 55000) << "the exchange ended before its bound";
    EXPECT_LT(elapsed, 62000);
    EXPECT_TRUE(ProgramFolder::FindWindows(kUpdateTitle, program->processId()).empty());

    stop = true;
    server.stop();
    serving.join();
}

}  // namespace
