// The process and file services the start-up guard and the update rely on:
// the instance lock, ending this installation's processes, the swap of files;
// the opener of addresses, which leaves no process of its own behind; and the
// list of this process's children the browser control watches its engine's
// helpers with.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>

#include "platform/child_processes.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/launch.h"

namespace {

// A new UUID on each call gives every case its own lock name, so a lock still held from an earlier
// case or another run cannot decide the result.
QString NewTag() {
    return QStringLiteral("r27-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// A file that cannot be opened reads as "(missing)", so comparisons tell it apart from an empty
// one.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// An existing file is cut to nothing first. The failed assertion returns from this helper only, so
// the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

/// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is read before the change, and whether it was set is kept apart from it, since
    // an unset variable and an empty one both read as empty.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        // Null means unset; an empty value that is not null is still set.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    bool had_ = false;
    QByteArray old_;
};

// A lock taken in this process is held through its own open file; a second
// attempt opens the file anew and so meets the lock as another start would.
TEST(InstanceLock, FoundWithoutTheRuntimeFolderInTheEnvironment) {
    QTemporaryDir runtime;
    QTemporaryDir temp;
    const QString uid = QString::number(::getuid());
    const bool run_user = QFileInfo::exists(QStringLiteral("/run/user/") + uid);
    const struct {
        const char* name;
        bool runtime_set;
        const char* planted;  // in the temporary folder under the lock's name
        bool second_refused;
        mode_t runtime_mode = 0700;
    } cases[] = {
        {"runtime folder of the session", true, nullptr, true},
        {"no runtime folder: per-user file in the temporary folder", false, nullptr, true},
        {"a planted link is not followed", false, "link", false},
        {"a file open to others is not used", false, "0644", false},
        // Another user could hold the lock there: the fallback is used.
        {"a runtime folder others may write is not used", true, nullptr, true, 01777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!(c.runtime_set && c.runtime_mode == 0700) && run_user) {
            ADD_FAILURE() << "/run/user/" << uid.toStdString()
                          << " exists: not a fallback case here";
            continue;
        }
        const QString tag = NewTag();
        ::chmod(QFile::encodeName(runtime.path()).constData(), c.runtime_mode);
        const bool runtime_used = c.runtime_set && c.runtime_mode == 0700;
        ScopedEnv xdg("XDG_RUNTIME_DIR",
                      c.runtime_set ? QFile::encodeName(runtime.path()) : QByteArray());
        ScopedEnv tmp("TMPDIR", QFile::encodeName(temp.path()));
        const QString file =
            runtime_used ? runtime.filePath(tag + QStringLiteral(".lock"))
                         : temp.filePath(tag + QLatin1Char('-') + uid + QStringLiteral(".lock"));
        const QString target = temp.filePath(QStringLiteral("target"));
        if (c.planted && QByteArray(c.planted) == "link") {
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                QFile::encodeName(file).constData()),
                      0);
        } else if (c.planted) {
            WriteAll(file, "");
            ::chmod(QFile::encodeName(file).constData(), 0644);
        }

        EXPECT_TRUE(platform::AcquireInstanceLock(tag));
        EXPECT_EQ(platform::AcquireInstanceLock(tag), !c.second_refused);
        EXPECT_FALSE(QFile::exists(target)) << "the link was followed";
        if (!c.planted) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
}

/// A copy of sleep under `name` in `folder`, running.
std::unique_ptr<QProcess> StartCopy(const QString& folder, const QString& name) {
    // The copy gives the process an executable path of its own, which is what the test tells
    // processes apart by. It sleeps 60 seconds, far longer than the waits below.
    const QString path = folder + QLatin1Char('/') + name;
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    auto p = std::make_unique<QProcess>();
    p->start(path, {QStringLiteral("60")});
    p->waitForStarted();
    return p;
}

bool Ended(QProcess& p, int timeout_ms) { return p.waitForFinished(timeout_ms); }

// Three processes run: one at its original path, one whose file was renamed while running, and one
// with the same file name in another folder. The first two must end and the third must live.
TEST(EndProcesses, OnlyThoseOfTheGivenPathsAlsoWhenRenamed) {
    QTemporaryDir mine;
    QTemporaryDir other;
    const QString name = QStringLiteral("体彩进程测试-%1").arg(::getpid());
    auto program = StartCopy(mine.path(), name);
    auto namesake = StartCopy(other.path(), name);
    // Running, then moved to the old copy's name, as the update does.
    auto old = StartCopy(mine.path(), QStringLiteral("running"));
    // Linux reports a running program under the current name of its file, so after the rename this
    // process belongs to old_path and no longer to "running".
    const QString old_path = mine.filePath(QStringLiteral("更新程序"));
    ASSERT_TRUE(platform::ReplaceFile(mine.filePath(QStringLiteral("running")), old_path));

    // The script text is the function's definition followed by one call. The paths travel as
    // arguments, so their characters need no quoting in the script.
    ASSERT_TRUE(platform::RunShellScriptDetached(
        platform::EndProcessesShellFunction() + QStringLiteral("end_processes \"$1\" \"$2\"\n"),
        {mine.filePath(name), old_path}));
    EXPECT_TRUE(Ended(*program, 5000));
    EXPECT_TRUE(Ended(*old, 5000));
    // This wait comes after the other two have ended, so the script has already done its work on
    // them; running out the 500 ms is the expected result.
    EXPECT_FALSE(Ended(*namesake, 500)) << "a namesake in another folder was ended";
    namesake->kill();
    namesake->waitForFinished();
}

TEST(FileNames, ExchangeLinkAndReplaceNeverLeaveANameEmpty) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    const QString c = dir.filePath(QStringLiteral("c"));
    WriteAll(a, "A");
    WriteAll(b, "B");
    // The contents swap names: a now reads "B" and b reads "A". The later steps build on this
    // state.
    ASSERT_TRUE(platform::ExchangeFiles(a, b));
    EXPECT_EQ(ReadAll(a), "B");
    EXPECT_EQ(ReadAll(b), "A");
    EXPECT_FALSE(platform::ExchangeFiles(a, c)) << "exchanged with a name that is not there";
    EXPECT_EQ(ReadAll(a), "B");

