#pragma once
// Where the running program lies, and how this system spells paths and the
// kinds of file the program writes.

#include <QByteArray>
#include <QByteArrayView>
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

/// The system's bytes for a path, and the path of a system's bytes. A byte
/// that is not part of UTF-8 (a folder name in a Windows code page, unpacked
/// from an archive) becomes one unpaired surrogate U+DC80..U+DCFF and turns
/// back into the same byte, so any path the system gives survives a QString.
/// Every function of this layer spells paths this way.
QByteArray EncodePath(const QString& path);
QString DecodePath(QByteArrayView bytes);
/// True when path holds bytes that are not UTF-8 (see DecodePath): it cannot
/// be put into a text that must be UTF-8.
bool HasForeignBytes(const QString& path);
/// The file:// address of a local path, with its bytes as they are on disk.
QString LocalFileAddress(const QString& path);

/// The separator between folder and file name on this system.
QChar PathSeparator();

/// File name extensions for the kinds of file the program writes: a desktop
/// shortcut (".desktop"), a script run by the shell (".sh"), an executable ("").
QString ShortcutExtension();
QString ScriptExtension();
QString ExecutableExtension();

}  // namespace platform
