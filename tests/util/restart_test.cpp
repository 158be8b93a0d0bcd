#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>

#include "wait.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using test_support::PollUntil;

QList<qint64> Pids(const QString& path) {
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) pids.append(line.toLongLong());
    return pids;
}

// Alive and not a zombie waiting to be reaped.
bool Running(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype end_of_name = text.lastIndexOf(')');
    return end_of_name > 0 && text.size() > end_of_name + 2 && text.at(end_of_name + 2) != 'Z';
}

struct KillOnExit {
    qint64 pid = 0;
    ~KillOnExit() {
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// Arguments for the new program pass through the shell unchanged.
TEST(RestartSelf, StartsAFreshCopyWithTheArguments) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString folder = base.path() + u"/我的 '程序' $(id)"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + u"/probe"_s;
    ASSERT_TRUE(QFile::copy(QStringLiteral(R27_RESTART_PROBE), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    QProcess old;
    old.setProgram(program);
    old.setArguments({u"restart-with-arguments"_s});
    old.start();
    ASSERT_TRUE(old.waitForFinished(10000));
    EXPECT_EQ(old.exitCode(), 0);

    KillOnExit fresh;
    const QString pids_file = folder + u"/pids"_s;
    ASSERT_TRUE(PollUntil([&] { return Pids(pids_file).size() >= 2; }, 10000));
    fresh.pid = Pids(pids_file).at(1);
    ASSERT_TRUE(PollUntil([&] { return QFileInfo(pids_file + u".args"_s).size() > 0; }, 5000));
    QFile args(pids_file + u".args"_s);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QByteArray("--open-browser\na 'b' $HOME \"c\"\n"));
}

TEST(RestartSelf, StartsAFreshCopyFromAnAwkwardFolder) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // Blanks, Chinese, both quotes, a line break and what a shell would expand.
    const QString folder = base.path() + u"/我的 \"程序'$(echo x) `id` \\ \n目录 $HOME"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + u"/体彩 probe"_s;
    ASSERT_TRUE(QFile::copy(QStringLiteral(R27_RESTART_PROBE), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    // A script left over from an earlier restart is replaced, not run.
    const QString leftover_ran = base.path() + u"/leftover-ran"_s;
    QFile leftover(folder + u"/Restart.sh"_s);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("touch '" + leftover_ran.toUtf8() + "'\n");
    leftover.close();

    QProcess old;
    old.setProgram(program);
    old.setArguments({u"restart"_s});
    // Started from another folder: the script must still find itself.
    old.setWorkingDirectory(base.path());
    old.setStandardOutputFile(QProcess::nullDevice());
    old.setStandardErrorFile(QProcess::nullDevice());
    old.start();
    ASSERT_TRUE(old.waitForStarted(5000));
    const qint64 old_pid = old.processId();
    ASSERT_TRUE(old.waitForFinished(10000));
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0);
    EXPECT_FALSE(Running(old_pid));

    const QString pids_file = folder + u"/pids"_s;
    KillOnExit fresh;
    ASSERT_TRUE(PollUntil([&] { return Pids(pids_file).size() >= 2; }, 10000));
    const QList<qint64> pids = Pids(pids_file);
    ASSERT_EQ(pids.size(), 2);
    EXPECT_EQ(pids[0], old_pid);
    fresh.pid = pids[1];
    EXPECT_NE(fresh.pid, old_pid);
    EXPECT_TRUE(Running(fresh.pid));
    EXPECT_EQ(QFileInfo(u"/proc/%1/exe"_s.arg(fresh.pid)).symLinkTarget(), program);

    EXPECT_TRUE(PollUntil([&] { return !QFile::exists(folder + u"/Restart.sh"_s); }, 5000));
    EXPECT_FALSE(QFile::exists(leftover_ran));
    EXPECT_EQ(Pids(pids_file).size(), 2);  // the fresh copy did not restart again
}

TEST(RestartSelf, UnwritableFolderRunsNothingAndTheProgramGoesOn) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // Root writes anywhere, so then the probe runs as nobody; the folders on
    // the way must let it in, and it records its pid and the left-over script
    // its mark in a folder open to all.
    const bool as_root = ::geteuid() == 0;
    const QFileDevice::Permissions open_folder =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(base.path(), open_folder);
    const QString shared = base.path() + u"/shared"_s;
    ASSERT_TRUE(QDir().mkpath(shared));
    QFile::setPermissions(shared, open_folder | QFile::WriteGroup | QFile::WriteOther);
    const QString folder = base.path() + u"/只读 'folder'"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + u"/probe"_s;
    ASSERT_TRUE(QFile::copy(QStringLiteral(R27_RESTART_PROBE), program));
    QFile::setPermissions(program, open_folder);
    const QByteArray leftover_text = "echo ran > '" + shared.toUtf8() + "/leftover-ran'\n";
    QFile leftover(folder + u"/Restart.sh"_s);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write(leftover_text);
    leftover.close();
    QFile::setPermissions(leftover.fileName(),
                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(folder, open_folder & ~QFileDevice::Permissions(QFile::WriteOwner));

    QProcess old;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"R27_PROBE_PIDS"_s, shared + u"/pids"_s);
    old.setProcessEnvironment(environment);
    if (as_root) {
        old.setProgram(u"setpriv"_s);
        old.setArguments(
            {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program, u"restart"_s});
    } else {
        old.setProgram(program);
        old.setArguments({u"restart"_s});
    }
    old.start();
    ASSERT_TRUE(old.waitForFinished(10000));
    // The restart returned: the script it could not write is not run, and
    // neither is the one left over under its name.
    EXPECT_EQ(old.exitCode(), 3);
    ASSERT_EQ(Pids(shared + u"/pids"_s).size(), 1);  // the probe ran and asked to restart
    ::usleep(1500 * 1000);                           // longer than a restart script's pause
    EXPECT_FALSE(QFile::exists(shared + u"/leftover-ran"_s));
    EXPECT_EQ(Pids(shared + u"/pids"_s).size(), 1);
    QFile after(leftover.fileName());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), leftover_text);
    QFile::setPermissions(folder, open_folder);  // so the temporary folder can go
}

