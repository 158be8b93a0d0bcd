// The program as a package installs it: `cmake --install` into a staging
// prefix that the clerk cannot write, started by a user who is not root, on
// the test desktop. It installs itself into the clerk's program folder and
// runs from there, loads its web engine from itself, and writes nothing
// outside the clerk's home.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "browser_test_support.h"
#include "platform/desktop.h"
#include "program_folder.h"
#include "simulator.h"
#include "wait.h"

namespace {

using browser_testing::Served;
using browser_testing::Shown;
using browser_testing::ShownIn;
using test_support::ProgramFolder;
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;
using test_support::ReadFileBytes;
using test_support::RunCommand;

// The tests tell windows apart by exact title and process id: this one is the logo that shows
// first, the next is the browser window a double click on the logo opens.
const QString kLogoTitle = QStringLiteral("我的主窗口");
const QString kBrowserTitle = QStringLiteral("体彩兑奖R27");
// The clerk: "nobody", who owns nothing on the system.
constexpr uid_t kClerk = 65534;
// A second unprivileged user, distinct from the clerk, who owns the copy in one case of
// CopyIsReplacedOnlyByALaterBuild.
constexpr uid_t kOtherUser = 65533;

// A failed ASSERT in a void helper ends only the helper, so the test goes on with the failure
// recorded. Truncating keeps the owner and mode of a file that exists; callers that need others
// set them after the write.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

/// The program with its build stamp (own_stamp) changed to stamp.
QByteArray WithStamp(const QByteArray& program, const QString& own_stamp, const QByteArray& stamp) {
    // Both stamps have 14 digits, so the program keeps its size and everything behind the stamp
    // keeps its place. If the marker is not found, the bytes come back unchanged, which is why the
    // caller compares the result with the original before relying on it.
    QByteArray bytes = program;
    bytes.replace("r27-build-stamp:" + own_stamp.toLatin1(), "r27-build-stamp:" + stamp);
    return bytes;
}

QString BuildStampOf(const QString& program) {
    const QString version = RunCommand(program, {QStringLiteral("--version")});
    const qsizetype at = version.indexOf(QStringLiteral("(build "));
    return at < 0 ? QString() : version.mid(at + 7, 14);
}

// Clicks the middle of the window with real pointer events: left 100 and right 300 give x = 200.
// The two clicks are 80 ms apart, close enough to count as one double click.
void DoubleClick(quint64 window) {
    platform::Rect r;
    ASSERT_TRUE(platform::GetWindowRect(window, &r));
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number((r.left + r.right) / 2),
                QString::number((r.top + r.bottom) / 2), QStringLiteral("click"),
                QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                QStringLiteral("80"), QStringLiteral("1")});
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// missing file gives 0, so a comparison with 0644 fails for it too.
unsigned ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The kernel lists every file mapped into the process here, so a library's name appears once it is
// loaded and not before.
QByteArray MapsOf(qint64 pid) { return ReadFileBytes(QStringLiteral("/proc/%1/maps").arg(pid)); }

