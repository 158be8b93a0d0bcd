#pragma once
// Desktop shell services: autostart registration and desktop shortcuts.

#include <QString>

namespace platform {

/// Registers program_path to start with the user's session, under the entry
/// name (the program file name without its last extension). Replaces an
/// existing entry of that name. False on failure.
bool RegisterAutostart(const QString& entry_name, const QString& program_path);

/// Writes a shortcut file at shortcut_path (which carries ShortcutExtension())
/// that starts target_path with no arguments. An existing file is replaced.
/// The file is made executable, as desktops require of launchers.
bool CreateShortcut(const QString& shortcut_path, const QString& target_path);

}  // namespace platform
