#pragma once
// Other programs and shell scripts started from this one, and addresses
// handed to the desktop's handlers.

#include <QString>
#include <QStringList>

namespace platform {

/// The two runners below start the shell in the background of another one
/// that ends at once and is collected: what they start is never left behind
/// as an ended child of this process that nobody collected.
///
/// Runs the shell script file open as descriptor fd (a file just written, see
/// NewFile::commit) detached, with name as "$0" (the path it was written to)
/// and arguments as "$1", "$2", ...: the shell reads the very file the
/// descriptor holds, whatever has the name by then, and needs no execute
/// bit. The script gets the file as descriptor 9, which it may close ("exec
/// 9<&-") so that the programs it starts do not hold it. False when the
/// shell could not be started.
bool RunShellScriptFileDetached(int fd, const QString& name, const QStringList& arguments = {});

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
