/*
 * Checks where the log file lies, how it is appended to and rotated, and that stderr still gets
 * the messages when the file cannot be written. The fixture points XDG_STATE_HOME into a temporary
 * folder. Tests that log start a StderrCapture, call InstallLogFile, log through Qt's macros and
 * take the message handler off again before they read the results.
 */
#include "util/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "util/log.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends the process's stderr into a file for the life of the object.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path_(path) {
        // Text still buffered belongs to the old stderr, so it is flushed before the descriptor is
        // switched.
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Restore(); }
    // Ends the capture before reading, so the file is complete and later output goes to the real
    // stderr again.
    QByteArray Text() {
        Restore();
        return ReadAll(path_);
    }

private:
    void Restore() {
        // After Text() has restored stderr, the destructor comes here again and must not close a
        // descriptor number that may be in use by then.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        saved_state_ = qgetenv("XDG_STATE_HOME");
        saved_home_ = qgetenv("HOME");
        // qgetenv gives an empty array for an unset variable as well as an empty one, so this flag
        // tells TearDown which it was.
        had_state_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(temp_.path() + u"/state"_s));
    }
    void TearDown() override {
        // Passing nullptr brings back Qt's default handler, also when a test stopped before doing
        // so itself.
        qInstallMessageHandler(nullptr);
        if (had_state_)
            qputenv("XDG_STATE_HOME", saved_state_);
        else
            qunsetenv("XDG_STATE_HOME");
        qputenv("HOME", saved_home_);
    }
    QString Log() const { return temp_.path() + u"/state/r27-desktop/r27-desktop.log"_s; }

    QTemporaryDir temp_;
    QByteArray saved_state_, saved_home_;
    bool had_state_ = false;
};

TEST_F(LogFileTest, PathFollowsTheStateHomeWhenItIsAbsolute) {
    qputenv("HOME", "/home/clerk");
    const struct {
        const char* state;
        QString expected;
    } cases[] = {
        {nullptr, u"/home/clerk/.local/state/r27-desktop/r27-desktop.log"_s},
        {"", u"/home/clerk/.local/state/r27-desktop/r27-desktop.log"_s},
        // A relative value is invalid and to be ignored.
        {"state", u"/home/clerk/.local/state/r27-desktop/r27-desktop.log"_s},
        {"/var/tmp/st", u"/var/tmp/st/r27-desktop/r27-desktop.log"_s},
    };
    for (const auto& c : cases) {
        if (c.state)
            qputenv("XDG_STATE_HOME", c.state);
        else
            qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(LogFilePath(), c.expected) << (c.state ? c.state : "(unset)");
    }
}

TEST_F(LogFileTest, AppendsToTheLogOfAnEarlierRunAndWritesStderrToo) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Log()).path()));
    QFile earlier(Log());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier run\n");
    earlier.close();

    StderrCapture err(temp_.path() + u"/stderr"_s);
    InstallLogFile();
    qCWarning(LogUtil) << "manifest not read";
    qCDebug(LogUtil) << "debug lines are off by default";
    qInstallMessageHandler(nullptr);

    const QByteArrayList lines = ReadAll(Log()).split('\n');
    // Two lines that each end in a newline split into three pieces, the last one empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_TRUE(lines[1].contains(" warning r27.util: manifest not read")) << lines[1].constData();
    EXPECT_TRUE(
        lines[1].contains('[' + QByteArray::number(QCoreApplication::applicationPid()) + ']'));
    EXPECT_EQ(lines[2], "");
    // The stderr copy has neither the process id nor the level, so it can be compared whole.
    EXPECT_EQ(err.Text(), "r27.util: manifest not read\n");
}

TEST_F(LogFileTest, RotatesAtOneMebibyteKeepingThreeOldFiles) {
    StderrCapture err(temp_.path() + u"/stderr"_s);
    InstallLogFile();
    const QString filler(1000, u'x');
    const int count = 4800;  // about 4.7 MiB: five files' worth
    for (int i = 0; i < count; ++i) qCInfo(LogUtil, "line %05d %s", i, qPrintable(filler));
    qInstallMessageHandler(nullptr);

    const QString files[] = {Log() + u".3"_s, Log() + u".2"_s, Log() + u".1"_s, Log()};
    EXPECT_FALSE(QFile::exists(Log() + u".4"_s));
    // Read oldest to newest, the lines run on without a gap, each file ends
    // on a whole line and none passes the limit.
    int expected = -1;
    // expected stays -1 until the first surviving line is read, as its number depends on how much
    // was dropped.
    for (const QString& file : files) {
        const QByteArray text = ReadAll(file);
        ASSERT_FALSE(text.isEmpty()) << qPrintable(file);
        EXPECT_LE(text.size(), 1024 * 1024) << qPrintable(file);
        EXPECT_TRUE(text.endsWith('\n')) << qPrintable(file);
        // A rotated file is full to within one line, a little over 1011 bytes, hence the margin of
        // 1100. The current log is still filling up and is exempt.
        if (file != Log()) {
            EXPECT_GT(text.size(), 1024 * 1024 - 1100) << qPrintable(file);
        }
        for (const QByteArray& line : text.trimmed().split('\n')) {
            const int at = line.indexOf("line ");
            ASSERT_GE(at, 0);
            const int n = line.mid(at + 5, 5).toInt();
            if (expected >= 0) {
                ASSERT_EQ(n, expected) << qPrintable(file);
            }
            expected = n + 1;
        }
    }
    // The last line is number 4799, so reaching 4800 shows that the end of the run was kept.
    EXPECT_EQ(expected, count);
    // The oldest lines are gone with the fourth old file.
    EXPECT_FALSE(ReadAll(files[0]).contains("line 00000 "));
    // Rotation drops lines from the files only; stderr has each message once.
    EXPECT_EQ(err.Text().count('\n'), count);
}

TEST_F(LogFileTest, AFailingLogFileLeavesStderr) {
    const struct {
        const char* name;
        // Gets the state folder and the log path, and puts the obstacle in place before the log is
        // installed.
        void (*prepare)(const QString& state, const QString& log);
    } cases[] = {
        // The state folder cannot be made: a file of that name is in the way
        // (root ignores permissions, so a read-only folder would not do).
        {"state folder is a file",
         [](const QString& state, const QString&) {
             QFile file(state);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        // The file opens but every write fails.
        {"disk full",
         [](const QString&, const QString& log) {
             ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
             // Writes to /dev/full fail with ENOSPC, as on a full disk.
             ASSERT_TRUE(QFile::link(u"/dev/full"_s, log));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the file that blocks the first one is not in the way of the
        // second.
        QTemporaryDir temp;
        const QString state = temp.path() + u"/state"_s;
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        c.prepare(state, state + u"/r27-desktop/r27-desktop.log"_s);

        StderrCapture err(temp.path() + u"/stderr"_s);
        InstallLogFile();
        // Several messages show that a failure at the first does not silence the later ones. The
        // exact comparison also rules out extra error text on stderr.
        for (int i = 0; i < 3; ++i) qCWarning(LogUtil) << "still running" << i;
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(
            err.Text(),
            "r27.util: still running 0\nr27.util: still running 1\nr27.util: still running 2\n");
    }
}

}  // namespace