/// Every file and folder under root but the clerk's home and runtime folder,
/// with size and time of change: what the program must leave alone.
std::map<QString, QString> Outside(const QString& root, const QStringList& skipped) {
    std::map<QString, QString> files;
    // Hidden adds the dot files, System the broken links, sockets and pipes; without them a stray
    // file of that kind would go unseen. Links to folders are not followed.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        bool skip = false;
        // The slash keeps the match to whole folder names: skipping "/t/home" skips "/t/home/a"
        // but not "/t/homework".
        for (const QString& s : skipped) skip = skip || path == s || path.startsWith(s + u'/');
        if (skip) continue;
        const QFileInfo info(path);
        // A new or removed path changes the keys of the map, a rewrite of the same length still
        // changes the time, and a folder's own time changes when an entry in it comes or goes.
        files[path] =
            QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

/// A staging installation and a clerk's home, in a temporary tree others may
/// enter.
class InstalledProgram : public ::testing::Test {
protected:
    // The order matters: the installation and the folders come first, then the environment that
    // points at them, and the snapshot last, so that the set-up's own files do not count as
    // changes.
    void SetUp() override {
        // QTemporaryDir makes a folder that only its owner may enter; the mode set next lets the
        // clerk reach the program and the home inside it.
        ASSERT_TRUE(root_.isValid());
        ::chmod(QFile::encodeName(root_.path()).constData(), 0755);
        const QString installed =
            RunCommand(QStringLiteral(R27_CMAKE_COMMAND),
                       {QStringLiteral("--install"), QStringLiteral(R27_BUILD_DIR),
                        QStringLiteral("--prefix"), prefix()},
                       60000);
        // The outcome is judged by the installed file, not by an exit status; the output of cmake
        // is kept only to explain a failure.
        ASSERT_TRUE(QFileInfo(program()).isExecutable()) << installed.toStdString();
        // Giving a folder to another user takes root, so the fixture stops here when the tests run
        // without it. The prefix is not given away, which is what makes it read-only for the
        // clerk.
        for (const QString& dir : {home(), runtime()}) {
            ASSERT_TRUE(QDir().mkpath(dir));
            ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), kClerk, kClerk), 0);
        }
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
        // Left with the user who runs the tests and not among the skipped folders, so a
        // machine-wide entry written here would show in the comparison with the snapshot.
        ASSERT_TRUE(QDir().mkpath(system_config()));

        // Starting from the caller's environment keeps what the desktop needs, such as DISPLAY.
        // The variables set below then move every per-user path under the temporary home, so the
        // caller's own settings are neither read nor changed.
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), home());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env_.insert(QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.local/state"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env_.insert(QStringLiteral("XDG_CONFIG_DIRS"), system_config());
        // The clerk is not root: the engine keeps its sandbox.
        env_.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        // By default each service address leads to a port that refuses connections, so no test
        // reaches a real server. A test that needs a service replaces the variable before it
        // starts the program.
        const QString refused =
            QStringLiteral("http://127.0.0.1:%1").arg(test_support::RefusedPort());
        for (const char* name : {"R27_UPDATE_SERVER", "R27_WEBAPP_SERVER", "R27_MAINTENANCE_SERVER",
                                 "R27_POS_SERVICE"})
            env_.insert(QString::fromLatin1(name), refused);
        // home() and runtime() are the only places the clerk's program may change; every later
        // comparison has to skip the same two.
        before_ = Outside(root_.path(), {home(), runtime()});
    }
    void TearDown() override {
        for (auto& p : processes_) {
            p->kill();
            p->waitForFinished(5000);
        }
        // Ends what the program started itself and QProcess does not know of. The match is on the
        // whole command line, and the temporary path in it is this test's own, so other programs
        // are left alone.
        RunCommand(QStringLiteral("pkill"),
                   {QStringLiteral("-KILL"), QStringLiteral("-f"), root_.path()});
    }

    QString prefix() const { return root_.path() + QStringLiteral("/usr"); }
    QString program() const { return prefix() + QStringLiteral("/bin/r27-desktop"); }
    QString home() const { return root_.path() + QStringLiteral("/home"); }
    QString runtime() const { return root_.path() + QStringLiteral("/runtime"); }
    QString system_config() const { return root_.path() + QStringLiteral("/etc-xdg"); }
    // Has to agree with XDG_DATA_HOME as SetUp sets it; log_path() depends on XDG_STATE_HOME in
    // the same way.
    QString copy_folder() const {
        return home() + QStringLiteral("/.local/share/r27-desktop/program");
    }
    QString copy() const { return copy_folder() + QStringLiteral("/r27-desktop"); }
    QString log_path() const {
        return home() + QStringLiteral("/.local/state/r27-desktop/r27-desktop.log");
    }

    /// Starts the installed program (or the program at path) as the clerk.
    QProcess* start_as_clerk(const QStringList& arguments = {}, const QString& path = {}) {
        // The environment is taken over at this point, so a change to env_ must come before the
        // call. The returned pointer belongs to processes_ and stays valid until the fixture goes;
        // growing the vector moves the owners, not the processes.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->setWorkingDirectory(home());
        // setpriv changes the ids and then executes the program in the same process, so
        // processId() is the program's own and can be used for its windows and its /proc entries.
        // Clearing the groups keeps root's supplementary groups from giving the clerk extra
        // access, and "--" leaves later options to the program.
        process->start(
            QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(kClerk),
                        QStringLiteral("--regid=%1").arg(kClerk), QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), path.isEmpty() ? program() : path} +
                arguments);
        process->waitForStarted(5000);
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }
    void expect_nothing_written_outside_home() {
        EXPECT_EQ(Outside(root_.path(), {home(), runtime()}), before_);
    }

    // Declared first and so destroyed last: the processes are gone before the tree they run in is
    // deleted.
    QTemporaryDir root_;
    QProcessEnvironment env_;
    std::map<QString, QString> before_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Follows one start through its stages: the copy and launchers, the logo without the engine, then
