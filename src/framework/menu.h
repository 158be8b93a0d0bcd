#pragma once
// Pop-up menus built from a menu definition text.
//
// A definition text is lines separated by a single line feed, no line feed
// after the last line. Line 1 is the format version, "1" or "2". Then every
// item takes 12 lines (version 1: 11, and the reader supplies "-1" as the
// twelfth):
//   1 nesting level (integer >= 0; 0 = top level)
//   2 caption (not empty for an ordinary item)
//   3 item name (kept, not used to build the menu)
//   4 command number (0 to 65535; not 0 for an ordinary item)
//   5 further text (kept, not shown)
//   6 shortcut key name (empty = none), looked up in KeyNameTable()
//   7 "1"/"0": Ctrl is part of the shortcut
//   8 "1"/"0": Shift is part of the shortcut
//   9 "1"/"0": separator (lines 2 to 8 are then not required)
//  10 "1"/"0": shown with a check mark
//  11 "1"/"0": shown disabled
//  12 image number (integer >= -1; -1 = none)
// One wrong line makes the whole text invalid, and then no menu is built.

#include <QList>
#include <QPoint>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace framework {

/// One item of a menu definition, as read from its 12 lines.
struct MenuItemDefinition {
    int level = 0;
    QString caption;
    QString name;
    int command = 0;
    QString extra_text;
    /// Virtual-key code of the shortcut (its position in KeyNameTable()); 0 = none.
    int shortcut_key = 0;
    bool shortcut_ctrl = false;
    bool shortcut_shift = false;
    bool separator = false;
    bool checked = false;
    bool disabled = false;
    int image = -1;
};

/// The items of a definition text in menu order; nothing when the text is
/// invalid. "2" alone is valid and gives no items; "2\n" is invalid: the empty
/// last line is one line left over where an item needs 12.
std::optional<QList<MenuItemDefinition>> ParseMenuDefinition(const QString& text);

/// The 256 key names; a name's position is its Windows virtual-key code
/// ("F5" at 0x74, "A" at 0x41). Unassigned codes have an empty name.
const std::array<QString, 256>& KeyNameTable();

/// The virtual-key code of a key name, compared without regard to case;
/// 0 when the name is empty, not in the table, or names position 0.
int VirtualKeyFromName(const QString& name);

/// The Qt key of a virtual-key code; 0 for codes without one (mouse buttons,
/// unassigned codes).
int QtKeyFromVirtualKey(int virtual_key);

/// Builds the menu tree of a parsed definition: a menu whose actions are the
/// top-level items; an item followed by items of a deeper level becomes a
/// sub-menu holding them. Each action carries its command number as data().
/// A separator never holds sub-items: deeper items right after it go into the
/// menu the separator is in (levels "0 A", "0 separator", "1 B" put B in the
/// top-level menu after the separator, not into a sub-menu of A). A level
/// deeper by more than one counts as one ("0 A", "2 B": B is A's sub-item).
std::unique_ptr<QMenu> BuildMenu(const QList<MenuItemDefinition>& items);

/// A menu class: supplies the definition text its menu is built from.
class Menu {
public:
    virtual ~Menu() = default;
    virtual QString definition_text() const = 0;
};

/// How a pop-up menu is placed at the cursor.
enum class MenuPlacement {
    /// From a notification-area icon: the owner is brought to the foreground
    /// first; the menu's top-right corner goes to the cursor minus 5 pixels.
    TrayIcon,
    /// From a window: the foreground is left alone; the menu's top-left
    /// corner goes to the cursor plus 3 pixels.
    Window,
};

/// The top-left point of a menu of menu_width pixels shown at cursor.
QPoint MenuTopLeft(MenuPlacement placement, QPoint cursor, int menu_width);

/// Builds the menu of menu and tracks the sub-menu of its first top-level
/// entry as a pop-up owned by owner, at the cursor. Returns when the menu
/// closes: the chosen item's command number, or 0 when none was chosen (or
/// the definition is invalid, or the first entry holds no sub-menu).
int TrackMenuAtCursor(const Menu& menu, QWidget* owner, MenuPlacement placement);

}  // namespace framework
