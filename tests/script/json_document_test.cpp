/*
 * Checks L_JSON from its callers' side: what Parse returns and reports, what the path methods
 * read, and which text ToText writes back. Tables start each row from a new document or reuse one
 * whose value an accepted Parse replaces. The value lives in the script variable da, and the
 * document's context stays current after an operation, so a test can run a script right afterwards
 * to look for leftovers. A refused text leaves an error text and the former value; a failed path
 * gives an empty result and must not disturb later calls.
 */
#include "script/json_document.h"

#include <gtest/gtest.h>

#include "print_qstring.h"
#include "script/script_host.h"

namespace {

// The length is taken from the terminating zero, so a table row cannot hold U+0000; the test for
// that character joins its text from QStringLiteral pieces and QChar(0).
QString U(const char* text) { return QString::fromUtf8(text); }

// The document's behaviour as the program's callers see it, one situation a row.
// A null pointer in a column means "this step is not taken".
TEST(JsonDocument, EdgeCases) {
    struct Case {
        const char* name;
        const char* prior;     // parsed first, to have a value that must survive
        const char* parse;     // the text under test
        bool parsed;           // expected result of parsing `parse`
        bool error;            // whether an error text is expected
        const char* set_path;  // SetText(set_path, set_value)
        const char* set_value;
        bool clear;            // Clear() last
        const char* get_path;  // GetText(get_path) ...
        const char* get_text;  // ... gives this
        const char* to_text;   // ToText() gives this
    };
    // The parsed and error columns are separate because Parse has three outcomes: true, false with
    // an error for refused text, and false without one for a value that has no keys, such as {}.
    // The last is still stored.
    const Case cases[] = {
        {"new document", nullptr, nullptr, false, false, nullptr, nullptr, false, "storeCode", "",
         "{}"},
        {"empty object parses but has no key", nullptr, "{}", false, false, nullptr, nullptr, false,
         nullptr, nullptr, "{}"},
        {"top-level array, bracket path", nullptr, "[1,2]", true, false, nullptr, nullptr, false,
         "[1]", "2", "[1,2]"},
        {"not JSON keeps the previous value", "{\"a\":1}", "{\"a\":", false, true, nullptr, nullptr,
         false, "a", "1", "{\"a\":1}"},
        {"number 12", nullptr, "{\"n\":12}", true, false, nullptr, nullptr, false, "n", "12",
         nullptr},
        {"number 0.5", nullptr, "{\"n\":0.5}", true, false, nullptr, nullptr, false, "n", "0.5",
         nullptr},
        {"number 0.0000005 is zero", nullptr, "{\"n\":0.0000005}", true, false, nullptr, nullptr,
         false, "n", "0", nullptr},
        {"number -3", nullptr, "{\"n\":-3}", true, false, nullptr, nullptr, false, "n", "-3",
         nullptr},
        {"number 1e20", nullptr, "{\"n\":1e20}", true, false, nullptr, nullptr, false, "n", "1E+20",
         nullptr},
        {"true", nullptr, "{\"b\":true}", true, false, nullptr, nullptr, false, "b", "true",
         nullptr},
        {"object", nullptr, "{\"o\":{\"x\":1}}", true, false, nullptr, nullptr, false, "o",
         "[object Object]", nullptr},
        {"array of strings", nullptr, "{\"a\":[\"a\",\"b\"]}", true, false, nullptr, nullptr, false,
         "a", "a,b", nullptr},
        {"null", nullptr, "{\"z\":null}", true, false, nullptr, nullptr, false, "z", "", nullptr},
        {"empty string", nullptr, "{\"s\":\"\"}", true, false, nullptr, nullptr, false, "s", "",
         nullptr},
        {"params[0]", nullptr, "{\"params\":[\"x\"]}", true, false, nullptr, nullptr, false,
         "params[0]", "x", nullptr},
        {"params[1] is missing", nullptr, "{\"params\":[\"x\"]}", true, false, nullptr, nullptr,
         false, "params[1]", "", nullptr},
        {"value with quote, apostrophe, backslash, line break", nullptr, nullptr, false, false,
         "storeName", "a\"b'c\\d\ne", false, "storeName", "a\"b'c\\d\ne",
         "{\"storeName\":\"a\\\"b'c\\\\d\\ne\"}"},
        {"missing intermediate member", nullptr, nullptr, false, false, "a.b", "x", false, "a", "",
         "{}"},
        {"set a member", nullptr, nullptr, false, false, "a", "x", false, "a", "x",
         "{\"a\":\"x\"}"},
        {"clear", nullptr, "{\"a\":1}", true, false, nullptr, nullptr, true, "a", "", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        L_JSON document;
        // A marker that Parse has to overwrite even on success, when the error must end up empty.
        QString error = QStringLiteral("stale");
        if (c.prior) {
            ASSERT_TRUE(document.Parse(U(c.prior), error));
        }
        if (c.parse) {
            error = QStringLiteral("stale");
            EXPECT_EQ(document.Parse(U(c.parse), error), c.parsed);
            EXPECT_EQ(!error.isEmpty(), c.error) << error.toStdString();
            // A non-empty error alone would also be met by the untouched marker; this tells a new
            // message from the old one.
            EXPECT_NE(error, QStringLiteral("stale"));
        }
        if (c.set_path) document.SetText(U(c.set_path), U(c.set_value));
        if (c.clear) document.Clear();
        if (c.get_path) {
            EXPECT_EQ(document.GetText(U(c.get_path)), U(c.get_text));
        }
        if (c.to_text) {
            EXPECT_EQ(document.ToText(), U(c.to_text));
        }
    }
}

// Text of a number has at most 15 significant digits and a capital E. The 16 digits of
// 1234567890123456 round to 1.23456789012346E+15, while 15 digits stay plain; exponents also start
// below 0.0001, so 1e-5 gives 1E-05. Magnitudes up to 0.000001 become 0, and values beyond the
// range of a double read as INF.
TEST(JsonDocument, NumbersAsPercentFifteenG) {
    struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"100", "100"},
        {"0.1", "0.1"},
        {"1234567.5", "1234567.5"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456", "1.23456789012346E+15"},
        {"1e15", "1E+15"},
        {"1e-5", "1E-05"},
        {"0.0001", "0.0001"},
        {"-2.5e300", "-2.5E+300"},
        {"0.000001", "0"},  // both bounds belong to zero
        {"-0.000001", "0"},
        {"0.0000011", "1.1E-06"},
        {"-0", "0"},
        {"1e400", "INF"},
        {"-1e400", "-INF"},
    };
    L_JSON document;
    QString error;
    for (const auto& c : cases) {
        // The number is placed in an object with one key: a bare number has no keys, and Parse
        // would give false for it.
        ASSERT_TRUE(document.Parse(QStringLiteral("{\"n\":%1}").arg(U(c.json)), error)) << c.json;
        EXPECT_EQ(document.GetText(QStringLiteral("n")), U(c.text)) << c.json;
    }
}

// In these rows type 0 stands for a missing or null value, 1 for a boolean, 2 for a number, 4 for
// an object, 5 for an array, 6 for a string and -1 for a function. The constructor row shows that
// a path also reaches inherited members, not just those in the text.
TEST(JsonDocument, ProbesOfPathsAndTypes) {
    L_JSON document;
    QString error;
    ASSERT_TRUE(document.Parse(U(R"({"b":false,"n":0,"o":{"k":1,"l":2},"a":[{"name":"first"}],)"
                                 R"("s":"","z":null,"动作":"销售","a b":"spaced"})"),
                               error));
    // The keys column counts a string's characters too, so first gives 5. The array a shows as
    // [object Object] because joining its single element yields that element's text.
    struct {
        const char* path;
        bool exists;
        int type;
        int keys;
        const char* text;
    } cases[] = {
        {"", true, 4, 8, "[object Object]"},
        {"b", true, 1, 0, "false"},
        {"n", true, 2, 0, "0"},
        {"o", true, 4, 2, "[object Object]"},
        {"o.k", true, 2, 0, "1"},
        {"a", true, 5, 1, "[object Object]"},
        {"a[0].name", true, 6, 5, "first"},
        {"s", true, 6, 0, ""},
        {"z", false, 0, 0, ""},
        {"missing", false, 0, 0, ""},
        {"missing.deeper", false, 0, 0, ""},
        {"a[5].name", false, 0, 0, ""},
        {"动作", true, 6, 2, "销售"},
        {"[\"a b\"]", true, 6, 6, "spaced"},
        {"constructor", true, -1, 0, "function Object() {\n    [native code]\n}"},
        {"not a path", false, 0, 0, ""},
        {"o.k)", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(document.Exists(U(c.path)), c.exists);
        EXPECT_EQ(document.TypeOf(U(c.path)), c.type);
        EXPECT_EQ(document.KeyCount(U(c.path)), c.keys);
        EXPECT_EQ(document.GetText(U(c.path)), U(c.text));
    }
    // GetNumber gives 0 for an empty string and for a missing member, just as it would for a
    // stored 0; Exists is what tells these apart, being false for missing and true for n.
    EXPECT_DOUBLE_EQ(document.GetNumber(QStringLiteral("o.l")), 2);
    EXPECT_EQ(document.GetNumber(QStringLiteral("s")), 0);
    EXPECT_EQ(document.GetNumber(QStringLiteral("missing")), 0);

    // An empty path names the variable itself; a path that starts with a bracket is joined
    // directly and another one with a dot.
    EXPECT_EQ(document.PathExpression(QString()), QStringLiteral("da"));
    EXPECT_EQ(document.PathExpression(QStringLiteral("[0].x")), QStringLiteral("da[0].x"));
    EXPECT_EQ(document.PathExpression(QStringLiteral("a.b")), QStringLiteral("da.a.b"));
}

// Parse gives true when the text is accepted and its value has at least one key. So [] and 5 give
// false, yet ToText shows that they were stored; a refused text leaves the {} of a new document.
TEST(JsonDocument, ParseResultRuleAndErrorText) {
    struct {
        const char* text;
        bool parsed;
        bool error;
        const char* to_text;  // the value afterwards
    } cases[] = {
        {"{\"a\":1}", true, false, "{\"a\":1}"},
        {" \r\n{ \"a\" : [ 1 , 2 ] }\t", true, false, "{\"a\":[1,2]}"},
        {"[]", false, false, "[]"},
        {"5", false, false, "5"},
        {"null", false, false, "null"},
        {"\"ab\"", true, false, "\"ab\""},  // a string has its indices as keys
        {"\"\"", false, false, "\"\""},
        {"", false, true, "{}"},
        {"{'a':1}", false, true, "{}"},
        {"{\"a\":1,}", false, true, "{}"},
        {"{\"a\":1} x", false, true, "{}"},
        {"NaN", false, true, "{}"},
        {"1);globalThis.x=1;(", false, true, "{}"},
        {"\"\\ud800\"", true, false, "\"\\ud800\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        L_JSON document;
        QString error = QStringLiteral("stale");
        EXPECT_EQ(document.Parse(U(c.text), error), c.parsed);
        EXPECT_EQ(!error.isEmpty(), c.error);
        EXPECT_NE(error, QStringLiteral("stale"));
        if (c.error) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("SyntaxError: "))) << error.toStdString();
        }
        EXPECT_EQ(document.ToText(), U(c.to_text));
    }
}

