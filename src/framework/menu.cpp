#include "framework/menu.h"

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <vector>

namespace framework {

namespace {

constexpr int kLinesPerItem = 12;

// Whole-line integers only: an optional sign and at least one ASCII digit,
// nothing else (" 1", "1 ", "0x10" and "" are not integers). Too many digits
// give a value outside every range the lines allow.
std::optional<qint64> StrictInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value < (qint64(1) << 40)) value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

std::optional<bool> Flag(const QString& text) {
    if (text == QLatin1String("1")) return true;
    if (text == QLatin1String("0")) return false;
    return std::nullopt;
}

std::array<QString, 256> MakeKeyNames() {
    std::array<QString, 256> names;
    const auto set = [&names](int code, const char* name) {
        names[code] = QString::fromLatin1(name);
    };
    // Position 0 has a name so that naming it is caught as the error it is.
    set(0x00, "None");
    set(0x01, "LButton");
    set(0x02, "RButton");
    set(0x03, "Cancel");
    set(0x04, "MButton");
    set(0x05, "XButton1");
    set(0x06, "XButton2");
    set(0x08, "Backspace");
    set(0x09, "Tab");
    set(0x0C, "Clear");
    set(0x0D, "Enter");
    set(0x10, "Shift");
    set(0x11, "Ctrl");
    set(0x12, "Alt");
    set(0x13, "Pause");
    set(0x14, "CapsLock");
    set(0x1B, "Esc");
    set(0x20, "Space");
    set(0x21, "PageUp");
    set(0x22, "PageDown");
    set(0x23, "End");
    set(0x24, "Home");
    set(0x25, "Left");
    set(0x26, "Up");
    set(0x27, "Right");
    set(0x28, "Down");
    set(0x29, "Select");
    set(0x2A, "Print");
    set(0x2B, "Execute");
    set(0x2C, "PrintScreen");
    set(0x2D, "Insert");
    set(0x2E, "Delete");
    set(0x2F, "Help");
    for (int d = 0; d <= 9; ++d) names[0x30 + d] = QString::number(d);
    for (int l = 0; l < 26; ++l) names[0x41 + l] = QChar(u'A' + l);
    set(0x5B, "LWin");
    set(0x5C, "RWin");
    set(0x5D, "Apps");
    set(0x5F, "Sleep");
    for (int d = 0; d <= 9; ++d) names[0x60 + d] = QStringLiteral("Num%1").arg(d);
    set(0x6A, "Num*");
    set(0x6B, "Num+");
    set(0x6C, "NumSeparator");
    set(0x6D, "Num-");
    set(0x6E, "Num.");
    set(0x6F, "Num/");
    for (int f = 1; f <= 24; ++f) names[0x6F + f] = QStringLiteral("F%1").arg(f);
    set(0x90, "NumLock");
    set(0x91, "ScrollLock");
    set(0xA0, "LShift");
    set(0xA1, "RShift");
    set(0xA2, "LCtrl");
    set(0xA3, "RCtrl");
    set(0xA4, "LAlt");
    set(0xA5, "RAlt");
    set(0xA6, "BrowserBack");
    set(0xA7, "BrowserForward");
    set(0xA8, "BrowserRefresh");
    set(0xA9, "BrowserStop");
    set(0xAA, "BrowserSearch");
    set(0xAB, "BrowserFavorites");
    set(0xAC, "BrowserHome");
    set(0xAD, "VolumeMute");
    set(0xAE, "VolumeDown");
    set(0xAF, "VolumeUp");
    set(0xB0, "MediaNext");
    set(0xB1, "MediaPrev");
    set(0xB2, "MediaStop");
    set(0xB3, "MediaPlayPause");
    set(0xB4, "LaunchMail");
    set(0xB5, "LaunchMedia");
    set(0xB6, "LaunchApp1");
    set(0xB7, "LaunchApp2");
    set(0xBA, ";");
    set(0xBB, "=");
    set(0xBC, ",");
    set(0xBD, "-");
    set(0xBE, ".");
    set(0xBF, "/");
    set(0xC0, "`");
    set(0xDB, "[");
    set(0xDC, "\\");
    set(0xDD, "]");
    set(0xDE, "'");
    set(0xFA, "Play");
    set(0xFB, "Zoom");
    return names;
}

std::optional<MenuItemDefinition> ParseItem(const QStringList& lines, qsizetype first) {
    const auto line = [&](int n) -> const QString& { return lines[first + n - 1]; };
    MenuItemDefinition item;

    const auto level = StrictInteger(line(1));
    if (!level || *level < 0 || *level > 1000000) return std::nullopt;
    item.level = static_cast<int>(*level);

    const auto separator = Flag(line(9));
    const auto checked = Flag(line(10));
    const auto disabled = Flag(line(11));
    const auto image = StrictInteger(line(12));
    if (!separator || !checked || !disabled || !image || *image < -1 || *image > 0x7fffffff)
        return std::nullopt;
    item.separator = *separator;
    item.checked = *checked;
    item.disabled = *disabled;
    item.image = static_cast<int>(*image);
    item.caption = line(2);
    item.name = line(3);
    item.extra_text = line(5);
    // A separator needs nothing of lines 2 to 8; whatever they hold is kept
    // as text but not checked.
    if (item.separator) return item;

    if (item.caption.isEmpty()) return std::nullopt;
    const auto command = StrictInteger(line(4));
    if (!command || *command <= 0 || *command > 65535) return std::nullopt;
    item.command = static_cast<int>(*command);

    const auto ctrl = Flag(line(7));
    const auto shift = Flag(line(8));
    if (!ctrl || !shift) return std::nullopt;
    if (!line(6).isEmpty()) {
        item.shortcut_key = VirtualKeyFromName(line(6));
        if (item.shortcut_key == 0) return std::nullopt;
        item.shortcut_ctrl = *ctrl;
        item.shortcut_shift = *shift;
    }
    return item;
}

void AddItem(QMenu* menu, const MenuItemDefinition& item, QMenu* sub_menu) {
    if (item.separator) {
        menu->addSeparator();
        return;
    }
    QAction* action = sub_menu ? menu->addMenu(sub_menu) : menu->addAction(item.caption);
    action->setText(item.caption);
    action->setData(item.command);
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    if (item.disabled) action->setEnabled(false);
    const int key = QtKeyFromVirtualKey(item.shortcut_key);
    if (key) {
        int combination = key;
        if (item.shortcut_ctrl) combination |= static_cast<int>(Qt::ControlModifier);
        if (item.shortcut_shift) combination |= static_cast<int>(Qt::ShiftModifier);
        action->setShortcut(QKeySequence(QKeyCombination::fromCombined(combination)));
    }
}

// Qt tells the number pad's keys apart by a modifier.
int Keypad(Qt::Key key) { return static_cast<int>(key) | static_cast<int>(Qt::KeypadModifier); }

}  // namespace

