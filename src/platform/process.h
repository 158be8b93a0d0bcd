#pragma once
// This process (its id, its user, its end) and the other processes the
// system lists.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace platform {

quint32 CurrentProcessId();
/// Real user id of this process; processes are only ever ended for this user.
quint32 CurrentUserId();
/// True when the process runs with root's rights.
bool RunningAsRoot();

struct ProcessEntry {
    quint32 pid = 0;
    quint32 uid = 0;
    /// Base name of the process's executable (from /proc/<pid>/exe, else comm).
    QString file_name;
};

/// Every process the system lists, in ascending process id order.
QList<ProcessEntry> ListProcesses();

/// Ends the process at once with the given code; no clean-up runs.
[[noreturn]] void EndProcessNow(int code);

}  // namespace platform