// A long string counts its characters as keys, as a short one does: the
// parse succeeds and the value is the whole string.
TEST(JsonDocument, LongStringParses) {
    const QString text = QString(1000000, QChar(0x7968));  // 票
    L_JSON document;
    QString error;
    EXPECT_TRUE(document.Parse(QLatin1Char('"') + text + QLatin1Char('"'), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(document.GetText(QString()), text);
}

// Outside input of every shape: a clear result, no script run, and the
// previous value untouched when the text is refused.
TEST(JsonDocument, HostileInputIsOnlyData) {
    const QString prior = QStringLiteral("{\"kept\":\"yes\"}");
    QString bytes;
    // 37 is odd, so i * 37 + 11 modulo 256 reaches each value from 0 to 255 once, in the scattered
    // order 11, 48, 85 and so on, with U+0000 among them.
    for (int i = 0; i < 256; ++i) bytes += QChar(static_cast<char16_t>((i * 37 + 11) % 256));
    const QString open_brackets(10000, QLatin1Char('['));
    struct {
        const char* name;
        QString text;
    } refused[] = {
        {"bytes", bytes},
        {"open brackets", open_brackets},
        {"script", QStringLiteral("1);globalThis.x=1;(")},
        {"script in a string", QStringLiteral("\"\");globalThis.x=1;(\"")},
        {"unterminated after line separator", QStringLiteral("{\"a\":\"") + QChar(0x2028)},
        {"raw control character in a string", QStringLiteral("{\"a\":\"\n\"}")},
        {"ten megabytes, cut short", QStringLiteral("[\"") + QString(10 * 1024 * 1024, 'x')},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        L_JSON document;
        QString error;
        ASSERT_TRUE(document.Parse(prior, error));
        EXPECT_FALSE(document.Parse(c.text, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(document.ToText(), prior);
        // The document's context stays current after an operation.
        EXPECT_EQ(script::RunForText(QStringLiteral("typeof x")), QStringLiteral("undefined"));
        // An exception still pending here would block later scripts, so Parse must have collected
        // it while making its error text.
        EXPECT_EQ(script::TakeExceptionText(), QString());
    }
}

// Each text makes two trips: through SetText and GetText in one document, then as JSON from ToText
// into a second one. The first trip shows that text is not mistaken for script, the second that
// ToText escapes what JSON requires.
TEST(JsonDocument, UnusualTextsAreStoredExactly) {
    const QString texts[] = {
        QStringLiteral("line\u2028para\u2029end"),
        QString(QChar(0xD800)) + QStringLiteral("lone") + QChar(0xDFFF),
        QStringLiteral("</script><!--\r\n\t'\"\\u0041"),
        QStringLiteral("操作员姓名：张三"),
        QString(1024 * 1024, QChar(0x4E2D)),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        L_JSON written;
        written.SetText(QStringLiteral("v"), text);
        EXPECT_EQ(written.GetText(QStringLiteral("v")), text);
        EXPECT_EQ(written.TypeOf(QStringLiteral("v")), 6);

        L_JSON read;
        QString error;
        EXPECT_TRUE(read.Parse(written.ToText(), error)) << error.toStdString();
        EXPECT_EQ(read.GetText(QStringLiteral("v")), text);
    }

    // Reading stops at U+0000, but the stored string keeps it.
    L_JSON document;
    document.SetText(QStringLiteral("v"), QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    // The stored text has five characters, a, b, U+0000, c and d; GetText returns the first two,
    // while ToText writes the zero as an escape and keeps the rest.
    EXPECT_EQ(document.GetText(QStringLiteral("v")), QStringLiteral("ab"));
    EXPECT_EQ(document.ToText(), QStringLiteral("{\"v\":\"ab\\u0000cd\"}"));
}

// The results of the deep text are not compared; what counts is that each call returns and that
// the document then works as before.
TEST(JsonDocument, DeepNestingGivesEmptyResultsWithoutHarm) {
    L_JSON document;
    QString error;
    const int depth = 200000;
    const QString nested = QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
    document.Parse(nested, error);  // accepted or refused: either is a clear answer
    document.GetText(QStringLiteral("[0]"));
    document.ToText();

    EXPECT_TRUE(document.Parse(QStringLiteral("{\"after\":\"fine\"}"), error));
    EXPECT_EQ(document.GetText(QStringLiteral("after")), QStringLiteral("fine"));
}

// A failed step must not leave the engine unable to run the next operation.
TEST(JsonDocument, FailedStepsDoNotDisableTheDocument) {
    L_JSON document;
    QString error;
    document.SetText(QStringLiteral("a.b"), QStringLiteral("x"));  // throws inside
    document.GetText(QStringLiteral("not a path"));                // does not compile
    EXPECT_EQ(document.ToText(), QStringLiteral("{}"));
    EXPECT_TRUE(document.Parse(QStringLiteral("{\"storeCode\":\"S01\"}"), error));
    EXPECT_EQ(error, QString());
    EXPECT_EQ(document.GetText(QStringLiteral("storeCode")), QStringLiteral("S01"));

    // null is accepted and stored but has no keys, hence false; ASSERT_FALSE therefore does not
    // mean that the text was refused.
    ASSERT_FALSE(document.Parse(QStringLiteral("null"), error));
    document.SetText(QStringLiteral("a"), QStringLiteral("x"));  // the value is not an object
    EXPECT_EQ(document.ToText(), QStringLiteral("null"));
    // Clear puts an empty object back, so SetText has something to set a member on again.
    document.Clear();
    document.SetText(QStringLiteral("a"), QStringLiteral("x"));
    EXPECT_EQ(document.ToText(), QStringLiteral("{\"a\":\"x\"}"));
}

// Each document has an engine instance of its own, so a call has to make its own context current
// first; reading first after second was parsed would otherwise find the wrong da.
TEST(JsonDocument, InterleavedDocumentsKeepTheirOwnValues) {
    L_JSON first;
    L_JSON second;
    QString error;
    ASSERT_TRUE(first.Parse(QStringLiteral("{\"who\":\"first\"}"), error));
    ASSERT_TRUE(second.Parse(QStringLiteral("{\"who\":\"second\"}"), error));
    EXPECT_EQ(first.GetText(QStringLiteral("who")), QStringLiteral("first"));
    EXPECT_EQ(second.GetText(QStringLiteral("who")), QStringLiteral("second"));
    {
        // Its end disposes an instance, which leaves no context current; the call on first below
        // has to select its context again.
        L_JSON short_lived;
        short_lived.SetText(QStringLiteral("who"), QStringLiteral("third"));
    }
    first.SetText(QStringLiteral("extra"), QStringLiteral("1"));
    EXPECT_EQ(first.ToText(), QStringLiteral("{\"who\":\"first\",\"extra\":\"1\"}"));
    EXPECT_EQ(second.ToText(), QStringLiteral("{\"who\":\"second\"}"));
}

// A document whose engine could not be created answers like an empty one, with false, 0 or empty
// text.
TEST(JsonDocument, DocumentWithoutEngineGivesEmptyResults) {
    script::SetInstanceCreationRefused(true);
    L_JSON document;
    // The switch goes back at once, so that documents made later in the process get an engine.
    script::SetInstanceCreationRefused(false);

    QString error = QStringLiteral("stale");
    EXPECT_FALSE(document.Parse(QStringLiteral("{\"a\":1}"), error));
    // Parse empties the error even though it gives false, so callers cannot read this case as
    // refused text.
    EXPECT_EQ(error, QString());
    EXPECT_EQ(document.ToText(), QString());
    EXPECT_EQ(document.GetText(QStringLiteral("a")), QString());
    EXPECT_FALSE(document.Exists(QString()));
    EXPECT_EQ(document.TypeOf(QString()), 0);
    EXPECT_EQ(document.KeyCount(QString()), 0);
    EXPECT_EQ(document.GetNumber(QStringLiteral("a")), 0);
    document.SetText(QStringLiteral("a"), QStringLiteral("x"));
    document.Clear();
    EXPECT_EQ(document.ToText(), QString());

    L_JSON working;
    EXPECT_EQ(working.ToText(), QStringLiteral("{}"));
}

}  // namespace
