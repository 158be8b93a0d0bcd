#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/system.h"

// GLib's headers name struct members "signals", a word Qt's headers define.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

extern char** environ;

namespace platform {

QString ProgramPath() {
    // Read once: after the running file has been renamed (an update moves it
    // aside), /proc/self/exe names the new name, while the program keeps
    // working with the name it was started under.
    static const QString path = [] {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return QString();
        QString p = QString::fromUtf8(buffer, n);
        // The kernel appends " (deleted)" once the file is gone.
        if (p.endsWith(QStringLiteral(" (deleted)")) && !QFileInfo::exists(p)) p.chop(10);
        return p;
    }();
    return path;
}

QString ProgramDirectory() {
    const QString path = ProgramPath();
    const qsizetype cut = path.lastIndexOf(PathSeparator());
    return cut < 0 ? QString() : path.left(cut);
}

QString ProgramFileName() {
    const QString path = ProgramPath();
    return path.mid(path.lastIndexOf(PathSeparator()) + 1);
}

QString InProgramDirectory(const QString& file_name) {
    const QString folder = ProgramDirectory();
    if (folder.isEmpty()) return QString();
    return folder + PathSeparator() + file_name;
}

bool MakeExecutable(const QString& path) {
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

QChar PathSeparator() { return QLatin1Char('/'); }

QString ShortcutExtension() { return QStringLiteral(".desktop"); }
QString ScriptExtension() { return QStringLiteral(".sh"); }
QString ExecutableExtension() { return QString(); }

void ReleaseFreeMemory() { ::malloc_trim(0); }

// The engine's browser process starts dozens of threads, and the allocator
// would give each busy one an arena of its own, megabytes that the others
// cannot reuse. The threads allocate little at a time and rarely at once,
// so two arenas serve them all as fast. A value the environment already
// gives (glibc.malloc.arena_max, or its older name MALLOC_ARENA_MAX) is kept.
void ShareMemoryPools() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.arena_max")) return;
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    ::mallopt(M_ARENA_MAX, 2);
}

quint32 CurrentProcessId() { return static_cast<quint32>(::getpid()); }
quint32 CurrentUserId() { return static_cast<quint32>(::getuid()); }
bool RunningAsRoot() { return ::geteuid() == 0; }

namespace {

QString ExecutableBaseName(const QByteArray& pid) {
    char buffer[4096];
    const QByteArray link = "/proc/" + pid + "/exe";
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n > 0) {
        QString target = QString::fromUtf8(buffer, n);
        if (target.endsWith(QStringLiteral(" (deleted)"))) target.chop(10);
        return target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Processes of other users (or kernel threads) hide their exe link: the
    // short command name is all there is.
    QFile comm(QString::fromLatin1("/proc/" + pid + "/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(comm.readAll()).trimmed();
}

}  // namespace

QList<ProcessEntry> ListProcesses() {
    QList<ProcessEntry> result;
    DIR* proc = ::opendir("/proc");
    if (!proc) return result;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (pid == 0 || *end != '\0') continue;
        struct stat info {};
        const QByteArray pid_text(entry->d_name);
        if (::stat(("/proc/" + pid_text).constData(), &info) != 0) continue;
        ProcessEntry e;
        e.pid = static_cast<quint32>(pid);
        e.uid = info.st_uid;
        e.file_name = ExecutableBaseName(pid_text);
        result.push_back(e);
    }
    ::closedir(proc);
    std::sort(result.begin(), result.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return result;
}

QString EnvironmentValue(const QString& name) {
    if (name.isEmpty()) return QString();
    const QByteArray wanted = name.toUtf8();
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* eq = std::strchr(text, '=');
        if (!eq) continue;
        const QByteArray key(text, eq - text);
        if (key.compare(wanted, Qt::CaseInsensitive) == 0) return QString::fromUtf8(eq + 1);
    }
    return QString();
}

namespace {

/// A folder of this user only: a real folder (not a link), owned by the
/// user, closed to everyone else.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

/// Where the instance lock lives, whatever the environment of this start: the
/// session's runtime folder, the same folder found by the user id when the
/// environment does not name it (cron, su, ssh), else the temporary folder.
/// shared: the folder is open to other users, so the file must be checked.
QByteArray InstanceLockPath(const QString& tag, bool* shared) {
    const QByteArray name = QFile::encodeName(tag) + ".lock";
    *shared = false;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return runtime + '/' + name;
    const QByteArray by_uid = "/run/user/" + QByteArray::number(::getuid());
    if (IsPrivateFolder(by_uid)) return by_uid + '/' + name;
    *shared = true;
    // One file per user: "QZRP27-1000.lock".
    return QFile::encodeName(QDir::tempPath()) + '/' + QFile::encodeName(tag) + '-' +
           QByteArray::number(::getuid()) + ".lock";
}

}  // namespace

bool AcquireInstanceLock(const QString& tag) {
    bool shared = false;
    const QByteArray path = InstanceLockPath(tag, &shared);
    // O_NOFOLLOW: in a folder everyone may write, a link planted under the
    // lock's name must not make this user create or lock a file elsewhere.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(LogPlatform) << "instance lock" << path << "not opened:" << strerror(errno)
                               << "- running without it";
        return true;  // no marker possible: run unguarded
    }
    if (shared) {
        // A file someone else made (or opened to everyone) could be held by
        // them for ever and keep this user's program from starting; it is
        // not used as the marker.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            (info.st_mode & 077) != 0) {
            qCWarning(LogPlatform) << "instance lock" << path
                                   << "belongs to someone else or is open to others - running "
                                      "without it";
            ::close(fd);
            return true;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;  // fd stays open (and locked) until the process ends
    }
    const bool held_elsewhere = (errno == EWOULDBLOCK);
    ::close(fd);
    return !held_elsewhere;
}

namespace {

int g_signal_pipe[2] = {-1, -1};
std::function<void(int)> g_on_signal;

void OnEndSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe holds enough signals already; the write may fail.
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void DeliverEndSignalsToEventLoop(std::function<void(int)> on_signal) {
    g_on_signal = std::move(on_signal);
    if (g_signal_pipe[0] >= 0) return;
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char bytes[16];
        ssize_t n;
        while ((n = ::read(g_signal_pipe[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i)
                if (g_on_signal) g_on_signal(bytes[i]);
        }
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(number, &action, nullptr);
}

void EndProcessNow(int code) { ::_exit(code); }

namespace {

// posix_spawn with a new session, so the child neither shares our terminal
// nor dies with us; a double fork is not needed because the child is
// reparented when we end, and a SIGCHLD handler is not installed by Qt
// Widgets for processes it did not start.
bool SpawnDetached(const QByteArray& program, const QList<QByteArray>& arguments,
                   pid_t* started = nullptr) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& a : arguments) argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (started) *started = pid;
    return rc == 0;
}

}  // namespace

bool StartDetached(const QString& program, const QStringList& arguments) {
    QList<QByteArray> args;
    for (const QString& a : arguments) args.push_back(QFile::encodeName(a));
    return SpawnDetached(QFile::encodeName(program), args);
}

bool RunShellScriptFileDetached(const QString& script_path) {
    return SpawnDetached(QByteArrayLiteral("/bin/sh"), {QFile::encodeName(script_path)});
}

bool RunShellScriptDetached(const QString& script, const QStringList& arguments) {
    // sh -c SCRIPT NAME ARG1 ARG2...: the arguments reach the script as "$1"...
    QList<QByteArray> args{QByteArrayLiteral("-c"), script.toUtf8(),
                           QByteArrayLiteral("r27-script")};
    for (const QString& a : arguments) args.push_back(QFile::encodeName(a));
    return SpawnDetached(QByteArrayLiteral("/bin/sh"), args);
}

QString EndProcessesShellFunction() {
    // The executable is matched rather than the command name, which the
    // system cuts to 15 bytes (a Chinese program name is longer than that);
    // "-O" keeps other users' processes out. The kernel adds " (deleted)" to
    // the link of a running file that has been removed.
    return QStringLiteral(
        "end_processes() {\n"
        "    for p in /proc/[0-9]*; do\n"
        "        [ -O \"$p\" ] || continue\n"
        "        e=$(readlink \"$p/exe\" 2>/dev/null) || continue\n"
        "        e=${e% (deleted)}\n"
        "        for x in \"$@\"; do\n"
        "            if [ \"$e\" = \"$x\" ]; then kill \"${p#/proc/}\" 2>/dev/null; break; fi\n"
        "        done\n"
        "    done\n"
        "}\n");
}

bool ExchangeFiles(const QString& first, const QString& second) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                       QFile::encodeName(second).constData(), RENAME_EXCHANGE) == 0;
}

