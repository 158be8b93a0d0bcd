#pragma once
// The program's log: every message of the process goes to stderr and to
// "$XDG_STATE_HOME/r27-desktop/r27-desktop.log" ("~/.local/state/..." when
// the variable is unset or not an absolute path).

#include <QString>

/// The log file's path for the current environment.
QString LogFilePath();

/// Installs the message handler that writes each message to stderr (in Qt's
/// own format, QT_MESSAGE_PATTERN included) and appends it, with time, process
/// id and level, to the log file. Before a line would take the file past
/// 1 MiB, the file becomes "r27-desktop.log.1" (.1 becomes .2, .2 becomes .3,
/// .3 is removed). A log file that cannot be opened or written leaves stderr
/// only; it never stops the program. Calling it again reopens the file at the
/// path of the current environment.
void InstallLogFile();
