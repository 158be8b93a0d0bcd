/*
 * Runs two text helpers over tables of cases: decimal text of 32-bit integers, and cutting a
 * string to a number of UTF-16 code units without splitting a character.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/code_units.h"
#include "util/geometry.h"

TEST(IntToText, FormatsLikePercentD) {
    const struct {
        qint32 n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-5, "-5"},
        {7, "7"},
        {100, "100"},
        {-100, "-100"},
        {std::numeric_limits<qint32>::max(), "2147483647"},
        {std::numeric_limits<qint32>::min(), "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToText(c.n), QString::fromLatin1(c.text)) << c.n;
    }
}

// With 61 letters before it, the smile takes units 62 and 63, so a limit of 62 drops it whole and
// leaves 61. After 60 letters it ends exactly at 62 and stays.
TEST(CutToCodeUnits, KeepsWholeCharacters) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two code units
    const struct {
        QString text;
        qsizetype limit;
        QString cut;
    } cases[] = {
        {QStringLiteral("提示"), 62, QStringLiteral("提示")},
        {QString(70, u'a'), 62, QString(62, u'a')},
        {QString(61, u'a') + smile, 62, QString(61, u'a')},
        {QString(61, u'a') + smile, 63, QString(61, u'a') + smile},
        {QString(60, u'a') + smile + u'b', 62, QString(60, u'a') + smile},
        {smile + smile, 1, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::CutToCodeUnits(c.text, c.limit), c.cut)
            << c.text.toStdString() << " / " << c.limit;
    }
}
