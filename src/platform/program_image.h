#pragma once
// The program's own file: its build stamp, its per-user copy, and the modules
// it carries inside itself.

#include <QByteArrayView>
#include <QString>

namespace platform {

/// Build stamp this program carries: the UTC build time as fourteen digits
/// ("20261220094800"), so that of two copies the later build compares greater.
QString BuildStamp();

/// Build stamp carried by the program file at path; empty when the file is
/// missing, is not a program of ours or cannot be read.
QString ProgramFileBuildStamp(const QString& path);

/// True when the current user may create and replace files in folder.
bool FolderWritable(const QString& folder);

/// True when folder is a package's place, where the program keeps nothing:
/// below /usr, or a folder the current user cannot write (root included for
/// the former).
bool PackagedProgramFolder(const QString& folder);

/// True when folder is the current user's alone: a folder owned by the user
/// (or root) that no other user may write (no group or other write bit).
/// A program runs in place only from such a folder; the user's copy and its
/// folder are used only when they are such.
bool FolderPrivateToUser(const QString& folder);
/// True when path is a regular file owned by the current user that no other
/// user may write.
bool FilePrivateToUser(const QString& path);

/// True when every user may run the program file at path: the file and every
/// folder above it may be entered and run by others.
bool RunnableByEveryone(const QString& path);

/// The current user's own program folder ($XDG_DATA_HOME/r27-desktop/program,
/// $XDG_DATA_HOME defaulting to ~/.local/share), without a trailing separator.
/// Empty when the user has no home.
QString UserProgramFolder();

/// Copies the program file source to target (folders created, mode 0755).
/// Written under a temporary name beside target and renamed over it, so that
/// target always holds a whole program. False on any failure (target then
/// is as it was).
bool InstallProgramFile(const QString& source, const QString& target);

/// Replaces this process with the program at path, with the same argument
/// vector (argv[0] set to path) and environment. Returns only on failure.
void ExecProgram(const QString& path, char** argv);

/// Loads a shared-library module whose file image is held in memory and
/// returns the address of its exported symbol. The image is loaded straight
/// from memory where the system allows it; where it refuses executable memory
/// files, from a private file under the user's runtime folder that is checked
/// against the image before it is loaded. name names the module (as shown in
/// the process's memory map, and in the private file's name). The module is
/// never unloaded. nullptr when it cannot be loaded, with the reason in error.
void* LoadModuleFromImage(QByteArrayView image, const QString& name, const char* symbol,
                          QString* error);

}  // namespace platform
