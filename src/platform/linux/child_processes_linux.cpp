#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/child_processes.h"

// The kernel's waitid type for a process file descriptor (Linux 5.4), which
// the C library's headers may not name yet.
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace platform {

namespace {

QByteArray ReadProcFile(const QByteArray& path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ProcessState {
    pid_t pid = 0;
    pid_t parent = 0;
    bool ended = false;
};

// The state of process pid from its stat file; pid 0 when it is gone.
ProcessState StateOf(pid_t pid) {
    // "pid (name) state ppid ...": the name may hold blanks and parentheses,
    // so the fields are counted from its last ")".
    const QByteArray stat =
        ReadProcFile(QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2) return {};
    return {pid, static_cast<pid_t>(fields[1].toLongLong()), fields[0] == "Z"};
}

// Every process the system lists, with its parent.
std::vector<ProcessState> AllProcesses() {
    std::vector<ProcessState> all;
    DIR* proc = ::opendir("/proc");
    if (!proc) return all;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const ProcessState state = StateOf(static_cast<pid_t>(pid));
        if (state.pid != 0) all.push_back(state);
    }
    ::closedir(proc);
    return all;
}

// This process's children as the kernel lists them for each of its threads
// (a child is listed under the thread that started it), ended ones included
// until they are collected: a few small files instead of every process of
// the system. False when the kernel keeps no such lists.
bool OwnChildren(std::vector<ProcessState>* children) {
    const pid_t self = ::getpid();
    if (::access(("/proc/self/task/" + std::to_string(self) + "/children").c_str(), R_OK) != 0)
        return false;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // The children of a thread that ends meanwhile go to another of
        // the process's threads, whose list may have been read already:
        // they can be missing from this one listing.
        const QByteArray list =
            ReadProcFile(QByteArrayLiteral("/proc/self/task/") + entry->d_name + "/children");
        for (const QByteArray& word : list.split(' ')) {
            bool ok = false;
            const long pid = word.toLong(&ok);
            if (!ok || pid <= 0) continue;
            // Read again: a child collected meanwhile may have given its
            // number to another process.
            const ProcessState state = StateOf(static_cast<pid_t>(pid));
            if (state.pid != 0 && state.parent == self) children->push_back(state);
        }
    }
    ::closedir(tasks);
    return true;
}

}  // namespace

QList<ChildProcess> ListChildProcesses() {
    QList<ChildProcess> children;
    const pid_t self = ::getpid();
    std::vector<ProcessState> candidates;
    if (!OwnChildren(&candidates)) candidates = AllProcesses();
    for (const ProcessState& process : candidates) {
        if (process.parent != self) continue;
        ChildProcess child;
        child.pid = static_cast<quint32>(process.pid);
        child.ended = process.ended;
        if (!child.ended) {
            const QByteArray cmdline = ReadProcFile(QByteArrayLiteral("/proc/") +
                                                    QByteArray::number(process.pid) + "/cmdline");
            child.arguments = cmdline.split('\0');
            if (!child.arguments.isEmpty() && child.arguments.back().isEmpty())
                child.arguments.pop_back();
        }
        children.push_back(child);
    }
    std::sort(children.begin(), children.end(),
              [](const ChildProcess& a, const ChildProcess& b) { return a.pid < b.pid; });
    // Listed twice when it moved to a thread not read yet (see OwnChildren).
    children.erase(
        std::unique(children.begin(), children.end(),
                    [](const ChildProcess& a, const ChildProcess& b) { return a.pid == b.pid; }),
        children.end());
    return children;
}

void EndChildProcessTree(quint32 pid) {
    const std::vector<ProcessState> all = AllProcesses();
    std::multimap<pid_t, pid_t> children;
    bool ours = false;
    for (const ProcessState& process : all) {
        children.emplace(process.parent, process.pid);
        if (process.pid == static_cast<pid_t>(pid) && process.parent == ::getpid()) ours = true;
    }
    if (!ours) return;
    std::vector<pid_t> tree{static_cast<pid_t>(pid)};
    for (size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    for (const pid_t member : tree) ::kill(member, SIGKILL);
}

bool WatchChildProcess(quint32 pid, std::function<void()> on_end) {
    if (!QCoreApplication::instance()) return false;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return false;
    // A process handle reads as ready once its process has ended.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, fd, pid, on_end = std::move(on_end)] {
                         notifier->setEnabled(false);
                         siginfo_t info{};
                         if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info,
                                      WEXITED | WNOHANG) != 0 &&
                             errno != ECHILD) {
                             // An old kernel without waitid on a handle.
                             CollectEndedChild(pid);
                         }
                         ::close(fd);
                         notifier->deleteLater();
                         if (on_end) on_end();
                     });
    return true;
}

bool CollectEndedChild(quint32 pid) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid)) return true;
        if (done == 0) return false;
        if (errno == EINTR) continue;
        return true;  // ECHILD: collected already, or not a child of ours
    }
}

}  // namespace platform