    // Linking gives the contents of a a second name, but only a free one: c takes "B", and the
    // later attempt to link b there must fail.
    ASSERT_TRUE(platform::LinkFile(a, c));
    EXPECT_EQ(ReadAll(c), "B");
    EXPECT_FALSE(platform::LinkFile(b, c)) << "a link replaced an existing name";
    // b has held "A" since the exchange. Moving it over a replaces the "B" there and uses up the
    // name b.
    ASSERT_TRUE(platform::ReplaceFile(b, a));
    EXPECT_EQ(ReadAll(a), "A");
    EXPECT_FALSE(QFile::exists(b));
}

// The opener is a script standing in for xdg-open: it writes its process id
// and the argument it got, then ends with a code or stays (as xdg-open does
// when it runs a browser itself). Whatever it does, this process is left
// with no child: none running, none ended and not collected.
TEST(DefaultHandler, AnsweredByTheOpenerAndNoChildLeft) {
    QTemporaryDir bin;
    const QString pid_file = bin.filePath(QStringLiteral("pid"));
    const QString record = bin.filePath(QStringLiteral("record"));
    ScopedEnv path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
    const QString address = QStringLiteral("http://127.0.0.1:9/a b'c");
    const struct {
        const char* name;
        const char* end;  // the opener's last line
        bool opened;
    } cases[] = {
        {"the opener succeeds", "exit 0", true},
        {"the opener fails", "exit 3", false},
        {"the opener stays", "exec sleep 60", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(pid_file);
        QFile::remove(record);
        const QString opener = bin.filePath(QStringLiteral("xdg-open"));
        QFile::remove(opener);
        WriteAll(opener,
                 QStringLiteral("#!/bin/sh\necho $$ > '%1'\nprintf '%s\\n' \"$1\" > '%2'\n%3\n")
                     .arg(pid_file, record, QString::fromLatin1(c.end))
                     .toUtf8());
        ASSERT_TRUE(
            QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        EXPECT_EQ(platform::OpenWithDefaultHandler(address), c.opened);
        EXPECT_EQ(QString::fromUtf8(ReadAll(record)), address + QLatin1Char('\n'));
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
        EXPECT_EQ(errno, ECHILD);

        const pid_t opener_pid = ReadAll(pid_file).trimmed().toInt();
        ASSERT_GT(opener_pid, 0);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(opener_pid));
        const bool running = stat.open(QIODevice::ReadOnly);
        EXPECT_EQ(running, QByteArray(c.end).startsWith("exec"));
        if (running) {
            // "pid (name) state ppid ...": adopted by another process.
            const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
            ASSERT_GE(fields.size(), 3);
            EXPECT_NE(fields[2].toInt(), ::getpid());
            ::kill(opener_pid, SIGKILL);
        }
    }
}

}  // namespace

