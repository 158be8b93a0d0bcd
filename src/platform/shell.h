#pragma once
// Desktop shell services: autostart registration and desktop shortcuts.

#include <QByteArray>
#include <QString>

namespace platform {

/// What a launcher says besides its name and its command, as desktop menus
/// and panels show it. Empty members are left out.
struct LauncherDetails {
    /// Icon name in the desktop's icon theme (see InstallUserIcon).
    QString icon;
    QString comment;
    /// Menu categories, each followed by ';' ("Office;Finance;").
    QString categories;
};

/// Every entry written here names its program twice: in Exec and in TryExec,
/// so that desktops leave out (and do not autostart) an entry whose program
/// is gone. Autostart entries are mode 0644, launchers 0755.

/// Registers program_path to start with every user's session, machine-wide,
/// under the entry name (the program file name without its last extension):
/// the system autostart folder (the first folder of $XDG_CONFIG_DIRS, default
/// /etc/xdg, + "/autostart"). Only root may write there; for anyone else
/// nothing is tried and the result is false, as the machine-wide registry
/// value cannot be written without administrator rights. Replaces an existing
/// entry of that name. False on failure.
bool RegisterAutostart(const QString& entry_name, const QString& program_path,
                       const LauncherDetails& details = {});

/// Writes a shortcut file at shortcut_path (which carries ShortcutExtension())
/// that starts target_path with no arguments. An existing file is replaced.
/// The file is made executable, as desktops require of launchers.
bool CreateShortcut(const QString& shortcut_path, const QString& target_path,
                    const LauncherDetails& details = {});

/// Writes an autostart entry (a shortcut in the user's startup folder) at
/// shortcut_path that starts target_path with no arguments, mode 0644. An
/// existing file is replaced.
bool CreateAutostartShortcut(const QString& shortcut_path, const QString& target_path,
                             const LauncherDetails& details = {});

/// Writes a user entry at entry_path that says Hidden=true: an entry of the
/// same file name in the system autostart folder then does not start for
/// this user. An existing file is replaced.
bool MaskAutostartEntry(const QString& entry_path);

/// Installs a square PNG image into the user's icon theme (hicolor, under
/// $XDG_DATA_HOME/icons) as icon_name, in the folder of its pixel size. An
/// existing file with the same bytes is left alone. False on failure or when
/// png is not a PNG image.
bool InstallUserIcon(const QString& icon_name, const QByteArray& png);

}  // namespace platform