bool LinkFile(const QString& existing, const QString& new_name) {
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(new_name).constData()) == 0;
}

bool ReplaceFile(const QString& from, const QString& to) {
    return ::renameat(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                      QFile::encodeName(to).constData()) == 0;
}

bool OpenWithDefaultHandler(const QString& address) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    pid_t pid = 0;
    if (!SpawnDetached(QFile::encodeName(opener), {QFile::encodeName(address)}, &pid)) return false;
    // xdg-open hands the address to the desktop's opener and ends, with exit
    // code 0 only when that worked. Without a desktop environment it runs
    // the browser itself and stays until the browser ends, so the wait is
    // bounded, and an opener still running then has done its part.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) {
            if (errno == EINTR) continue;
            return true;  // collected elsewhere (SIGCHLD ignored): no answer to read
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Someone has to collect its exit status, or it stays a zombie for the
    // rest of this process's life.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool OpenWithHtmlHandler(const QString& address) {
    // GIO implements the desktop's rules for default applications
    // (mimeapps.list in the XDG config and data folders, then the
    // applications' own MIME types) and the Exec line's field codes.
    GAppInfo* app = g_app_info_get_default_for_type("text/html", FALSE);
    if (!app) return false;
    const QByteArray uri = address.toUtf8();
    GList* uris = g_list_append(nullptr, const_cast<char*>(uri.constData()));
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_uris(app, uris, nullptr, &error);
    if (error) g_error_free(error);
    g_list_free(uris);
    g_object_unref(app);
    return launched;
}

}  // namespace platform
