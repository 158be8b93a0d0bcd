// The page bridge on its own: the answer script and the origin check.

#include "browser/page_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

namespace {

TEST(PageBridge, NativeResultLiteralEscapesWhatWouldEndIt) {
    const struct {
        QString text;
        QString script;
    } cases[] = {
        {QStringLiteral("a'b\\c"), QStringLiteral("onNativeResult('a\\'b\\\\c');")},
        {QStringLiteral("\r\n\u2028\u2029"),
         QStringLiteral("onNativeResult('\\r\\n\\u2028\\u2029');")},
        // A raw zero ends the script's text for some engines.
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("onNativeResult('\\u0000x');")},
    };
    for (const auto& c : cases) EXPECT_EQ(NativeResultScript(c.text), c.script);
}

TEST(PageBridge, OriginsOfTheWebApplication) {
    const struct {
        const char* setting;
        const char* origin;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8316", "http://127.0.0.1:8316", true},
        {"http://127.0.0.1:8316/", "http://127.0.0.1:8316", true},
        {"HTTP://Example.COM:8316", "http://example.com:8316", true},
        {"http://example.com", "http://example.com", true},
        {"http://example.com:80", "http://example.com", true},
        {"https://example.com", "https://example.com:443", true},
        {"http://127.0.0.1:8316", "http://127.0.0.1:8317", false},
        {"http://127.0.0.1:8316", "http://localhost:8316", false},
        {"http://127.0.0.1:8316", "https://127.0.0.1:8316", false},
        {"http://example.com", "http://example.com.evil.test", false},
        {"http://example.com", "http://sub.example.com", false},
        {"http://127.0.0.1:8316", "null", false},
        {"http://127.0.0.1:8316", "file://", false},
        {"http://127.0.0.1:8316", "", false},
        {"not an address", "http://not", false},
        // Spelt as the engine never spells this host: for the engine these
        // are other hosts or no origin at all ("0B1" was taken as binary 1).
        {"http://127.0.0.1:8316", "http://127.0.0B1:8316", false},
        {"http://127.0.0.1:8316", "http://127.1:8316", false},
        {"http://127.0.0.1:8316", "http://@127.0.0.1:8316", false},
        {"http://127.0.0.1:8316", "http://127.0.0.1:8316/", false},
        {"http://127.0.0.1:8316", "http://127.0.0.1:08316x", false},
        {"http://127.0.0.1:8316", "http://127.0.0.1.evil.test:8316", false},
        {"http://[::1]:8316", "http://[::1]:8316", true},
    };
    for (const auto& c : cases) {
        qputenv("R27_WEBAPP_SERVER", c.setting);
        EXPECT_EQ(IsWebAppOrigin(QString::fromLatin1(c.origin)), c.same)
            << c.setting << " vs " << c.origin;
    }
    qunsetenv("R27_WEBAPP_SERVER");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The engine keeps its profile under the data folder: temporary.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