namespace {

// The process id of a child of this process that has ended and is not
// collected, from /proc; 0 when there is none.
pid_t UncollectedChild() {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...".
        const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
        if (fields.size() >= 3 && fields[1] == "Z" && fields[2].toInt() == ::getpid())
            return entry.toInt();
    }
    return 0;
}

}  // namespace

// A script run detached (the runtime installer, the update's hand-over) that
// ends while this process runs on is not left behind as an ended child.
TEST(DetachedScripts, EndWithoutLeavingAnUncollectedChild) {
    QTemporaryDir dir;
    const QString done = dir.filePath(QStringLiteral("done"));
    const QString script = QStringLiteral("echo \"$1\" > \"$2\"\n");
    const struct {
        const char* name;
        std::function<bool()> run;
    } cases[] = {
        {"script text",
         [&] {
             return platform::RunShellScriptDetached(script, {QStringLiteral("text"), done});
         }},
        {"script file",
         [&] {
             const QString path = dir.filePath(QStringLiteral("script.sh"));
             platform::NewFile file(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             return file.open() && file.write(script.toUtf8()) && file.commit(true) &&
                    platform::RunShellScriptFileDetached(file.descriptor(), path,
                                                         {QStringLiteral("file"), done});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(done);
        ASSERT_TRUE(c.run());
        QElapsedTimer waited;
        waited.start();
        while (ReadAll(done).isEmpty() && waited.elapsed() < 5000) QThread::msleep(10);
        ASSERT_FALSE(ReadAll(done).isEmpty()) << "the script did not run";
        // The script's shell ends right after its one line.
        QThread::msleep(200);
        EXPECT_EQ(UncollectedChild(), 0) << "an ended child is left uncollected";
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
        EXPECT_EQ(errno, ECHILD);
    }
}

namespace {

pid_t Spawn(std::vector<const char*> arguments) {
    arguments.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawnp(&pid, arguments[0], nullptr, nullptr,
                          const_cast<char* const*>(arguments.data()), environ) == 0
               ? pid
               : 0;
}

}  // namespace

// Children started by any thread (the engine starts its helpers from its
// own), one whose thread has ended since and one that has ended itself and
// is not collected yet; never a child's child.
TEST(ChildProcesses, ListedWhicheverThreadStartedThem) {
    QTemporaryDir dir;
    const QByteArray grandchild_file = dir.filePath(QStringLiteral("grandchild")).toLocal8Bit();
    pid_t from_thread = 0;
    std::thread([&] { from_thread = Spawn({"sleep", "30", "1"}); }).join();
    const pid_t ended = Spawn({"true"});
    const QByteArray script = "sleep 30 & echo $! > \"$0\"; wait";
    const pid_t parent = Spawn({"sh", "-c", script.constData(), grandchild_file.constData()});
    ASSERT_NE(from_thread, 0);
    ASSERT_NE(ended, 0);
    ASSERT_NE(parent, 0);
    QElapsedTimer waited;
    waited.start();
    while ((ReadAll(QString::fromLocal8Bit(grandchild_file)).toInt() <= 0 ||
            UncollectedChild() != ended) &&
           waited.elapsed() < 5000)
        QThread::msleep(10);
    const pid_t grandchild = ReadAll(QString::fromLocal8Bit(grandchild_file)).trimmed().toInt();
    ASSERT_GT(grandchild, 0);

    const QList<platform::ChildProcess> children = platform::ListChildProcesses();
    QList<quint32> pids;
    for (const platform::ChildProcess& child : children) {
        pids.push_back(child.pid);
        if (child.pid == static_cast<quint32>(from_thread)) {
            EXPECT_FALSE(child.ended);
            EXPECT_EQ(child.arguments, (QList<QByteArray>{"sleep", "30", "1"}));
        }
        if (child.pid == static_cast<quint32>(ended)) {
            EXPECT_TRUE(child.ended);
        }
    }
    // Each once, in order, and nothing else (this process has no other child).
    QList<quint32> expected{static_cast<quint32>(from_thread), static_cast<quint32>(ended),
                            static_cast<quint32>(parent)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);
    EXPECT_FALSE(pids.contains(static_cast<quint32>(grandchild)));

    ::kill(grandchild, SIGKILL);
    for (const pid_t pid : {from_thread, parent}) ::kill(pid, SIGKILL);
    for (const pid_t pid : {from_thread, ended, parent}) ::waitpid(pid, nullptr, 0);
}
