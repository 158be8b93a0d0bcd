/*
 * Runs the text helpers of util/text.h on small inputs with known results, mostly as tables whose
 * rows are looped over in one test. Each test builds its own data, so they share no state and can
 * run in any order. Results are compared as QStrings, where a null and an empty string are equal;
 * an expected QString() therefore pins the content, not nullness. The rows favour edges: empty
 * input, markers at the ends, text outside ASCII and numbers beyond the int range.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(TrimBoth, RemovesBlanksOnlyAndChangesInPlace) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"\u3000abc\r\n"_s, u"abc"_s},
        {u" \t a b \x1f"_s, u"a b"_s},
        {u"x\u0001"_s, u"x"_s},         // every code unit up to U+0020
        {u"\u3000 \r\n"_s, QString()},  // blanks only
        {QString(), QString()},
        {u"\u00a0x\u2003"_s, u"\u00a0x\u2003"_s},  // other spaces are not blanks
        {u"中 文"_s, u"中 文"_s},
    };
    for (const auto& c : cases) {
        // A copy, because the table is const and TrimBoth changes its argument.
        QString text = c.in;
        QString& returned = TrimBoth(text);
        // Comparing addresses shows that the reference handed back is the caller's own string, so
        // calls can be chained without a copy.
        EXPECT_EQ(&returned, &text);
        EXPECT_EQ(text, c.out) << c.in.toStdString();
    }
}

// The last row looks the same on screen but differs: one code unit against a letter plus a
// combining accent, so no normalisation may take place. A null and an empty string count as equal.
TEST(TextDiffers, ComparesCodeUnitsExactly) {
    const struct {
        QString a;
        QString b;
        bool differs;
    } cases[] = {
        {u"abc"_s, u"abc"_s, false},
        {u"abc"_s, u"abC"_s, true},
        {u"ab"_s, u"abc"_s, true},
        {u"abc"_s, u"ab"_s, true},
        {QString(), u""_s, false},
        {u"\u00e9"_s, u"e\u0301"_s, true},  // same letter, other code units
    };
    for (const auto& c : cases) EXPECT_EQ(TextDiffers(c.a, c.b), c.differs) << c.a.toStdString();
}

// In "((x))" the first "(" is at 0 and the next ")" at 3, so the result is "(x", with no pairing
// of brackets. The Ä and KELVIN SIGN rows would give "1" if case were folded beyond ASCII. A
// missing marker, an empty right marker and nothing between the markers all give an empty result,
// so a caller cannot tell them apart by content.
TEST(TextBetween, FirstLeftThenNextRightWithAsciiFolding) {
    const struct {
        QString text;
        QString left;
        QString right;
        QString between;
    } cases[] = {
        {u"x(12)y"_s, u"("_s, u")"_s, u"12"_s},
        {u"<id>AbC</ID>"_s, u"<ID>"_s, u"</id>"_s, u"AbC"_s},  // text's own case kept
        {u"a)b(c)d"_s, u"("_s, u")"_s, u"c"_s},                // right searched after left only
        {u"((x))"_s, u"("_s, u")"_s, u"(x"_s},
        {u"\u00c4X[1]"_s, u"\u00e4x["_s, u"]"_s, QString()},  // Ä, ä not folded
        {u"k=1;"_s, u"\u212a="_s, u";"_s, QString()},         // KELVIN SIGN is not k
        {u"abc"_s, QString(), u"c"_s, u"ab"_s},               // empty left matches at the start
        {u"abc"_s, u"a"_s, QString(), QString()},
        {u"abc("_s, u"("_s, u")"_s, QString()},  // left marker at the very end
        {u"abc("_s, u"("_s, QString(), QString()},
        {u"abc"_s, u"abc"_s, QString(), QString()},
        {u"a(b"_s, u"("_s, u")"_s, QString()},
        {u"ab)"_s, u"("_s, u")"_s, QString()},
        {u"a()"_s, u"("_s, u")"_s, QString()},
        {QString(), QString(), QString(), QString()},
        {QString(), u"("_s, u")"_s, QString()},
        {u"前😀[值]后"_s, u"😀["_s, u"]"_s, u"值"_s},
        {u"x😀y😀z"_s, u"😀"_s, u"😀"_s, u"y"_s},
        {u"a😀"_s, u"a"_s, u"😀"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.between)
            << c.text.toStdString() << " | " << c.left.toStdString() << " | "
            << c.right.toStdString();
}

TEST(ReplaceMany, PairsInOrderWithoutRescanning) {
    // Each of the two colons is doubled, giving four. Searching the inserted text again would find
    // new colons without end.
    EXPECT_EQ(ReplaceMany(u"a::b"_s, {{u":"_s, u"::"_s}}), u"a::::b"_s);
    EXPECT_EQ(ReplaceMany(u"ab:"_s, {{u":"_s, u"::"_s}}), u"ab::"_s);
    // A later pair does see the output of an earlier one: "a" becomes "b", then "c".
    EXPECT_EQ(ReplaceMany(u"a"_s, {{u"a"_s, u"b"_s}, {u"b"_s, u"c"_s}}), u"c"_s);
    EXPECT_EQ(ReplaceMany(u"aaa"_s, {{u"aa"_s, u"b"_s}}), u"ba"_s);  // non-overlapping
    EXPECT_EQ(ReplaceMany(u"Aa"_s, {{u"a"_s, u"x"_s}}), u"Ax"_s);    // case-sensitive
    EXPECT_EQ(ReplaceMany(u"abcabc"_s, {{u"abc"_s, QString()}}), QString());
    EXPECT_EQ(ReplaceMany(u"x😀y"_s, {{u"😀"_s, u"🙂"_s}}), u"x🙂y"_s);
    // Skipped pairs: empty search text, search text longer than the text.
    EXPECT_EQ(ReplaceMany(u"abc"_s, {{QString(), u"x"_s}, {u"abcd"_s, u"x"_s}}), u"abc"_s);
    EXPECT_EQ(ReplaceMany(QString(), {{QString(), u"x"_s}}), QString());
}

TEST(ReplaceMany, AllFifteenPositionalPairsApply) {
    // As callers write it: every pair given, the unused ones empty.
    EXPECT_EQ(ReplaceMany(
                  u"sleep {秒数}"_s,
                  {{u"{秒数}"_s, u"1"_s}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}),
              u"sleep 1"_s);
    // Each pair feeds the next, so "a" climbs fifteen letters to "p". A pair that was dropped or
    // applied out of order would leave the chain at an earlier letter.
    EXPECT_EQ(ReplaceMany(u"a"_s, {{u"a"_s, u"b"_s},
                                   {u"b"_s, u"c"_s},
                                   {u"c"_s, u"d"_s},
                                   {u"d"_s, u"e"_s},
                                   {u"e"_s, u"f"_s},
                                   {u"f"_s, u"g"_s},
                                   {u"g"_s, u"h"_s},
                                   {u"h"_s, u"i"_s},
                                   {u"i"_s, u"j"_s},
                                   {u"j"_s, u"k"_s},
                                   {u"k"_s, u"l"_s},
                                   {u"l"_s, u"m"_s},
                                   {u"m"_s, u"n"_s},
                                   {u"n"_s, u"o"_s},
                                   {u"o"_s, u"p"_s}}),
              u"p"_s);
}

TEST(AppendTexts, ReturnsIndexOfFirstAppended) {
    QStringList list{u"x"_s};
    // The index equals the list's size before the call, here 1. Empty texts are appended too, so
    // later indexes stay predictable.
    EXPECT_EQ(AppendTexts(list, {u"a"_s, QString(), u"b"_s}), 1);
    EXPECT_EQ(list, (QStringList{u"x"_s, u"a"_s, QString(), u"b"_s}));
    // With nothing to append, the result is still the old size, 4, which is not a valid index into
    // the list.
    EXPECT_EQ(AppendTexts(list, {}), 4);
    EXPECT_EQ(list.size(), 4);
}

// One trailing separator is dropped before the last one is sought: "/a/b/c/" is treated as
// "/a/b/c" and gives "/a/b/", while "/" becomes empty and has no folder.
TEST(FolderOfPath, UpToAndIncludingLastSeparator) {
    const struct {
        QString path;
        QString folder;
    } cases[] = {
        {u"/a/b/c"_s, u"/a/b/"_s},
        {u"/a/b/c/"_s, u"/a/b/"_s},
        {u"a//"_s, u"a/"_s},  // only one trailing separator is dropped
        {u"/a"_s, u"/"_s},
        {u"/"_s, QString()},
        {u"abc"_s, QString()},
        {QString(), QString()},
        {u"C:\\Windows\\system32\\cmd.exe"_s, QString()},  // "\" is no separator here
        {u"/我的 程序/r27"_s, u"/我的 程序/"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path.toStdString();
}

}  // namespace

// Leading blanks and one sign are accepted, then digits up to the first other character, so "1e3"
// gives 1 and "- 5" gives 0. Values out of range stop at the nearest limit instead of wrapping:
// 2147483648 is one too many and gives INT_MAX.
TEST(DecimalText, ReadAsCReadsIt) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"1830", 1830},
        {" \t-12px", -12},
        {"+7", 7},
        {"x1", 0},
        {"- 5", 0},
        {"0012", 12},
        {"1e3", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"\xEF\xBC\x91\xEF\xBC\x92", 0},  // full-width digits are not decimal digits
    };
    for (const auto& c : cases) {
        // Names the failing row, since the values alone would not tell apart the several rows that
        // expect 0.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecimalTextToInt(QString::fromUtf8(c.text)), c.value);
    }
}
