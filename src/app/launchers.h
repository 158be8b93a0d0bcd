#pragma once
// The program's launchers: the desktop shortcut and the startup shortcut in
// the user's folders, with the program's icon in the user's icon theme.

#include "platform/shell.h"

/// What the launchers say besides name and command.
platform::LauncherDetails Launcher();

/// Writes the desktop and startup shortcuts for the program and installs its
/// icon; removes the shortcut of an earlier name.
void KeepShortcuts();