// the browser with it. The checks that the engine is absent must come before the double click,
// which loads it.
TEST_F(InstalledProgram, RunsForAClerkFromItsOwnCopyAndLoadsTheEngineFromItself) {
    Served web_app([](httplib::Server& s) { simulator::AddWebApp(s, {}); });
    // The service first answers "empty", which holds the browser on its loading page until the
    // answer is switched further down. Otherwise the loading page might be gone before it could be
    // observed.
    Served pos([](httplib::Server& s) { simulator::AddPosService(s, {{"pos-answer", "empty"}}); });
    env_.insert(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    env_.insert(QStringLiteral("R27_POS_SERVICE"), pos.base());

    const qint64 pid = start_as_clerk()->processId();
    const quint64 logo = ProgramFolder::WaitForWindow(kLogoTitle, 15000, pid);
    ASSERT_NE(logo, 0u);
    // The process id is still the one that was started, so the installed program has replaced
    // itself with its copy and not left a second process behind.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(), copy());
    EXPECT_EQ(ReadFileBytes(copy()), ReadFileBytes(program()));
    EXPECT_TRUE(QFile::exists(copy_folder() + QStringLiteral("/离线.html")));
    // Exactly one autostart: the Startup shortcut, beside the entry that
    // masks a machine-wide one (which needs root); both 0644. The launchers
    // name the installed program, which runs the later build.
    const QString autostart = home() + QStringLiteral("/.config/autostart");
    // entryList sorts by name, so the expected list has to be in that order; comparing the whole
    // list also catches an unexpected third entry.
    EXPECT_EQ(QDir(autostart).entryList(QDir::Files),
              (QStringList{QStringLiteral("Halvane体彩G3.desktop"),
                           QStringLiteral("r27-desktop.desktop")}));
    EXPECT_FALSE(QFile::exists(system_config() + QStringLiteral("/autostart")));
    // The line feeds on both sides make this a match of a whole line, not of part of a longer one.
    EXPECT_TRUE(ReadFileBytes(autostart + QStringLiteral("/r27-desktop.desktop"))
                    .contains("\nHidden=true\n"));
    const QString desktop_shortcut = home() + QStringLiteral("/Desktop/Halvane体彩G3.desktop");
    for (const QString& entry : {autostart + QStringLiteral("/Halvane体彩G3.desktop"),
                                 autostart + QStringLiteral("/r27-desktop.desktop")})
        EXPECT_EQ(ModeOf(entry), 0644u) << entry.toStdString();
    EXPECT_TRUE(QFileInfo(desktop_shortcut).isExecutable());
    for (const QString& entry :
         {autostart + QStringLiteral("/Halvane体彩G3.desktop"), desktop_shortcut}) {
        const QByteArray text = ReadFileBytes(entry);
        // Exec is quoted and TryExec is not. Both must name program(), not copy(): a launcher that
        // named the copy would pass by the installed program.
        EXPECT_TRUE(text.contains("\nExec=\"" + program().toUtf8() + "\"\n")) << text.constData();
        EXPECT_TRUE(text.contains("\nTryExec=" + program().toUtf8() + "\n")) << text.constData();
    }
    const QByteArray log =
        ReadFileBytes(home() + QStringLiteral("/.local/state/r27-desktop/r27-desktop.log"));
    // "build none" because the home was empty before this start; an upgrade would name the old
    // stamp there.
    EXPECT_TRUE(log.contains("user's copy " + copy().toUtf8() + " installed from " +
                             program().toUtf8() + ": build none -> " +
                             BuildStampOf(program()).toUtf8()))
        << log.constData();
    // Only the logo shows: nothing of the engine is mapped.
    PumpEventsFor(500);
    EXPECT_FALSE(MapsOf(pid).contains("WebEngine")) << "engine mapped with the logo alone";
    EXPECT_FALSE(MapsOf(pid).contains("r27-webengine"));

    DoubleClick(logo);
    ASSERT_NE(ProgramFolder::WaitForWindow(kBrowserTitle, 10000, pid), 0u);
    // The window is looked up again at each poll, as the handle from an earlier look may no longer
    // be the one to inspect; 0 stands for none found.
    const auto browser = [&] {
        const std::vector<quint64> found = ProgramFolder::FindWindows(kBrowserTitle, pid);
        return found.empty() ? quint64(0) : found.back();
    };
    // The loading page, written beside the per-user copy, while the POS
    // service knows no clerk; then the web application.
    EXPECT_TRUE(PumpEventsUntil([&] { return ShownIn(browser()) == Shown::LoadingPage; }, 10000));
    // From here the service answers with a record, and the browser is expected to leave the
    // loading page without any further input.
    httplib::Client client("127.0.0.1", pos.port());
    ASSERT_TRUE(
        client.Post("/simulator/pos/answer", "mode=record", "application/x-www-form-urlencoded"));
    EXPECT_TRUE(PumpEventsUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 10000));
    // Loaded from the program's own bytes, with no module file anywhere.
    const QByteArray maps = MapsOf(pid);
    // A memfd is a file that exists only in memory; the kernel lists it under this name although
    // no path leads to it. With the search for *.so files below, this shows the module was not
    // unpacked to disk.
    EXPECT_TRUE(maps.contains("/memfd:r27-webengine")) << maps.constData();
    EXPECT_TRUE(maps.contains("libQt6WebEngineCore"));
    for (const QString& dir : {prefix(), copy_folder(), runtime()}) {
        QDirIterator it(dir, {QStringLiteral("*.so")}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    }
    // The engine's start-up banner stays out of the log.
    const QByteArray engine_log = ReadFileBytes(log_path());
    // Finding the start line first proves the log was really read; on an empty log the check for
    // the missing banner would pass without meaning anything.
    EXPECT_TRUE(engine_log.contains("r27.app: start:")) << engine_log.constData();
    EXPECT_FALSE(engine_log.contains("qt.webenginecontext")) << engine_log.constData();
    expect_nothing_written_outside_home();
}

TEST_F(InstalledProgram, CopyIsReplacedOnlyByALaterBuild) {
    const QByteArray packaged = ReadFileBytes(program());
    const QString stamp = BuildStampOf(program());
    // The stamps put in below have 14 digits as well, so only the digits differ between the
    // builds.
    ASSERT_EQ(stamp.size(), 14);
    // The defaults describe a copy the clerk owns and no one else may write (0705). Only the last
    // two cases depart from that, and they expect the packaged bytes although their stamp is the
    // later one.
    const struct {
        const char* name;
        QByteArray copy;
        QByteArray expected;
        mode_t mode = 0705;
        uid_t owner = kClerk;
    } cases[] = {
        // Updated from the chain's server to a later build: it stays.
        {"later copy", WithStamp(packaged, stamp, "29991231235959"),
         WithStamp(packaged, stamp, "29991231235959")},
        {"older copy", WithStamp(packaged, stamp, "19990101000000"), packaged},
        {"same build", packaged, packaged},
        {"broken copy", QByteArray("not a program"), packaged},
        // A copy another user could have changed is replaced, never run.
        {"later copy open to others", WithStamp(packaged, stamp, "29991231235959"), packaged, 0777},
        {"later copy of another user", WithStamp(packaged, stamp, "29991231235959"), packaged, 0755,
         kOtherUser},
    };
    // The cases share one home, so each sets up the copy's content, owner and mode anew and ends
    // its program before the next begins.
    for (const auto& c : cases) {
        // On the first pass these folders are made by the test's user; the recursive chown hands
        // them to the clerk, who must be able to replace the copy in them.
        ASSERT_TRUE(QDir().mkpath(copy_folder()));
        RunCommand(QStringLiteral("chown"),
                   {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kClerk), home()});
        // Guards the table: if the stamp were not found in the program, the "later" copy would
        // equal the packaged one and the cases would prove nothing.
        ASSERT_NE(WithStamp(packaged, stamp, "29991231235959"), packaged);
        QFile::remove(copy());  // a running copy's file cannot be written
        WriteFile(copy(), c.copy);
        ::chown(QFile::encodeName(copy()).constData(), c.owner, c.owner);
        ::chmod(QFile::encodeName(copy()).constData(), c.mode);
        QProcess* started = start_as_clerk();
        // The logo is shown by the program that finally runs, so once it is up the copy can be
        // compared without racing its replacement.
        EXPECT_NE(ProgramFolder::WaitForWindow(kLogoTitle, 15000, started->processId()), 0u)
            << c.name;
        EXPECT_EQ(ReadFileBytes(copy()), c.expected) << c.name;
        EXPECT_EQ(
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(started->processId())).symLinkTarget(),
            copy())
            << c.name;
        // Replacing the copy must leave no half-finished new file behind, hidden ones included.
        EXPECT_EQ(QDir(copy_folder())
                      .entryList({QStringLiteral("*.r27-new-*")}, QDir::Files | QDir::Hidden),
                  QStringList())
            << c.name;
        // --version on the PATH names the build that runs for the clerk.
        QProcess* version = start_as_clerk({QStringLiteral("--version")});
        ASSERT_TRUE(version->waitForFinished(10000));
        const QByteArray out = version->readAllStandardOutput();
        // The expected stamp follows from the expected bytes: "older copy" ends as the packaged
        // build and prints its stamp, while "later copy" stays and prints 29991231235959.
        EXPECT_TRUE(out.contains(
            "(build " + (c.expected == packaged ? stamp.toLatin1() : QByteArray("29991231235959")) +
            ")\nruns from " + copy().toUtf8() + "\n"))
            << c.name << out.constData();
        EXPECT_TRUE(out.contains("updates: no signature required")) << out.constData();
        started->kill();
        started->waitForFinished(5000);
    }
    expect_nothing_written_outside_home();
}

