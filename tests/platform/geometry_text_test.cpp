#include <gtest/gtest.h>

#include <limits>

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