const std::array<QString, 256>& KeyNameTable() {
    static const std::array<QString, 256> names = MakeKeyNames();
    return names;
}

int VirtualKeyFromName(const QString& name) {
    if (name.isEmpty()) return 0;
    const std::array<QString, 256>& names = KeyNameTable();
    for (int code = 0; code < 256; ++code) {
        if (!names[code].isEmpty() && names[code].compare(name, Qt::CaseInsensitive) == 0)
            return code;
    }
    return 0;
}

int QtKeyFromVirtualKey(int vk) {
    if (vk >= 0x30 && vk <= 0x39) return Qt::Key_0 + (vk - 0x30);
    if (vk >= 0x41 && vk <= 0x5A) return Qt::Key_A + (vk - 0x41);
    if (vk >= 0x60 && vk <= 0x69) return Keypad(static_cast<Qt::Key>(Qt::Key_0 + (vk - 0x60)));
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    static const std::map<int, int> keys{
        {0x03, static_cast<int>(Qt::Key_Cancel)},
        {0x08, static_cast<int>(Qt::Key_Backspace)},
        {0x09, static_cast<int>(Qt::Key_Tab)},
        {0x0C, static_cast<int>(Qt::Key_Clear)},
        {0x0D, static_cast<int>(Qt::Key_Return)},
        {0x10, static_cast<int>(Qt::Key_Shift)},
        {0xA0, static_cast<int>(Qt::Key_Shift)},
        {0xA1, static_cast<int>(Qt::Key_Shift)},
        {0x11, static_cast<int>(Qt::Key_Control)},
        {0xA2, static_cast<int>(Qt::Key_Control)},
        {0xA3, static_cast<int>(Qt::Key_Control)},
        {0x12, static_cast<int>(Qt::Key_Alt)},
        {0xA4, static_cast<int>(Qt::Key_Alt)},
        {0xA5, static_cast<int>(Qt::Key_Alt)},
        {0x13, static_cast<int>(Qt::Key_Pause)},
        {0x14, static_cast<int>(Qt::Key_CapsLock)},
        {0x1B, static_cast<int>(Qt::Key_Escape)},
        {0x20, static_cast<int>(Qt::Key_Space)},
        {0x21, static_cast<int>(Qt::Key_PageUp)},
        {0x22, static_cast<int>(Qt::Key_PageDown)},
        {0x23, static_cast<int>(Qt::Key_End)},
        {0x24, static_cast<int>(Qt::Key_Home)},
        {0x25, static_cast<int>(Qt::Key_Left)},
        {0x26, static_cast<int>(Qt::Key_Up)},
        {0x27, static_cast<int>(Qt::Key_Right)},
        {0x28, static_cast<int>(Qt::Key_Down)},
        {0x29, static_cast<int>(Qt::Key_Select)},
        {0x2A, static_cast<int>(Qt::Key_Printer)},
        {0x2B, static_cast<int>(Qt::Key_Execute)},
        {0x2C, static_cast<int>(Qt::Key_Print)},
        {0x2D, static_cast<int>(Qt::Key_Insert)},
        {0x2E, static_cast<int>(Qt::Key_Delete)},
        {0x2F, static_cast<int>(Qt::Key_Help)},
        {0x5B, static_cast<int>(Qt::Key_Super_L)},
        {0x5C, static_cast<int>(Qt::Key_Super_R)},
        {0x5D, static_cast<int>(Qt::Key_Menu)},
        {0x5F, static_cast<int>(Qt::Key_Sleep)},
        {0x6A, Keypad(Qt::Key_Asterisk)},
        {0x6B, Keypad(Qt::Key_Plus)},
        {0x6C, Keypad(Qt::Key_Comma)},
        {0x6D, Keypad(Qt::Key_Minus)},
        {0x6E, Keypad(Qt::Key_Period)},
        {0x6F, Keypad(Qt::Key_Slash)},
        {0x90, static_cast<int>(Qt::Key_NumLock)},
        {0x91, static_cast<int>(Qt::Key_ScrollLock)},
        {0xA6, static_cast<int>(Qt::Key_Back)},
        {0xA7, static_cast<int>(Qt::Key_Forward)},
        {0xA8, static_cast<int>(Qt::Key_Refresh)},
        {0xA9, static_cast<int>(Qt::Key_Stop)},
        {0xAA, static_cast<int>(Qt::Key_Search)},
        {0xAB, static_cast<int>(Qt::Key_Favorites)},
        {0xAC, static_cast<int>(Qt::Key_HomePage)},
        {0xAD, static_cast<int>(Qt::Key_VolumeMute)},
        {0xAE, static_cast<int>(Qt::Key_VolumeDown)},
        {0xAF, static_cast<int>(Qt::Key_VolumeUp)},
        {0xB0, static_cast<int>(Qt::Key_MediaNext)},
        {0xB1, static_cast<int>(Qt::Key_MediaPrevious)},
        {0xB2, static_cast<int>(Qt::Key_MediaStop)},
        {0xB3, static_cast<int>(Qt::Key_MediaTogglePlayPause)},
        {0xB4, static_cast<int>(Qt::Key_LaunchMail)},
        {0xB5, static_cast<int>(Qt::Key_LaunchMedia)},
        {0xB6, static_cast<int>(Qt::Key_Launch0)},
        {0xB7, static_cast<int>(Qt::Key_Launch1)},
        {0xBA, static_cast<int>(Qt::Key_Semicolon)},
        {0xBB, static_cast<int>(Qt::Key_Equal)},
        {0xBC, static_cast<int>(Qt::Key_Comma)},
        {0xBD, static_cast<int>(Qt::Key_Minus)},
        {0xBE, static_cast<int>(Qt::Key_Period)},
        {0xBF, static_cast<int>(Qt::Key_Slash)},
        {0xC0, static_cast<int>(Qt::Key_QuoteLeft)},
        {0xDB, static_cast<int>(Qt::Key_BracketLeft)},
        {0xDC, static_cast<int>(Qt::Key_Backslash)},
        {0xDD, static_cast<int>(Qt::Key_BracketRight)},
        {0xDE, static_cast<int>(Qt::Key_Apostrophe)},
        {0xFA, static_cast<int>(Qt::Key_Play)},
        {0xFB, static_cast<int>(Qt::Key_Zoom)},
    };
    const auto found = keys.find(vk);
    return found == keys.end() ? 0 : found->second;
}

