#pragma once
// File operations the Qt classes do not offer: permissions of a program,
// exchanging, linking and replacing names in one step.

#include <QString>

namespace platform {

/// Gives the file at path the permissions of a program: everyone may read
/// and run it, its owner may also write it (0755). False on failure.
bool MakeExecutable(const QString& path);

/// Swaps the names of two files in one step: neither name is ever missing.
/// False, with both files unchanged, when the file system cannot do that.
bool ExchangeFiles(const QString& first, const QString& second);
/// Gives an existing file a second name (a hard link); false when the name
/// is taken or the file system has no links.
bool LinkFile(const QString& existing, const QString& new_name);
/// Renames a file, replacing whatever has the new name in one step.
bool ReplaceFile(const QString& from, const QString& to);

}  // namespace platform
