// The update window end to end: the real program in a program folder of its
// own, the simulator's update server offering a new program, the window
// driven with xdotool on the test desktop. The new program is a small
// executable that records the path it was started from.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "program_folder.h"
#include "signing.h"
#include "wait.h"

namespace {

using test_support::PollUntil;
using test_support::RunCommand;

const QString kUpdateTitle = QStringLiteral("更新窗口");
const QString kMainTitle = QStringLiteral("我的主窗口");
const QString kNoticeTitle = QStringLiteral("温馨提示");
const QString kOldName = QStringLiteral("更新程序");

QByteArray Md5OfFile(const QString& path) {
    return QCryptographicHash::hash(test_support::ReadFileBytes(path), QCryptographicHash::Md5)
        .toHex();
}

/// The simulator's update server on a free loopback port.
class UpdateServer {
public:
    bool start(const QStringList& options) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = test_support::RefusedPort();
            // The simulator's other services take free ports: on their
            // default ones a second simulator (the demo, another test run)
            // would make this one end right after naming its update server.
            process_.start(test_support::SimulatorPath(),
                           QStringList{QStringLiteral("--update-port"), QString::number(port_),
                                       QStringLiteral("--pos-port"), QStringLiteral("0"),
                                       QStringLiteral("--webapp-port"), QStringLiteral("0")} +
                               options);
            if (!process_.waitForStarted()) return false;
            // It prints its address once it listens, or ends when the port
            // was taken meanwhile.
            // (It names all three once every port is bound.)
            QByteArray said;
            while (!said.contains("web application on") && process_.waitForReadyRead(5000))
                said += process_.readAllStandardOutput();
            if (said.contains("web application on")) return true;
            process_.kill();
            process_.waitForFinished();
        }
        return false;
    }
    ~UpdateServer() {
        process_.kill();
        process_.waitForFinished();
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    QProcess process_;
    quint16 port_ = 0;
};

/// The program in a program folder of its own, under a file name of its own
/// that is longer than the 15 bytes the system keeps of a command name.
/// keyed: the program built with the tests' update key, which takes only
/// signed new programs.
class UpdateProgram {
public:
    explicit UpdateProgram(bool keyed = false) {
        name = QStringLiteral("体彩更新测试-%1").arg(QRandomGenerator::global()->generate(), 0, 16);
        folder = box.program_dir();
        path = folder + QLatin1Char('/') + name;
        if (keyed) {
            QFile::remove(box.program_path());
            QFile::copy(QStringLiteral(R27_KEYED_PROGRAM), path);
        } else {
            QFile::rename(box.program_path(), path);
        }
        original_md5 = Md5OfFile(path);
    }

    /// Starts the program, or with a launcher the launcher with these
    /// arguments followed by the program's path.
    bool start(const QString& update_server, const QString& launcher = QString(),
               const QStringList& launcher_arguments = {}) {
        box.set_env(QStringLiteral("R27_UPDATE_SERVER"), update_server);
        process = launcher.isEmpty()
                      ? box.start_program(path)
                      : box.start_program(launcher, launcher_arguments + QStringList{path});
        return process->state() == QProcess::Running;
    }
    qint64 pid() const { return process->processId(); }
    /// Still running; also notices an end that no event loop has reported.
    bool running() { return process->state() == QProcess::Running && !process->waitForFinished(0); }
    /// The exit code once the process has ended within timeout_ms, else -1000.
    int wait_for_exit(int timeout_ms) {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(timeout_ms))
            return -1000;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1001;
    }
    QString file(const QString& file_name) const { return folder + QLatin1Char('/') + file_name; }
    bool exists(const QString& file_name) const { return QFile::exists(file(file_name)); }
    QString side_file() const { return name + QStringLiteral(".download"); }

    test_support::ProgramFolder box;
    QString name, folder, path;
    QByteArray original_md5;
    QProcess* process = nullptr;
};

// --- the desktop, through xdotool ---------------------------------------

/// The visible window of process pid with exactly this title; 0 when none
/// appears within timeout_ms.
quint64 WaitForWindow(qint64 pid, const QString& title, int timeout_ms = 10000) {
    return test_support::ProgramFolder::WaitForWindow(title, timeout_ms, pid);
}

bool WindowGone(qint64 pid, const QString& title, int timeout_ms = 5000) {
    return PollUntil([&] { return test_support::ProgramFolder::FindWindows(title, pid).empty(); },
                     timeout_ms);
}