std::optional<QList<MenuItemDefinition>> ParseMenuDefinition(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    const auto version = StrictInteger(lines.first());
    if (!version || (*version != 1 && *version != 2)) return std::nullopt;
    lines.removeFirst();
    if (*version == 1) {
        // Version 1 items lack the image line; give each the "none" value.
        if (lines.size() % (kLinesPerItem - 1) != 0) return std::nullopt;
        QStringList widened;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            widened.push_back(lines[i]);
            if (i % (kLinesPerItem - 1) == kLinesPerItem - 2)
                widened.push_back(QStringLiteral("-1"));
        }
        lines = widened;
    }
    if (lines.size() % kLinesPerItem != 0) return std::nullopt;

    QList<MenuItemDefinition> items;
    for (qsizetype first = 0; first < lines.size(); first += kLinesPerItem) {
        std::optional<MenuItemDefinition> item = ParseItem(lines, first);
        if (!item) return std::nullopt;
        items.push_back(*item);
    }
    return items;
}

std::unique_ptr<QMenu> BuildMenu(const QList<MenuItemDefinition>& items) {
    // The parent of an item is the nearest earlier item of a lower level; a
    // separator hands that role on to its own parent. -1 = the root menu.
    const qsizetype count = items.size();
    std::vector<qsizetype> parent(static_cast<size_t>(count), -1);
    for (qsizetype i = 0; i < count; ++i) {
        qsizetype p = i - 1;
        // Walking up p's ancestors visits exactly the earlier items of a
        // lower level than p, nearest first.
        while (p >= 0 && items[p].level >= items[i].level) p = parent[p];
        while (p >= 0 && items[p].separator) p = parent[p];
        parent[i] = p;
    }
    std::vector<char> has_children(static_cast<size_t>(count), 0);
    for (qsizetype i = 0; i < count; ++i) {
        if (parent[i] >= 0) has_children[parent[i]] = 1;
    }

    auto root = std::make_unique<QMenu>();
    // The menus are created in item order, so a parent's menu exists before
    // any of its sub-items is added to it.
    std::vector<QMenu*> menu_of(static_cast<size_t>(count), nullptr);
    for (qsizetype i = 0; i < count; ++i) {
        QMenu* into = parent[i] >= 0 ? menu_of[parent[i]] : root.get();
        QMenu* sub = nullptr;
        if (has_children[i] && !items[i].separator) {
            sub = new QMenu(items[i].caption, into);
            menu_of[i] = sub;
        }
        AddItem(into, items[i], sub);
    }
    return root;
}

