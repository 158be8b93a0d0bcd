#include <QStringList>

#include "framework/menu.h"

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

}  // namespace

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

}  // namespace framework
