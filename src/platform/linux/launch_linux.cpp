#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/launch.h"
#include "platform/paths.h"

// GLib's headers name struct members "signals", a word Qt's headers define.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

extern char** environ;

namespace platform {

namespace {

// The descriptor a script is read from in the child: one digit, so that the
// script can close it with the shell's "exec 9<&-".
constexpr int kPassedFd = 9;

// posix_spawn with a new session, so the child neither shares our terminal
// nor dies with us; a double fork is not needed because the child is
// reparented when we end, and a SIGCHLD handler is not installed by Qt
// Widgets for processes it did not start.
bool SpawnDetached(const QByteArray& program, const QList<QByteArray>& arguments,
                   pid_t* started = nullptr, int pass_fd = -1) {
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
    // Handed to the child as kPassedFd, without close-on-exec.
    if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, kPassedFd);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (started) *started = pid;
    return rc == 0;
}

// SpawnDetached, with the program started in the background by a shell that
// ends at once and is collected here: the program is adopted by the system's
// process that adopts orphans, which collects it whenever it ends, so a
// program that ends while this one runs on is not left as a process nobody
// collected. The shell's background job keeps the descriptors it was given.
bool SpawnCollected(const QByteArray& program, const QList<QByteArray>& arguments,
                    int pass_fd = -1) {
    QList<QByteArray> shell{QByteArrayLiteral("-c"), QByteArrayLiteral("\"$@\" &"),
                            QByteArrayLiteral("r27-start"), program};
    shell += arguments;
    pid_t pid = 0;
    if (!SpawnDetached(QByteArrayLiteral("/bin/sh"), shell, &pid, pass_fd)) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return true;  // collected elsewhere (SIGCHLD ignored)
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RunShellScriptFileDetached(int fd, const QString& name, const QStringList& arguments) {
    if (fd < 0) return false;
    // Read as a file of commands of the shell started with name as "$0": the
    // script sees the name it was written under, not the descriptor's.
    QList<QByteArray> args{QByteArrayLiteral("-c"),
                           ". /proc/self/fd/" + QByteArray::number(kPassedFd), EncodePath(name)};
    for (const QString& a : arguments) args.push_back(EncodePath(a));
    return SpawnCollected(QByteArrayLiteral("/bin/sh"), args, fd);
}

bool RunShellScriptDetached(const QString& script, const QStringList& arguments) {
    // sh -c SCRIPT NAME ARG1 ARG2...: the arguments reach the script as "$1"...
    QList<QByteArray> args{QByteArrayLiteral("-c"), script.toUtf8(),
                           QByteArrayLiteral("r27-script")};
    for (const QString& a : arguments) args.push_back(EncodePath(a));
    return SpawnCollected(QByteArrayLiteral("/bin/sh"), args);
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

bool OpenWithDefaultHandler(const QString& address) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    // The opener runs as the child of a shell that waits for it and ends
    // with its exit code ("; exit $?" keeps the shell from replacing itself
    // with the opener). An opener still running when the wait below ends is
    // left to the system: the shell is ended and collected here, and its
    // child, handed to the system's process that adopts orphans, is
    // collected there whenever it ends. Nothing of this process waits for it.
    pid_t pid = 0;
    if (!SpawnDetached(QByteArrayLiteral("/bin/sh"),
                       {QByteArrayLiteral("-c"), QByteArrayLiteral("\"$@\"; exit $?"),
                        QByteArrayLiteral("r27-open"), EncodePath(opener), EncodePath(address)},
                       &pid))
        return false;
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
    // The shell has not been collected, so its process id is still its own.
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