TEST_F(InstalledProgram, ProgramInAFolderOthersMayWriteRunsFromTheCopy) {
    // A portable program unpacked into a folder every user may write.
    const QString shared = root_.path() + QStringLiteral("/shared");
    // The folder gets mode 01777, as /tmp has: anyone may add files, but only the owner of a file
    // may remove it.
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString portable = shared + QStringLiteral("/r27-desktop");
    WriteFile(portable, ReadFileBytes(program()));
    ::chmod(QFile::encodeName(portable).constData(), 0755);
    // Taken again because the shared folder and the program in it are newer than SetUp's snapshot
    // and would count as changes. The clerk could write in this folder, so the comparison at the
    // end tests the program's restraint, not just its permissions.
    before_ = Outside(root_.path(), {home(), runtime()});
    QProcess* started = start_as_clerk({}, portable);
    EXPECT_NE(ProgramFolder::WaitForWindow(kLogoTitle, 15000, started->processId()), 0u);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(started->processId())).symLinkTarget(),
              copy());
    EXPECT_EQ(ReadFileBytes(copy()), ReadFileBytes(portable));
    // Its loading page and settings are kept in the copy's folder.
    EXPECT_TRUE(test_support::PollUntil(
        [&] { return QFile::exists(copy_folder() + QStringLiteral("/离线.html")); }, 10000));
    expect_nothing_written_outside_home();
}

