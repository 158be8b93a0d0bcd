/*
 * Checks the splitting of bytes at a separator with a table of cases: n matches give n + 1 pieces,
 * empty ones included, while an empty separator gives an empty list.
 */
#include "util/byte_split.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitBytes, PiecesBetweenMatchesAtAnyOffset) {
    // Cases with zero bytes pass an explicit length, since a QByteArray built from a plain literal
    // ends at the first zero.
    const struct {
        QByteArray bytes;
        QByteArray separator;
        QList<QByteArray> pieces;
    } cases[] = {
        {"A;B;", ";", {"A", "B", ""}},
        {";;", ";", {"", "", ""}},
        {"", ";", {""}},
        {"AB", ";", {"AB"}},
        {"AB", "AB", {"", ""}},
        {"AB", "ABC", {"AB"}},
        {"aaa", "aa", {"", "a"}},  // the scan resumes after a match
        {"a\r\nb\r\n\r\n", "\r\n", {"a", "b", "", ""}},
        // UTF-16LE "AB": the separator 00 42 sits at the odd offset 1.
        {QByteArray("A\0B\0", 4), QByteArray("\0B", 2), {"A", QByteArray("\0", 1)}},
        {QByteArray("x\0\0y", 4), QByteArray("\0", 1), {"x", "", "y"}},
        {"A;B", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rg_class_ZiJieJiCaoZuo::SplitBytes(c.bytes, c.separator), c.pieces)
            << c.bytes.toHex().toStdString() << " at " << c.separator.toHex().toStdString();
}

}  // namespace
