#pragma once
// Process, program location and environment services of the host system.
// Code above the platform layer calls these, never the system directly.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

/// Absolute path of the running executable, as the system reports it for this
/// process (a later rename of the file does not change it).
QString ProgramPath();
/// Folder that holds the running executable, without a trailing separator.
QString ProgramDirectory();
/// File name of the running executable, without its folder.
QString ProgramFileName();
/// The path of file_name in the program's folder; empty when that folder is
/// unknown, so that nothing is ever written at the root of the file system
/// instead.
QString InProgramDirectory(const QString& file_name);

/// The separator between folder and file name on this system.
QChar PathSeparator();

/// File name extensions for the kinds of file the program writes: a desktop
/// shortcut (".desktop"), a script run by the shell (".sh"), an executable ("").
QString ShortcutExtension();
QString ScriptExtension();
QString ExecutableExtension();

/// Gives the file at path the permissions of a program: everyone may read
/// and run it, its owner may also write it (0755). False on failure.
bool MakeExecutable(const QString& path);

/// Hands the memory the process has freed, but still holds, back to the
/// system (a page load leaves tens of megabytes of it behind).
void ReleaseFreeMemory();

/// Lets the process's threads allocate from a few shared pools of memory
/// instead of one pool per thread, each holding its own free memory. Call it
/// first in main, before any thread starts.
void ShareMemoryPools();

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

/// Environment value by name; names are compared without regard to ASCII
/// case, as the program's callers expect. Empty when unset.
QString EnvironmentValue(const QString& name);

/// Takes the machine-wide (per user session) instance lock named by tag and
/// keeps it for the life of the process. Atomic: of several processes asking
/// at the same moment exactly one gets true. False when another holds it.
/// The lock file is "<tag>.lock" in $XDG_RUNTIME_DIR, else in /run/user/<uid>
/// (so a start whose environment lacks the variable finds the session's
/// lock), else "<tag>-<uid>.lock" in the temporary folder, used only when it
/// is a regular file of this user that no one else may open. When the lock
/// file cannot be created or used, returns true (the program runs without a
/// marker rather than not at all).
bool AcquireInstanceLock(const QString& tag);

/// From now on SIGTERM, SIGHUP and SIGINT no longer end the process: each is
/// handed to on_signal (with its number) by the event loop of the calling
/// thread, which must be the UI thread. The signal handler itself only writes
/// the number to a pipe that the event loop watches, so on_signal may do
/// anything. Later calls replace on_signal.
void DeliverEndSignalsToEventLoop(std::function<void(int)> on_signal);

/// Ends the process at once with the given code; no clean-up runs.
[[noreturn]] void EndProcessNow(int code);

/// Starts a program with arguments, detached from this process; false when
/// it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments);

/// Runs the shell script file at script_path detached, through the system's
/// shell rather than by its execute bit, so that a script that lost the bit
/// or lies in a folder mounted without execution still runs. False when the
/// shell could not be started.
bool RunShellScriptFileDetached(const QString& script_path);

/// Runs a shell script text detached and without a window, with the given
/// arguments as "$1", "$2", ... (never spliced into the script text).
bool RunShellScriptDetached(const QString& script, const QStringList& arguments);

/// Text of a shell function "end_processes" for scripts given to
/// RunShellScriptDetached: it ends (SIGTERM) every process of this user whose
/// executable is one of its arguments, each a whole absolute path, so a
/// program of the same name in another folder is not touched. A running file
/// renamed or removed since it started is matched by its present path (or the
/// path it had when it was removed).
QString EndProcessesShellFunction();

/// Swaps the names of two files in one step: neither name is ever missing.
/// False, with both files unchanged, when the file system cannot do that.
bool ExchangeFiles(const QString& first, const QString& second);
/// Gives an existing file a second name (a hard link); false when the name
/// is taken or the file system has no links.
bool LinkFile(const QString& existing, const QString& new_name);
/// Renames a file, replacing whatever has the new name in one step.
bool ReplaceFile(const QString& from, const QString& to);

/// Opens a web address or a document with the desktop's default handler
/// (xdg-open). Waits up to a few seconds for the opener to finish, so that a
/// failure can be seen: false when there is no opener or it ends with an
/// error; true when it succeeds or is still running when the wait ends (some
/// openers stay with the browser they started).
bool OpenWithDefaultHandler(const QString& address);

/// Starts the program the desktop has registered for HTML files (the default
/// application of "text/html") with address as its argument, detached. False
/// when no such program is registered or it cannot be started.
bool OpenWithHtmlHandler(const QString& address);

}  // namespace platform
