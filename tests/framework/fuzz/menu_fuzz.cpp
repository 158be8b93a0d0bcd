// libFuzzer target: a menu definition text (the tray menu's) through the
// reader and the menu builder, the input taken as UTF-8.
//
// Besides crashes, the target stops when an accepted text does not give back
// what it holds: its items, written again as a version 2 text, must read as
// the same items, and the built menu tree must hold one action per item.

#include <QApplication>
#include <QMenu>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "framework/menu.h"

namespace {

using framework::MenuItemDefinition;

void Fail(const char* what) {
    std::fprintf(stderr, "menu_fuzz: %s\n", what);
    std::abort();
}

QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

QString Written(const QList<MenuItemDefinition>& items) {
    QStringList lines{QStringLiteral("2")};
    for (const MenuItemDefinition& i : items) {
        lines << QString::number(i.level) << i.caption << i.name << QString::number(i.command)
              << i.extra_text
              << (i.shortcut_key
                      ? framework::KeyNameTable()[static_cast<size_t>(i.shortcut_key & 0xFF)]
                      : QString())
              << Flag(i.shortcut_ctrl) << Flag(i.shortcut_shift) << Flag(i.separator)
              << Flag(i.checked) << Flag(i.disabled) << QString::number(i.image);
    }
    return lines.join(QLatin1Char('\n'));
}

bool Same(const MenuItemDefinition& a, const MenuItemDefinition& b) {
    return a.level == b.level && a.caption == b.caption && a.name == b.name &&
           a.command == b.command && a.extra_text == b.extra_text &&
           a.shortcut_key == b.shortcut_key && a.shortcut_ctrl == b.shortcut_ctrl &&
           a.shortcut_shift == b.shortcut_shift && a.separator == b.separator &&
           a.checked == b.checked && a.disabled == b.disabled && a.image == b.image;
}

qsizetype CountActions(const QMenu* menu) {
    qsizetype n = 0;
    for (const QAction* action : menu->actions()) {
        ++n;
        if (action->menu()) n += CountActions(action->menu());
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<MenuItemDefinition>> items = framework::ParseMenuDefinition(text);
    if (!items) return 0;
    for (const MenuItemDefinition& item : *items) {
        if (item.shortcut_key < 0 || item.shortcut_key > 255) Fail("shortcut key out of range");
    }
    const std::optional<QList<MenuItemDefinition>> again =
        framework::ParseMenuDefinition(Written(*items));
    if (!again) Fail("written items are not a valid text");
    if (again->size() != items->size()) Fail("written items read as another number");
    for (qsizetype i = 0; i < items->size(); ++i) {
        if (!Same((*items)[i], (*again)[i])) Fail("an item reads back differently");
    }
    if (items->size() > 2000) return 0;  // building very long menus is only slow
    const std::unique_ptr<QMenu> menu = framework::BuildMenu(*items);
    if (CountActions(menu.get()) != items->size()) Fail("the menu tree lost or added items");
    return 0;
}
