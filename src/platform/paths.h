#pragma once
// Where the running program lies, and how this system spells paths and the
// kinds of file the program writes.

#include <QChar>
#include <QString>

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

}  // namespace platform