/// Scale of the program's designed sizes on this screen, from the window's
/// client width (600 designed).
double Scale(quint64 window) {
    const QString out = RunCommand(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("WIDTH="))) return line.mid(6).toInt() / 600.0;
    }
    return 1.0;
}

int Scaled(double scale, int designed) { return static_cast<int>(designed * scale + 0.5); }

/// Clicks the middle of a control given by its designed rectangle.
void ClickControl(quint64 window, int x, int y, int width, int height) {
    const double s = Scale(window);
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                QString::number(Scaled(s, x) + Scaled(s, width) / 2),
                QString::number(Scaled(s, y) + Scaled(s, height) / 2), QStringLiteral("click"),
                QStringLiteral("1")});
}

void ClickUpdateNow(quint64 window) { ClickControl(window, 405, 294, 88, 32); }
void ClickLater(quint64 window) { ClickControl(window, 501, 294, 88, 32); }

void PressKey(quint64 window, const QString& key) {
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window),
                QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
}

/// How much of the progress bar is filled, 0 … 1, read from the screen: the
/// share of its middle row drawn in the highlight colour.
double BarFill(quint64 window) {
    const double s = Scale(window);
    const int inset = Scaled(s, 3);  // the groove's frame
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(window, Scaled(s, 13) + inset, Scaled(s, 238),
                                          Scaled(s, 576) - 2 * inset, Scaled(s, 32))
                             .toImage();
    if (image.isNull() || image.width() == 0) return -1;
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    int filled = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        const int distance = qAbs(c.red() - highlight.red()) + qAbs(c.green() - highlight.green()) +
                             qAbs(c.blue() - highlight.blue());
        if (distance < 90) ++filled;
    }
    return static_cast<double>(filled) / image.width();
}

/// Starts a copy of sleep under the program's file name in a folder of its
/// own, optionally as another user (root only): a namesake of the program,
/// which stands for another installation.
struct Namesake {
    Namesake(const QString& name, bool other_user) {
        // Other users need to reach the copy through every folder above it.
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
        QFile::setPermissions(dir.path(), open);
        const QString copy = dir.filePath(name);
        QFile::copy(QStringLiteral("/bin/sleep"), copy);
        QFile::setPermissions(copy, open);
        if (other_user) {
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), copy, QStringLiteral("60")});
        } else {
            process.start(copy, {QStringLiteral("60")});
        }
        process.waitForStarted();
    }
    ~Namesake() {
        process.kill();
        process.waitForFinished();
    }
    bool running() { return !process.waitForFinished(0) && process.state() == QProcess::Running; }

    QTemporaryDir dir;
    QProcess process;
};

QString NewProgramMd5() { return QString::fromLatin1(Md5OfFile(QStringLiteral(R27_NEW_PROGRAM))); }

const QString kTestKeyPem = QStringLiteral(R27_TEST_UPDATE_KEYS "/update_test_key.pem");
const QString kOtherKeyPem = QStringLiteral(R27_TEST_UPDATE_KEYS "/update_other_key.pem");

/// The signature of bytes made with the tests' release key.
QString TestKeySignature(const std::string& bytes) {
    std::string error;
    return QString::fromStdString(
        release_signing::SignBytes(kTestKeyPem.toStdString(), bytes, &error));
}

QStringList OfferOptions(const QStringList& more = {}) {
    return QStringList{QStringLiteral("--manifest-version"), QStringLiteral("1.1"),
                       QStringLiteral("--update-file"), QStringLiteral(R27_NEW_PROGRAM)} +
           more;
}

/// Waits for the hand-over after a verified download: the old process ends
/// with 0, the new program starts under the program's own path, and neither
/// the waiting old program nor the side file is left.
void ExpectHandedOver(UpdateProgram& program) {
    EXPECT_EQ(program.wait_for_exit(20000), 0);
    const QString marker = program.file(QStringLiteral("started.txt"));
    ASSERT_TRUE(PollUntil([&] { return QFile::exists(marker); }, 10000))
        << "the new program did not start";
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), program.path);
    EXPECT_EQ(Md5OfFile(program.path), Md5OfFile(QStringLiteral(R27_NEW_PROGRAM)));
    EXPECT_FALSE(program.exists(kOldName));
    EXPECT_FALSE(program.exists(program.side_file()));
}

// --- hand-over --------------------------------------------------------------

struct HandoverCase {
    const char* name;
    QStringList options;
    bool keyed = false;
};

void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.name; }

class UpdateHandover : public ::testing::TestWithParam<HandoverCase> {};

