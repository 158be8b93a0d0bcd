#pragma once
// The program's launchers: the desktop shortcut and the startup shortcut in
// the user's folders, with the program's icon in the user's icon theme, and
// the machine-wide autostart entry.

#include "platform/shell.h"

/// What the launchers say besides name and command.
platform::LauncherDetails Launcher();

/// The machine-wide autostart entry's name: the program file name without
/// its last extension.
QString MachineAutostartName();

/// Run as root: registers target (a program every user can run) to start with
/// every user's session. Anyone else: nothing (a line in the log).
void RegisterMachineAutostart(const QString& target);

/// Writes the desktop shortcut and the startup shortcut naming target, and
/// beside the startup shortcut a user entry that masks the machine-wide
/// autostart entry (one start per login); installs the program's icon and
/// removes the shortcut of an earlier name.
void KeepShortcuts(const QString& target);

/// Removes what KeepShortcuts wrote into the user's folders (the icon stays).
void RemoveShortcuts();
