#include "util/text.h"

#include <climits>

#include "platform/paths.h"

namespace {

bool IsBlank(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; }

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// First index at or after from where needle matches with ASCII letters
// folded; -1 when there is none. QString's own case-insensitive search folds
// all of Unicode, which would let "K" (U+212A KELVIN SIGN) match "k".
qsizetype IndexOfFoldedAscii(const QString& text, const QString& needle, qsizetype from) {
    // Negative when needle is longer than text, which skips the loop; otherwise the last start at
    // which i + k stays inside text.
    const qsizetype last = text.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < needle.size() &&
               FoldAscii(text.at(i + k).unicode()) == FoldAscii(needle.at(k).unicode()))
            ++k;
        if (k == needle.size()) return i;
    }
    return -1;
}

}  // namespace

QString& TrimBoth(QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text.at(begin))) ++begin;
    while (end > begin && IsBlank(text.at(end - 1))) --end;
    // Text without outer blanks is left alone, so no new string is built. For blanks only, begin
    // has reached the end and the length is 0.
    if (begin > 0 || end < text.size()) text = text.mid(begin, end - begin);
    return text;
}

bool TextDiffers(const QString& a, const QString& b) { return a != b; }

QString TextBetween(const QString& text, const QString& left, const QString& right) {
    if (text.isEmpty()) return QString();
    const qsizetype p = left.isEmpty() ? 0 : IndexOfFoldedAscii(text, left, 0);
    if (p < 0) return QString();
    // For "x(12)y" with "(" and ")", p is 1, s is 2 and q is 4, so two characters are taken from
    // index 2.
    const qsizetype s = p + left.size();
    if (s >= text.size()) return QString();
    const qsizetype q = right.isEmpty() ? s : IndexOfFoldedAscii(text, right, s);
    if (q < 0) return QString();
    return text.mid(s, q - s);
}

QString ReplaceMany(const QString& text, std::initializer_list<std::pair<QString, QString>> pairs) {
    if (text.isEmpty()) return QString();
    QString result = text;
    for (const auto& [search, replacement] : pairs) {
        // Tested against the current result, not the original text, since earlier pairs may have
        // made it longer or shorter.
        if (search.isEmpty() || search.size() > result.size()) continue;
        // QString::replace collects the matches left to right, resuming after
        // each one, before it inserts anything: no replacement is rescanned.
        result.replace(search, replacement, Qt::CaseSensitive);
    }
    return result;
}

qsizetype AppendTexts(QStringList& list, std::initializer_list<QString> texts) {
    const qsizetype before = list.size();
    for (const QString& text : texts) list.append(text);
    return before;
}

QString FolderOfPath(const QString& path) {
    const QChar separator = platform::PathSeparator();
    QString rest = path;
    // Only one separator is dropped. "/a/" becomes "/a" and gives "/", while "/" alone becomes
    // empty and gives empty text.
    if (rest.endsWith(separator)) rest.chop(1);
    const qsizetype cut = rest.lastIndexOf(separator);
    return cut < 0 ? QString() : rest.left(cut + 1);
}

int DecimalTextToInt(const QString& text) {
    qsizetype i = 0;
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (i < text.size() && blank(text[i].unicode())) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        // Held at 2147483648, one past INT_MAX, so that -2147483648 can still be reached after the
        // sign is applied. From there the next step is at most ten times that plus 9, far inside
        // 64 bits, however many digits follow.
        if (value > qint64(INT_MAX) + 1) value = qint64(INT_MAX) + 1;  // held, not wrapped
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