TEST_P(UpdateHandover, NewProgramRunsUnderTheOldName) {
    UpdateProgram program(GetParam().keyed);
    // Leftovers of an interrupted earlier update must not get in the way
    // (a side file appended to would never verify).
    for (const QString& leftover : {kOldName, program.side_file()}) {
        QFile f(program.file(leftover));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left over from an interrupted update");
    }
    UpdateServer server;
    ASSERT_TRUE(server.start(OfferOptions(GetParam().options)));
    ASSERT_TRUE(program.start(server.address()));
    const quint64 window = WaitForWindow(program.pid(), kUpdateTitle);
    ASSERT_NE(window, 0u);
    Namesake mine(program.name, false);
    std::unique_ptr<Namesake> others;
    if (::geteuid() == 0) others = std::make_unique<Namesake>(program.name, true);

    ASSERT_EQ(BarFill(window), 0.0);
    ClickUpdateNow(window);
    // The bar is read while the slow delivery runs; the others finish at once.
    double most_partial = 0;
    PollUntil(
        [&] {
            const double fill = program.running() ? BarFill(window) : -1;
            if (fill > 0 && fill < 0.95) most_partial = qMax(most_partial, fill);
            return !program.running();
        },
        20000);
    if (GetParam().options.contains(QStringLiteral("slow"))) {
        EXPECT_GT(most_partial, 0.05) << "the progress bar never showed a partial download";
    }
    ExpectHandedOver(program);
    // Only this installation's processes end: a program of the same name in
    // another folder is another installation.
    EXPECT_TRUE(mine.running()) << "a namesake in another folder was ended";
    if (others) {
        EXPECT_TRUE(others->running()) << "another user's process was ended";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, UpdateHandover,
    ::testing::Values(
        HandoverCase{"slow_with_length",
                     {QStringLiteral("--update-delivery"), QStringLiteral("slow"),
                      QStringLiteral("--update-piece-ms"), QStringLiteral("60")}},
        HandoverCase{"no_length", {QStringLiteral("--update-delivery"), QStringLiteral("chunked")}},
        HandoverCase{"upper_case_digest_with_blanks",
                     {QStringLiteral("--manifest-md5"),
                      QStringLiteral(" ") + NewProgramMd5().toUpper() + QStringLiteral("\t ")}},
        // A program built without a key ignores the signature line.
        HandoverCase{"signature_ignored_without_a_key",
                     {QStringLiteral("--manifest-signature"), QStringLiteral("not a signature")}},
        HandoverCase{"keyed_program_signed_with_its_key",
                     {QStringLiteral("--update-sign-key"), kTestKeyPem},
                     true}),
    [](const ::testing::TestParamInfo<HandoverCase>& info) {
        return std::string(info.param.name);
    });

// --- failures ---------------------------------------------------------------

struct FailureCase {
    const char* name;
    QStringList options;
    bool lock_folder;
    bool retry_succeeds;
    bool keyed = false;
    /// The failure shows within this long after the click, and not before
    /// the first figure.
    int earliest_ms = 0;
    int latest_ms = 10000;
};

/// Makes the program folder unwritable for as long as it lives. Root writes
/// through permissions, so for root the folder is made immutable instead.
class FolderLock {
public:
    explicit FolderLock(const QString& folder) : folder_(folder) {
        if (::geteuid() == 0) {
            locked_ =
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder_}) == 0;
        } else {
            locked_ = QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    ~FolderLock() {
        if (::geteuid() == 0) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder_});
        } else {
            QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    bool locked() const { return locked_; }

private:
    QString folder_;
    bool locked_ = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateFailure, KeepsTheProgramAndOffersTheUpdateAgain) {
    const FailureCase& c = GetParam();
    UpdateProgram program(c.keyed);
    UpdateServer server;
    ASSERT_TRUE(server.start(OfferOptions(c.options)));
    ASSERT_TRUE(program.start(server.address()));
    const qint64 pid = program.pid();
    const quint64 window = WaitForWindow(pid, kUpdateTitle);
    ASSERT_NE(window, 0u);
    std::unique_ptr<FolderLock> lock;
    if (c.lock_folder) {
        lock = std::make_unique<FolderLock>(program.folder);
        if (!lock->locked()) GTEST_SKIP() << "cannot make a folder unwritable here";
    }

    QElapsedTimer clock;
    clock.start();
    ClickUpdateNow(window);
    const quint64 box = WaitForWindow(pid, kNoticeTitle, c.latest_ms);
    ASSERT_NE(box, 0u) << "no failure message";
    EXPECT_GE(clock.elapsed(), c.earliest_ms) << "the download was given up too early";
    EXPECT_TRUE(program.running());
    EXPECT_EQ(Md5OfFile(program.path), program.original_md5);
    EXPECT_TRUE(QFileInfo(program.path).isExecutable());
    EXPECT_FALSE(program.exists(kOldName));
    EXPECT_FALSE(program.exists(program.side_file()));

    PressKey(box, QStringLiteral("Return"));
    ASSERT_TRUE(WindowGone(pid, kNoticeTitle));
    EXPECT_LT(BarFill(window), 0.01) << "the progress bar did not return to 0";

    // Offered again: "立即更新" is enabled and starts another attempt.
    ClickUpdateNow(window);
    if (c.retry_succeeds) {
        ExpectHandedOver(program);
    } else {
        EXPECT_NE(WaitForWindow(pid, kNoticeTitle), 0u) << "the update could not be started again";
        EXPECT_EQ(Md5OfFile(program.path), program.original_md5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateFailure,
    ::testing::Values(
        FailureCase{
            "wrong_digest",
            {QStringLiteral("--manifest-md5"), QStringLiteral("0123456789abcdef0123456789abcdef")},
            false,
            false},
        FailureCase{"connection_cut_halfway_once",
                    {QStringLiteral("--update-delivery"), QStringLiteral("cut"),
                     QStringLiteral("--update-failures"), QStringLiteral("1")},
                    false,
                    true},
        FailureCase{"unwritable_folder", {}, true, false},
        // The program built with a key: the digest matches every
        // time, the signature never.
        FailureCase{"keyed_program_unsigned", {}, false, false, true},
        FailureCase{"keyed_program_malformed_signature",
                    {QStringLiteral("--manifest-signature"), QStringLiteral("c2lnbmF0dXJl")},
                    false,
                    false,
                    true},
        FailureCase{"keyed_program_signature_of_other_bytes",
                    {QStringLiteral("--manifest-signature"), TestKeySignature("other bytes")},
                    false,
                    false,
                    true},
        FailureCase{"keyed_program_signed_with_another_key",
                    {QStringLiteral("--update-sign-key"), kOtherKeyPem},
                    false,
                    false,
                    true},
        // Half the file, then the server goes silent: given up after 30 s
        // without a byte.
        FailureCase{"silent_after_half_once",
                    {QStringLiteral("--update-delivery"), QStringLiteral("stall"),
                     QStringLiteral("--update-failures"), QStringLiteral("1")},
                    false,
                    true,
                    false,
                    29000,
                    40000}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// --- "下次再说" and closing ---------------------------------------------------

TEST(UpdateLater, OptionalUpdateOpensTheMainWindow) {
    UpdateProgram program;
    UpdateServer server;
    // Only a lone lower-case "y" is compulsory.
    ASSERT_TRUE(
        server.start(OfferOptions({QStringLiteral("--manifest-force"), QStringLiteral("Y")})));
    ASSERT_TRUE(program.start(server.address()));
    const qint64 pid = program.pid();
    const quint64 window = WaitForWindow(pid, kUpdateTitle);
    ASSERT_NE(window, 0u);

    ClickLater(window);
    EXPECT_NE(WaitForWindow(pid, kMainTitle), 0u);
    EXPECT_TRUE(WindowGone(pid, kUpdateTitle));
    QThread::msleep(300);
    EXPECT_TRUE(program.running()) << "the program ended with the update window";
    EXPECT_EQ(Md5OfFile(program.path), program.original_md5);
}

TEST(UpdateLater, CompulsoryUpdateRemovesTheProgramOnlyWhenConfirmed) {
    UpdateProgram program;
    UpdateServer server;
    ASSERT_TRUE(
        server.start(OfferOptions({QStringLiteral("--manifest-force"), QStringLiteral("y")})));
    ASSERT_TRUE(program.start(server.address()));
    const qint64 pid = program.pid();
    const quint64 window = WaitForWindow(pid, kUpdateTitle);
    ASSERT_NE(window, 0u);

    // No: nothing changes, the update stays on offer.
    ClickLater(window);
    quint64 box = WaitForWindow(pid, kNoticeTitle);
    ASSERT_NE(box, 0u) << "no warning";
    PressKey(box, QStringLiteral("n"));
    ASSERT_TRUE(WindowGone(pid, kNoticeTitle));
    QThread::msleep(1500);  // longer than the removal script's pause
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(QFile::exists(program.path));
    EXPECT_NE(WaitForWindow(pid, kUpdateTitle, 0), 0u);
    EXPECT_EQ(WaitForWindow(pid, kMainTitle, 0), 0u);

    // Yes: the program ends with 0 and its executable goes shortly after.
    ClickLater(window);
    box = WaitForWindow(pid, kNoticeTitle);
    ASSERT_NE(box, 0u) << "no warning the second time";
    PressKey(box, QStringLiteral("y"));
    EXPECT_EQ(program.wait_for_exit(5000), 0);
    EXPECT_TRUE(PollUntil([&] { return !QFile::exists(program.path); }, 5000))
        << "the program was not removed";
}

// The session ends (SIGTERM) while a message box of the update window is
// open: the program ends as it would without the box, with 0 and no crash of
// the box going with its owner.
TEST(UpdateSessionEnd, SigtermWithAMessageBoxOpenEndsWithZero) {
    const struct {
        const char* name;
        QStringList options;
        bool later;
    } cases[] = {
        {"compulsory-update warning",
         {QStringLiteral("--manifest-force"), QStringLiteral("y")},
         true},
        {"update failure",
         {QStringLiteral("--manifest-md5"), QStringLiteral("0123456789abcdef0123456789abcdef")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateProgram program;
        UpdateServer server;
        ASSERT_TRUE(server.start(OfferOptions(c.options)));
        ASSERT_TRUE(program.start(server.address()));
        const qint64 pid = program.pid();
        const quint64 window = WaitForWindow(pid, kUpdateTitle);
        ASSERT_NE(window, 0u);
        if (c.later)
            ClickLater(window);
        else
            ClickUpdateNow(window);
        ASSERT_NE(WaitForWindow(pid, kNoticeTitle), 0u) << "no message box";
        QThread::msleep(200);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        EXPECT_EQ(program.wait_for_exit(10000), 0);
        EXPECT_EQ(Md5OfFile(program.path), program.original_md5);
        EXPECT_FALSE(program.exists(program.side_file()));
    }
}

TEST(UpdateClose, ClosingDuringADownloadEndsTheProgramAndKeepsIt) {
    // The side file goes with the process, not at the next update.
    UpdateProgram program;
    UpdateServer server;
    ASSERT_TRUE(
        server.start(OfferOptions({QStringLiteral("--update-delivery"), QStringLiteral("slow"),
                                   QStringLiteral("--update-piece-ms"), QStringLiteral("300")})));
    ASSERT_TRUE(program.start(server.address()));
    const qint64 pid = program.pid();
    const quint64 window = WaitForWindow(pid, kUpdateTitle);
    ASSERT_NE(window, 0u);

    ClickUpdateNow(window);
    ASSERT_TRUE(PollUntil([&] { return BarFill(window) > 0; }, 10000))
        << "the download did not start";
    PressKey(window, QStringLiteral("alt+F4"));
    EXPECT_EQ(program.wait_for_exit(5000), 0);
    QThread::msleep(1500);  // no hand-over may follow
    EXPECT_EQ(Md5OfFile(program.path), program.original_md5);
    EXPECT_FALSE(program.exists(kOldName));
    EXPECT_FALSE(program.exists(program.side_file()));
    EXPECT_FALSE(program.exists(QStringLiteral("started.txt")));
}

// The program killed at the worst moment of the swap, after the new program
// and the running one have exchanged names and before the old one has moved
// to its waiting name (strace stops it at the second rename with SIGKILL):
// the program's name holds the new program, ready to run.
TEST(UpdateKilled, BetweenTheRenamesTheNameHoldsARunnableProgram) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
    UpdateProgram program;
    UpdateServer server;
    ASSERT_TRUE(server.start(OfferOptions()));
    ASSERT_TRUE(program.start(
        server.address(), strace,
        {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
         QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=renameat"),
         QStringLiteral("-e"), QStringLiteral("inject=renameat:signal=SIGKILL")}));
    const quint64 window = test_support::ProgramFolder::WaitForWindow(kUpdateTitle, 20000);
    ASSERT_NE(window, 0u);

    ClickUpdateNow(window);
    ASSERT_NE(program.wait_for_exit(20000), -1000) << "the program was not stopped";
    EXPECT_EQ(Md5OfFile(program.path), Md5OfFile(QStringLiteral(R27_NEW_PROGRAM)));
    EXPECT_TRUE(QFileInfo(program.path).isExecutable());
    EXPECT_EQ(Md5OfFile(program.file(program.side_file())), program.original_md5)
        << "the old program is not where the exchange put it";
    EXPECT_FALSE(program.exists(QStringLiteral("started.txt"))) << "a hand-over ran";

    QProcess run;
    run.start(program.path, {});
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(program.exists(QStringLiteral("started.txt")));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
