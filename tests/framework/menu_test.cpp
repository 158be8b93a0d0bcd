// The menu definition reader and the menu built from it.

#include "framework/menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <map>

using framework::BuildMenu;
using framework::MenuItemDefinition;
using framework::ParseMenuDefinition;

namespace {

// The 12 lines of an ordinary item "Item" with command 100, with the given
// lines (1-based) replaced.
QStringList Item(const std::map<int, QString>& changes = {}) {
    // The positions are level, caption, name, command, extra text, shortcut name, ctrl, shift,
    // separator, checked, disabled and image. As they stand they form a valid item, so a case that
    // changes one line tests that line alone.
    QStringList lines{"0", "Item", "item", "100", "", "", "0", "0", "0", "0", "0", "-1"};
    // Keys run from 1 to 12: {4, "0"} replaces the "100" at index 3. A key outside that range
    // would index past the list.
    for (const auto& [line, text] : changes) lines[line - 1] = text;
    return lines;
}

// Caption, command and the ctrl and shift flags stay empty, which shows that a separator is
// excused from them: an ordinary item with an empty caption or shift flag is refused. The check
// flag must still be valid, hence the parameter.
QStringList Separator(int level, const QString& check_flag = "0") {
    return {QString::number(level), "", "", "", "", "", "", "", "1", check_flag, "0", "-1"};
}

// Line feeds go between lines only, never after the last, so two items of version 2 make 1 + 2 *
// 12 = 25 lines. The case with a closing line feed has to append its own.
QString Text(const QString& version, const QList<QStringList>& items) {
    QStringList lines{version};
    for (const QStringList& item : items) lines += item;
    return lines.join('\n');
}

// A count of 0 means an accepted text without items, as with "2" alone. It differs from -1, where
// the reader returns no value at all.
struct ParseCase {
    const char* name;
    QString text;
    int items;  // -1: invalid
};

// One table holds accepted and refused texts, with limits tested from both sides: command 65535
// passes and 65536 fails. The item length depends on the version, so a single 12-line item under
// version 1 leaves one line over and the whole text is refused.
TEST(MenuDefinition, ValidAndInvalidTexts) {
    QStringList v1_item = Item();
    v1_item.removeLast();  // version 1 items have no image line
    const ParseCase cases[] = {
        {"two items", Text("2", {Item(), Item({{1, "1"}})}), 2},
        {"version only", "2", 0},
        {"version 1, 11 lines an item", Text("1", {v1_item, v1_item}), 2},
        {"version 1 with 12-line items", Text("1", {Item()}), -1},
        {"version 3", Text("3", {Item()}), -1},
        {"version 0", Text("0", {Item()}), -1},
        {"version with a blank", Text(" 2", {Item()}), -1},
        {"empty text", "", -1},
        {"line feed after the last line", Text("2", {Item()}) + "\n", -1},
        {"carriage returns", Text("2", {Item()}).replace("\n", "\r\n"), -1},
        {"11 lines left for an item", Text("2", {Item(), v1_item}), -1},
        {"negative level", Text("2", {Item({{1, "-1"}})}), -1},
        {"level not a number", Text("2", {Item({{1, "a"}})}), -1},
        {"empty caption", Text("2", {Item({{2, ""}})}), -1},
        {"command 0", Text("2", {Item({{4, "0"}})}), -1},
        {"command 65535", Text("2", {Item({{4, "65535"}})}), 1},
        {"command 65536", Text("2", {Item({{4, "65536"}})}), -1},
        {"command negative", Text("2", {Item({{4, "-5"}})}), -1},
        {"command with a blank", Text("2", {Item({{4, "100 "}})}), -1},
        {"empty item name", Text("2", {Item({{3, ""}})}), 1},
        {"ctrl flag 2", Text("2", {Item({{7, "2"}})}), -1},
        {"shift flag empty", Text("2", {Item({{8, ""}})}), -1},
        {"check flag 'true'", Text("2", {Item({{10, "true"}})}), -1},
        {"disabled flag empty", Text("2", {Item({{11, ""}})}), -1},
        {"separator flag 01", Text("2", {Item({{9, "01"}})}), -1},
        {"image -2", Text("2", {Item({{12, "-2"}})}), -1},
        {"image 7", Text("2", {Item({{12, "7"}})}), 1},
        {"image empty", Text("2", {Item({{12, ""}})}), -1},
        {"shortcut lower case", Text("2", {Item({{6, "f5"}})}), 1},
        {"shortcut unknown", Text("2", {Item({{6, "F25"}})}), -1},
        {"shortcut at position 0", Text("2", {Item({{6, "None"}})}), -1},
        {"separator needs no caption or command", Text("2", {Separator(0)}), 1},
        {"separator with bad check flag", Text("2", {Separator(0, "x")}), -1},
        {"one bad item spoils the rest", Text("2", {Item(), Item(), Item({{4, "x"}})}), -1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = ParseMenuDefinition(c.text);
        if (c.items < 0) {
            EXPECT_FALSE(items.has_value());
        } else {
            // A fatal check, because reading the size of an empty optional is undefined. It ends
            // the whole test, so the cases after a failing one are not run.
            ASSERT_TRUE(items.has_value());
            EXPECT_EQ(items->size(), c.items);
        }
    }
}

// Ctrl is set and shift is not, so exchanging the two would show. The shortcut is given in lower
// case and must still give the code of Delete.
TEST(MenuDefinition, ItemFieldsAreRead) {
    const auto items = ParseMenuDefinition(Text("2", {Item({{1, "3"},
                                                            {2, "打开"},
                                                            {3, "open"},
                                                            {4, "20002"},
                                                            {5, "more"},
                                                            {6, "delete"},
                                                            {7, "1"},
                                                            {8, "0"},
                                                            {10, "1"},
                                                            {11, "1"},
                                                            {12, "4"}})}));
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1);
    const MenuItemDefinition& item = items->first();
    EXPECT_EQ(item.level, 3);
    EXPECT_EQ(item.caption, "打开");
    EXPECT_EQ(item.name, "open");
    EXPECT_EQ(item.command, 20002);
    EXPECT_EQ(item.extra_text, "more");
    EXPECT_EQ(item.shortcut_key, 0x2E);
    EXPECT_TRUE(item.shortcut_ctrl);
    EXPECT_FALSE(item.shortcut_shift);
    EXPECT_FALSE(item.separator);
    EXPECT_TRUE(item.checked);
    EXPECT_TRUE(item.disabled);
    EXPECT_EQ(item.image, 4);

    QStringList v1_item = Item();
    v1_item.removeLast();
    const auto v1 = ParseMenuDefinition(Text("1", {v1_item, v1_item}));
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ(v1->at(1).image, -1);
    EXPECT_EQ(v1->at(1).command, 100);
}

// A name is looked up without regard to case, and its index in the table is the virtual key code.
// Names that are unknown, empty or followed by a blank give 0, the same result as "None", so 0
// never stands for a usable key.
TEST(MenuKeys, NamesArePositionsOfVirtualKeyCodes) {
    const struct {
        const char* name;
        int virtual_key;
        // 0 where no Qt key is expected, as for the mouse button. Num5 carries the keypad
        // modifier, which keeps it apart from the digit 5.
        int qt_key;
    } cases[] = {
        {"A", 0x41, Qt::Key_A},
        {"z", 0x5A, Qt::Key_Z},
        {"7", 0x37, Qt::Key_7},
        {"F1", 0x70, Qt::Key_F1},
        {"f24", 0x87, Qt::Key_F24},
        {"Enter", 0x0D, Qt::Key_Return},
        {"ESC", 0x1B, Qt::Key_Escape},
        {"Delete", 0x2E, Qt::Key_Delete},
        {"space", 0x20, Qt::Key_Space},
        {"Num5", 0x65, (Qt::KeypadModifier | Qt::Key_5).toCombined()},
        {";", 0xBA, Qt::Key_Semicolon},
        {"LButton", 0x01, 0},
        {"None", 0, 0},
        {"", 0, 0},
        {"F5 ", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framework::VirtualKeyFromName(c.name), c.virtual_key);
        // Rows expecting 0 have no code to convert.
        if (c.virtual_key) {
            EXPECT_EQ(framework::QtKeyFromVirtualKey(c.virtual_key), c.qt_key);
        }
    }

    // A name twice in the table would make the later code unreachable.
    QStringList seen;
    for (const QString& name : framework::KeyNameTable()) {
        if (name.isEmpty()) continue;
        // Compared without case because the lookup ignores it too: "f5" and "F5" would be the same
        // name.
        EXPECT_FALSE(seen.contains(name, Qt::CaseInsensitive)) << name.toStdString();
        seen.push_back(name);
    }
}

// An item with a higher level goes into the sub menu of the item before it, one step down however
// large the jump: E at level 3 after D at level 1 lands directly under D. A separator cannot hold
// a sub menu, so G at level 1 stays beside the separator it follows.
TEST(MenuBuild, LevelsBecomeSubMenus) {
    const auto items = ParseMenuDefinition(Text(
        "2", {
                 Item({{1, "0"}, {2, "A"}, {4, "1"}}),
                 Item({{1, "1"}, {2, "B"}, {4, "2"}, {10, "1"}}),
                 Separator(1),
                 Item({{1, "1"}, {2, "C"}, {4, "3"}, {6, "F5"}, {7, "1"}, {8, "1"}, {11, "1"}}),
                 Item({{1, "1"}, {2, "D"}, {4, "4"}}),
                 Item({{1, "3"}, {2, "E"}, {4, "5"}}),
                 Item({{1, "0"}, {2, "F"}, {4, "6"}}),
                 Separator(0),
                 Item({{1, "1"}, {2, "G"}, {4, "7"}}),
             }));
    ASSERT_TRUE(items.has_value());
    // The lists below hold plain pointers into this tree, so root has to live until the last
    // check.
    const std::unique_ptr<QMenu> root = BuildMenu(*items);

    const QList<QAction*> top = root->actions();
    ASSERT_EQ(top.size(), 4);  // A, F, the separator, and G after it
    EXPECT_EQ(top[0]->text(), "A");
    EXPECT_EQ(top[1]->text(), "F");
    EXPECT_EQ(top[1]->menu(), nullptr);
    EXPECT_TRUE(top[2]->isSeparator());
    EXPECT_EQ(top[3]->text(), "G");
    // The command number is carried in the action's data.
    EXPECT_EQ(top[3]->data().toInt(), 7);

    ASSERT_NE(top[0]->menu(), nullptr);
    const QList<QAction*> sub = top[0]->menu()->actions();
    ASSERT_EQ(sub.size(), 4);
    EXPECT_EQ(sub[0]->text(), "B");
    EXPECT_TRUE(sub[0]->isChecked());
    EXPECT_TRUE(sub[0]->isEnabled());
    EXPECT_TRUE(sub[1]->isSeparator());
    EXPECT_EQ(sub[2]->text(), "C");
    // With its check flag at 0, C must not be checkable at all, rather than just unchecked.
    EXPECT_FALSE(sub[2]->isCheckable());
    EXPECT_FALSE(sub[2]->isEnabled());
    EXPECT_EQ(sub[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
    EXPECT_EQ(sub[2]->data().toInt(), 3);
    ASSERT_NE(sub[3]->menu(), nullptr);
    ASSERT_EQ(sub[3]->menu()->actions().size(), 1);
    EXPECT_EQ(sub[3]->menu()->actions()[0]->text(), "E");
    EXPECT_EQ(sub[3]->menu()->actions()[0]->data().toInt(), 5);
}

}  // namespace

int main(int argc, char** argv) {
    // Menus need a widget application but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the variable must be set
    // before it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
