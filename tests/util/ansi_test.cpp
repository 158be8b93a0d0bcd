/*
 * Checks the conversion between QString and the bytes of the ANSI code page that R27_ANSI_CODEPAGE
 * selects. The fixture clears that variable before and after each test, so a setting made in one
 * does not reach the next.
 */
#include "util/ansi.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

class AnsiTest : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("R27_ANSI_CODEPAGE"); }  // the default, CP936
    void TearDown() override { ::unsetenv("R27_ANSI_CODEPAGE"); }
};

TEST_F(AnsiTest, Cp936RoundTrip) {
    const QByteArray gbk("\xD6\xD0\xCE\xC4 ABC \xB2\xE2\xCA\xD4");
    EXPECT_EQ(EncodeAnsi(u"中文 ABC 测试"_s), gbk);
    EXPECT_EQ(DecodeAnsi(gbk), u"中文 ABC 测试"_s);
    EXPECT_EQ(DecodeAnsi(QByteArray()), QString());
    EXPECT_EQ(EncodeAnsi(QString()), QByteArray());
}

// A blank cannot be a second byte in CP936, so it has to survive behind the bad lead byte.
TEST_F(AnsiTest, BadBytesCostOneCharacterEach) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"\xD6\xD0\xFF\xCE\xC4", u"中\uFFFD文"_s},
        {"\xD6 x", u"\uFFFD x"_s},  // a lead byte without its second byte
        {"ab\xD6", u"ab\uFFFD"_s},  // cut off at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeAnsi(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST_F(AnsiTest, UnrepresentableCharactersBecomeOneQuestionMarkEach) {
    // The emoji is a surrogate pair, two UTF-16 units, yet has to give one question mark.
    EXPECT_EQ(EncodeAnsi(u"a😀b\u0E01c中"_s), QByteArray("a?b?c\xD6\xD0"));
}

TEST_F(AnsiTest, CodePageSetting) {
    ::setenv("R27_ANSI_CODEPAGE", "UTF-8", 1);
    EXPECT_EQ(EncodeAnsi(u"中"_s), QByteArray("\xE4\xB8\xAD"));
    EXPECT_EQ(DecodeAnsi("\xE4\xB8\xAD"), u"中"_s);
}

}  // namespace
