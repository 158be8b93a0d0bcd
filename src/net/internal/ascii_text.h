#pragma once
// Internal to net/: no other folder includes this header.
//
// Text helpers. Header names, the "Cookie:" and "Set-Cookie:" words and the
// scheme are matched in ASCII case only: Qt's case-insensitive search folds
// Unicode, so it would also take the Kelvin sign for a "k".

#include <QString>
#include <QStringList>
#include <QStringView>

namespace net::internal {

// A blank: a code unit up to U+0020, or U+3000.
bool IsBlank(QChar c);
QString TrimBlanks(const QString& text);
QString RemoveBlanks(const QString& text);
char16_t AsciiLower(char16_t c);
char16_t AsciiUpper(char16_t c);
QString AsciiUpper(const QString& text);

// Index of the first occurrence of `needle` in `text` at or after `from`,
// ignoring ASCII letter case; -1 when there is none.
qsizetype IndexOfAscii(const QString& text, QStringView needle, qsizetype from = 0);

// Removes every occurrence of `needle` (ASCII case-insensitive), scanning
// left to right: "CookCookie:ie:" loses its inner "Cookie:" only.
QString RemoveAllAscii(const QString& text, QStringView needle);

// Header text cut into lines at every CR and every LF, each line trimmed,
// empty lines skipped: "\r\n  a: 1 \r\r\nb:2" gives "a: 1" and "b:2".
QStringList CutLines(const QString& text);

}  // namespace net::internal
