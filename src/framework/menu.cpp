#include "framework/menu.h"

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace framework {

namespace {

// Appends one item to menu. With a null sub_menu it adds a plain action; otherwise the sub-menu's
// own action becomes the entry, so text, data, check mark and shortcut are set the same way on
// both kinds.
void AddItem(QMenu* menu, const MenuItemDefinition& item, QMenu* sub_menu) {
    if (item.separator) {
        menu->addSeparator();
        return;
    }
    QAction* action = sub_menu ? menu->addMenu(sub_menu) : menu->addAction(item.caption);
    action->setText(item.caption);
    action->setData(item.command);
    if (item.checked) {
        // Qt shows a check only on a checkable action. Choosing the item also toggles it, but that
        // state is lost with the menu, so the next pop-up takes the mark from the definition text
        // again.
        action->setCheckable(true);
        action->setChecked(true);
    }
    if (item.disabled) action->setEnabled(false);
    const int key = QtKeyFromVirtualKey(item.shortcut_key);
    if (key) {
        // Key and modifiers occupy separate bits of one integer, so OR joins them: "F5" with Ctrl
        // is code 0x74, then Qt::Key_F5, then Qt::Key_F5 | Qt::ControlModifier. A number-pad key
        // arrives with its keypad bit set and keeps it.
        int combination = key;
        if (item.shortcut_ctrl) combination |= static_cast<int>(Qt::ControlModifier);
        if (item.shortcut_shift) combination |= static_cast<int>(Qt::ShiftModifier);
        action->setShortcut(QKeySequence(QKeyCombination::fromCombined(combination)));
    }
}

}  // namespace

// Works in three passes: find each item's parent, mark the items that have children, then create
// the menus. The middle pass is needed because an item is added either as a plain action or as a
// sub-menu, and that depends on the items after it.
std::unique_ptr<QMenu> BuildMenu(const QList<MenuItemDefinition>& items) {
    // The parent of an item is the nearest earlier item of a lower level; a
    // separator hands that role on to its own parent. -1 = the root menu.
    const qsizetype count = items.size();
    // Invariant: parent[i] is below i and never names a separator, so each walk moves backwards
    // and ends.
    std::vector<qsizetype> parent(static_cast<size_t>(count), -1);
    for (qsizetype i = 0; i < count; ++i) {
        // With levels 0, 1, 1, 0 the parents become -1, 0, 0, -1: item 2 starts at item 1, whose
        // level is not lower, and steps on to that item's parent, item 0.
        qsizetype p = i - 1;
        // Walking up p's ancestors visits exactly the earlier items of a
        // lower level than p, nearest first.
        while (p >= 0 && items[p].level >= items[i].level) p = parent[p];
        while (p >= 0 && items[p].separator) p = parent[p];
        parent[i] = p;
    }
    std::vector<char> has_children(static_cast<size_t>(count), 0);
    for (qsizetype i = 0; i < count; ++i) {
        // Separators count as children too, so an item followed only by a deeper separator becomes
        // a sub-menu.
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
            // The enclosing menu is the Qt parent, so destroying root frees the whole tree;
            // menu_of only borrows the pointers.
            sub = new QMenu(items[i].caption, into);
            menu_of[i] = sub;
        }
        AddItem(into, items[i], sub);
    }
    return root;
}

// For a cursor at (100, 200) and a width of 80, TrayIcon gives (15, 195) and Window gives (103,
// 203). The point is not clamped to the screen here.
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
    // The top-level menu itself is not shown; only the sub-menu of its first entry is. A
    // definition with nothing but level 0 items therefore ends here.
    if (top.isEmpty() || !top.first()->menu()) return 0;
    QMenu* popup = top.first()->menu();
    // Owned by the window: the pop-up is a child of it for Qt, so it stacks
    // with it and goes away with it.
    QPointer<QWidget> alive(owner);
    if (owner) {
        // setParent without flags would turn the pop-up into an embedded child widget, so its
        // window flags are passed back in. The call also takes it out of the tree that built owns.
        popup->setParent(owner, popup->windowFlags());
        if (placement == MenuPlacement::TrayIcon) {
            owner->raise();
            owner->activateWindow();
        }
    }
    // Declared after built and so destroyed before it. A deleted QObject leaves its parent's child
    // list, so the parent does not delete the pop-up again.
    std::unique_ptr<QMenu> owned_popup(popup);
    // Qt's pop-up menus grab the pointer and close on a click elsewhere and
    // answer either mouse button, so the null message a tray menu needs on
    // Windows to close properly, and the choice of tracking button, have no
    // counterpart here.
    const QPoint cursor = QCursor::pos();
    // The menu has not been shown yet, so the size hint stands in for its width.
    const QPoint at = MenuTopLeft(placement, cursor, popup->sizeHint().width());
    QPointer<QMenu> popup_alive(popup);
    // Runs a nested event loop, in which other code may destroy the owner; the guarded pointers
    // have to be checked before popup or chosen is used again.
    QAction* chosen = popup->exec(at);
    // A cleared guard means the pop-up is already deleted. owned_popup must then give up its
    // pointer, or it would delete the menu a second time.
    if (!popup_alive) {
        // The owner went away while the menu was open and took it along.
        (void)owned_popup.release();
        return 0;
    }
    if (!chosen || !alive) return 0;
    // Read while owned_popup still holds the menu, because the action is destroyed with it.
    return chosen->data().toInt();
}

}  // namespace framework
