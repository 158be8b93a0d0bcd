#include "net/internal/ascii_text.h"

namespace net::internal {

bool IsBlank(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; }

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString RemoveBlanks(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!IsBlank(c)) result += c;
    return result;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

QString AsciiUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) c = QChar(AsciiUpper(c.unicode()));
    return result;
}

qsizetype IndexOfAscii(const QString& text, QStringView needle, qsizetype from) {
    const qsizetype last = text.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < needle.size() &&
               AsciiLower(text[i + k].unicode()) == AsciiLower(needle[k].unicode()))
            ++k;
        if (k == needle.size()) return i;
    }
    return -1;
}

QString RemoveAllAscii(const QString& text, QStringView needle) {
    QString result;
    qsizetype from = 0;
    for (qsizetype at; (at = IndexOfAscii(text, needle, from)) >= 0; from = at + needle.size())
        result += QStringView(text).mid(from, at - from);
    result += QStringView(text).mid(from);
    return result;
}

QStringList CutLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
        const QString line = TrimBlanks(text.mid(start, i - start));
        if (!line.isEmpty()) lines << line;
        start = i + 1;
    }
    return lines;
}

}  // namespace net::internal