TEST(RestartSelf, RestartsFromAFolderNamedInGbkPastAPlantedScript) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray native_base = QFile::encodeName(base.path());
    // "体彩" in GBK, as unpacked from an archive made on Windows.
    const QByteArray folder = native_base + "/\xcc\xe5\xb2\xca";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray program = folder + "/probe";
    std::filesystem::copy_file(QFile::encodeName(QStringLiteral(R27_RESTART_PROBE)).constData(),
                               program.constData());
    ASSERT_EQ(::chmod(program.constData(), 0755), 0);
    // Restart.sh, planted as a link to a file of the clerk's: the link is
    // replaced, the clerk's file is not written.
    const QString clerks_file = base.path() + u"/clerk's notes"_s;
    {
        QFile notes(clerks_file);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the clerk's own\n");
    }
    ASSERT_EQ(
        ::symlink(QFile::encodeName(clerks_file).constData(), (folder + "/Restart.sh").constData()),
        0);

    QProcess old;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString pids_file = base.path() + u"/pids"_s;
    environment.insert(u"R27_PROBE_PIDS"_s, pids_file);
    old.setProcessEnvironment(environment);
    // Started by its bytes, which no QString holds.
    old.start(u"/bin/sh"_s,
              {u"-c"_s, u"cd \"$1\" && exec ./\"$(printf '\\314\\345\\262\\312')\"/probe restart"_s,
               u"sh"_s, base.path()});
    ASSERT_TRUE(old.waitForFinished(10000));
    EXPECT_EQ(old.exitCode(), 0);
    KillOnExit fresh;
    ASSERT_TRUE(PollUntil([&] { return Pids(pids_file).size() >= 2; }, 10000));
    fresh.pid = Pids(pids_file)[1];
    char exe[4096];
    const ssize_t n = ::readlink(
        QByteArray("/proc/" + QByteArray::number(fresh.pid) + "/exe").constData(), exe, sizeof exe);
    ASSERT_GT(n, 0);
    EXPECT_EQ(QByteArray(exe, n), program);
    EXPECT_TRUE(PollUntil(
        [&] {
            struct stat info {};
            return ::lstat((folder + "/Restart.sh").constData(), &info) != 0;
        },
        5000));
    QFile notes(clerks_file);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "the clerk's own\n");
    // Qt cannot name the folder to remove it.
    ::kill(static_cast<pid_t>(fresh.pid), SIGKILL);
    PollUntil([&] { return !Running(fresh.pid); }, 5000);
    ::unlink(program.constData());
    ::rmdir(folder.constData());
}

}  // namespace
