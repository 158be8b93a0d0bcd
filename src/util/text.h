#pragma once
// Small text and path helpers shared by the POS window scan, the operator log
// reader, the payment window, the restart helper and the main window's saved
// position. None of them fails or throws; a missing piece gives empty text.

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

/// Removes the leading, then the trailing blanks of text, in place, and
/// returns text. A blank is a UTF-16 code unit up to U+0020 or U+3000 (the
/// ideographic space), so "\u3000 abc\r\n" becomes "abc" and a text of
/// blanks only becomes empty.
QString& TrimBoth(QString& text);

/// True when a and b differ in any UTF-16 code unit, letter case included,
/// or one is longer than the other. A null and an empty text are equal.
bool TextDiffers(const QString& a, const QString& b);

/// The text between the first occurrence of left and the next occurrence of
/// right after it, in the letter case of text. Matching folds the ASCII letters
/// only (A-Z equals a-z; "Ä" and "ä" differ). An empty left marker matches at
/// the start, an empty right marker right after the left one (so the result is
/// then empty). Empty when text is empty, when either marker is missing, or
/// when the left marker ends at the very end of text:
///   TextBetween("x(12)y", "(", ")") == "12"
///   TextBetween("Name=Li;", "NAME=", ";") == "Li"
///   TextBetween("abc(", "(", "") == ""
QString TextBetween(const QString& text, const QString& left, const QString& right);

/// Applies the pairs (search text, replacement) in order, each to the result
/// of the ones before. A pair replaces every non-overlapping occurrence of its
/// search text, left to right and case-sensitively, and never rescans a
/// replacement it has inserted: ReplaceMany("a::b", {{":", "::"}}) == "a::::b",
/// while ReplaceMany("a", {{"a", "b"}, {"b", "c"}}) == "c". A pair whose
/// search text is empty or longer than the current text is skipped; an empty
/// text gives empty text. Callers pass up to 15 pairs; more are applied alike.
QString ReplaceMany(const QString& text, std::initializer_list<std::pair<QString, QString>> pairs);

/// Appends the texts to list in order (an empty text as an empty entry) and
/// returns the list's length before the call, the index of the first text
/// appended.
qsizetype AppendTexts(QStringList& list, std::initializer_list<QString> texts);

/// The path up to and including its last separator (platform::PathSeparator),
/// after dropping one trailing separator: "/a/b/c" and "/a/b/c/" both give
/// "/a/b/"; empty when the path holds no separator.
QString FolderOfPath(const QString& path);

/// A text read as C's decimal conversion reads it: optional blanks, an
/// optional sign, then the leading decimal digits; anything else gives 0.
/// Values beyond the 32-bit range are held at its ends, as a 32-bit long
/// does. " -12px" gives -12, "+7" gives 7, "x1" and "" give 0.
int DecimalTextToInt(const QString& text);