TEST_F(InstalledProgram, CopyStartedByItselfRunsTheLaterInstalledBuildAndEndsOnceItIsRemoved) {
    // Read now because the installed program is deleted later in this test.
    const QByteArray packaged = ReadFileBytes(program());
    const QString stamp = BuildStampOf(program());
    // The installed program makes the copy; then an older build stands in
    // for the copy, as if the package was upgraded since.
    QProcess* first = start_as_clerk();
    ASSERT_NE(ProgramFolder::WaitForWindow(kLogoTitle, 15000, first->processId()), 0u);
    first->kill();
    first->waitForFinished(5000);
    QFile::remove(copy());
    // The older copy is a new file without execute permission, owned by the test's user; the mode
    // and owner set next are what let the clerk start it.
    WriteFile(copy(), WithStamp(packaged, stamp, "19990101000000"));
    QFile::setPermissions(copy(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::chown(QFile::encodeName(copy()).constData(), kClerk, kClerk);

    // Passes the path of the copy explicitly, since start_as_clerk() falls back to the installed
    // program when it gets none.
    const auto start_copy = [&](const QStringList& arguments = {}) {
        return start_as_clerk(arguments, copy());
    };
    QProcess* upgraded = start_copy();
    ASSERT_NE(ProgramFolder::WaitForWindow(kLogoTitle, 15000, upgraded->processId()), 0u);
    // Although the older copy was started directly, the file now holds the installed build, so a
    // user who starts the copy still gets the upgrade.
    EXPECT_EQ(ReadFileBytes(copy()), packaged);
    const QString log = log_path();
    EXPECT_TRUE(ReadFileBytes(log).contains("upgraded from the installed program " +
                                            program().toUtf8() + ": build 19990101000000 -> " +
                                            stamp.toUtf8()))
        << ReadFileBytes(log).constData();
    upgraded->kill();
    upgraded->waitForFinished(5000);

    // The package removed: the copy removes its launchers and shows nothing.
    ASSERT_TRUE(QFile::remove(program()));
    QProcess* orphan = start_copy();
    // Unlike the earlier starts, this one has to end by itself; nothing kills it before the exit
    // code is read.
    ASSERT_TRUE(orphan->waitForFinished(15000));
    EXPECT_EQ(orphan->exitCode(), 0);
    EXPECT_TRUE(ProgramFolder::FindWindows(kLogoTitle, orphan->processId()).empty());
    // Both autostart entries must go, the masking one as well as the shortcut.
    EXPECT_EQ(QDir(home() + QStringLiteral("/.config/autostart")).entryList(QDir::Files),
              QStringList());
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/Desktop/Halvane体彩G3.desktop")));
    EXPECT_TRUE(ReadFileBytes(log).contains("the installed program " + program().toUtf8() +
                                            " was removed: the user's copy (build " +
                                            stamp.toUtf8()))
        << ReadFileBytes(log).constData();
    // Even with its package gone the copy still answers --version, and the answer says why it will
    // not start.
    QProcess* version = start_copy({QStringLiteral("--version")});
    ASSERT_TRUE(version->waitForFinished(10000));
    EXPECT_TRUE(version->readAllStandardOutput().contains("does not start: the installed program " +
                                                          program().toUtf8() + " was removed"));
}

TEST_F(InstalledProgram, HelpVersionAndWrongOptionsWriteNothing) {
    // No display is needed either.
    env_.remove(QStringLiteral("DISPLAY"));
    // Each case gives the arguments, the exit code and a text expected on either stream: 0 for a
    // request that is answered, 2 for wrong usage.
    const struct {
        QStringList arguments;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {{QStringLiteral("--version")}, 0, "r27-desktop 1.0 (build ", ""},
        {{QStringLiteral("--help")}, 0, "Usage: r27-desktop [options]", ""},
        {{QStringLiteral("-h")}, 0, "--version", ""},
        {{QStringLiteral("--help")}, 0, "--open-browser", ""},
        {{QStringLiteral("--no-such-option")}, 2, "", "Usage: r27-desktop"},
        {{QStringLiteral("a-file")}, 2, "", "unexpected argument"},
        // "--" ends the options.
        {{QStringLiteral("--"), QStringLiteral("--version")},
         2,
         "",
         "unexpected argument '--version'"},
    };
    for (const auto& c : cases) {
        QProcess* p = start_as_clerk(c.arguments);
        // Waiting for the end first means both streams are complete when they are read.
        ASSERT_TRUE(p->waitForFinished(10000)) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(p->exitCode(), c.code) << c.arguments.join(u' ').toStdString();
        const QByteArray out = p->readAllStandardOutput();
        const QByteArray err = p->readAllStandardError();
        EXPECT_TRUE(out.contains(c.out)) << out.constData();
        EXPECT_TRUE(err.contains(c.err)) << err.constData();
        // Answers go to standard output and complaints to standard error, never both: with code 0
        // the error stream must be empty, with code 2 the output.
        EXPECT_TRUE(c.code == 0 ? err.isEmpty() : out.isEmpty())
            << out.constData() << err.constData();
    }
    // The snapshot skips the home and the runtime folder, so these two are checked on their own.
    // Hidden is needed, as the program's settings, data and log would sit in dot folders.
    EXPECT_EQ(QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_EQ(QDir(runtime()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    expect_nothing_written_outside_home();
}

// Uses ProgramFolder in place of the fixture: neither an installation nor a second user matters
// here.
TEST(CarriedModule, OneThatCannotBeLoadedIsSaidAndTheLogoStays) {
    // The program's own bytes with the carried module's header broken.
    ProgramFolder folder;
    QByteArray program = ReadFileBytes(folder.program_path());
    const QByteArray module = ReadFileBytes(QStringLiteral(R27_CARRIED_MODULE));
    ASSERT_FALSE(module.isEmpty());
    // The module is carried in the program byte for byte, so a plain search finds it.
    const qsizetype at = program.indexOf(module);
    ASSERT_GE(at, 0);
    // Four bytes replace four, so nothing behind them moves: with the module at 1000, only bytes
    // 1000 to 1003 change and the rest of the program still works.
    program.replace(at, 4, "BAD!");
    WriteFile(folder.program_path(), program);

    const qint64 pid = folder.start()->processId();
    const quint64 logo = ProgramFolder::WaitForWindow(kLogoTitle, 15000, pid);
    ASSERT_NE(logo, 0u);
    PumpEventsFor(500);
    DoubleClick(logo);
    // The failure has to reach the user as a message window, and the logo must outlive it.
    EXPECT_NE(ProgramFolder::WaitForWindow(QStringLiteral("信息:"), 10000, pid), 0u);
    EXPECT_FALSE(ProgramFolder::FindWindows(kLogoTitle, pid).empty());
    // Not taken for a missing runtime: no installer.
    EXPECT_FALSE(QFile::exists(folder.program_dir() + QStringLiteral("/EdgeSetup.sh")));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests must work without a display, for instance during a build, and
    // QGuiApplication ends the process when it finds none. InitGoogleTest comes first because it
    // sets this flag from the arguments.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);  // reads the screen
    return RUN_ALL_TESTS();
}
