#pragma once
// The child processes of this process: which there are, and collecting the
// exit status of one that has ended, so that it leaves no zombie behind. Only
// ever a named child: waiting for "any child" would take the exit status that
// another part of the program (Qt's processes, the web engine) waits for.

#include <QByteArray>
#include <QList>
#include <functional>

namespace platform {

struct ChildProcess {
    quint32 pid = 0;
    /// Its command line; empty once it has ended (an ended process has none).
    QList<QByteArray> arguments;
    /// It has ended and its exit status has not been collected yet.
    bool ended = false;
};

/// The processes whose parent is this process, in ascending process id order.
QList<ChildProcess> ListChildProcesses();

/// Watches the child process pid of this process without polling: once it
/// ends, its exit status is collected and on_end runs in the event loop of
/// the calling thread. False when the system cannot watch it (it has ended
/// already, or the system has no process handles); CollectEndedChild then
/// does the collecting.
bool WatchChildProcess(quint32 pid, std::function<void()> on_end);

/// Collects the exit status of the child process pid if it has ended; true
/// when it has ended (or is no child of this process any more), false while
/// it runs.
bool CollectEndedChild(quint32 pid);

/// Ends (SIGKILL) the child process pid of this process and every process
/// below it, found by their parents now; nothing when pid is no child of
/// this process.
void EndChildProcessTree(quint32 pid);

}  // namespace platform