QPoint MenuTopLeft(MenuPlacement placement, QPoint cursor, int menu_width) {
    if (placement == MenuPlacement::TrayIcon) {
        // Right-aligned: the menu's right edge (exclusive) is at cursor - 5.
        return QPoint(cursor.x() - 5 - menu_width, cursor.y() - 5);
    }
    return QPoint(cursor.x() + 3, cursor.y() + 3);
}

int TrackMenuAtCursor(const Menu& menu, QWidget* owner, MenuPlacement placement) {
    const std::optional<QList<MenuItemDefinition>> items =
        ParseMenuDefinition(menu.definition_text());
    if (!items) return 0;
    std::unique_ptr<QMenu> built = BuildMenu(*items);
    const QList<QAction*> top = built->actions();
    if (top.isEmpty() || !top.first()->menu()) return 0;
    QMenu* popup = top.first()->menu();
    // Owned by the window: the pop-up is a child of it for Qt, so it stacks
    // with it and goes away with it.
    QPointer<QWidget> alive(owner);
    if (owner) {
        popup->setParent(owner, popup->windowFlags());
        if (placement == MenuPlacement::TrayIcon) {
            owner->raise();
            owner->activateWindow();
        }
    }
    std::unique_ptr<QMenu> owned_popup(popup);
    // Qt's pop-up menus grab the pointer and close on a click elsewhere and
    // answer either mouse button, so the null message a tray menu needs on
    // Windows to close properly, and the choice of tracking button, have no
    // counterpart here.
    const QPoint cursor = QCursor::pos();
    const QPoint at = MenuTopLeft(placement, cursor, popup->sizeHint().width());
    QPointer<QMenu> popup_alive(popup);
    QAction* chosen = popup->exec(at);
    if (!popup_alive) {
        // The owner went away while the menu was open and took it along.
        (void)owned_popup.release();
        return 0;
    }
    if (!chosen || !alive) return 0;
    return chosen->data().toInt();
}

}  // namespace framework
