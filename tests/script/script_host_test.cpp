/*
 * Runs the script functions against real engine instances. Runs, calls and conversions act on
 * whichever context is current, which Instance sets by being created or by Use. An exception stays
 * pending in that context and blocks further runs until TakeExceptionText collects it, so the
 * tests take it after a failing step before trying the next. Disposing an instance leaves no
 * context current, and with none the functions give empty results.
 */
#include "script/script_host.h"

#include <gtest/gtest.h>

#include "print_qstring.h"

namespace {

// One engine instance, created and disposed the way a document does it.
struct Instance {
    Instance() { holder.CreateInstance(context); }
    ~Instance() { holder.DisposeInstance(context); }
    // Needed once another instance has been created or disposed, as either changes the current
    // context.
    void Use() { script::EnsureCurrent(holder.runtime, context); }

    L_JavaScript holder;
    // Stays null when the engine refuses the instance, since the initialiser runs before the
    // constructor body.
    JsContextHandle context = nullptr;
};

TEST(ScriptHost, RunFormsGiveCompletionValueOrEmptyResult) {
    // A declaration such as var x = 1; has no completion value and reads as undefined; the null in
    // the array joins as empty text, which leaves the trailing comma.
    struct {
        const char* script;
        bool success;
        const char* text;
    } cases[] = {
        {"var x = 1;", true, "undefined"},
        {"y = 5", true, "5"},
        {"'a' + 'b'", true, "ab"},
        {"[1, [2, 3], null]", true, "1,2,3,"},
        {"'before\\u0000after'", true, "before"},
        {"'中文'", true, "中文"},
        {"throw new Error('x')", false, ""},
        {"throw 'just a string'", false, ""},
        {"1 +", false, ""},
    };
    for (const auto& c : cases) {
        Instance instance;
        const QString script = QString::fromUtf8(c.script);
        EXPECT_EQ(script::RunForSuccess(script), c.success) << c.script;
        // Without this, the pending exception would make the next form fail whatever the script,
        // and the row would prove nothing about that form.
        script::TakeExceptionText();
        EXPECT_EQ(script::RunForText(script), QString::fromUtf8(c.text)) << c.script;
        script::TakeExceptionText();
        JsValueHandle value = script::RunForValue(script);
        EXPECT_EQ(value != nullptr, c.success) << c.script;
        EXPECT_EQ(script::ValueToText(value), QString::fromUtf8(c.text)) << c.script;
    }
}

TEST(ScriptHost, ExceptionTextOfEveryKindOfThrow) {
    struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"throw new TypeError('bad value')", "TypeError: bad value"},
        {"throw 'plain text'", "plain text"},
        {"throw {toString() { return 'custom'; }}", "custom"},
        {"throw undefined", "undefined"},
        {"null.x", "TypeError: null is not an object (evaluating 'null.x')"},
        // A thrown value with no string form.
        {"throw Symbol('s')", "读取错误文本失败"},
        {"throw {toString() { throw new Error('inner'); }}", "读取错误文本失败"},
        {"throw Object.create(null)", "读取错误文本失败"},
    };
    for (const auto& c : cases) {
        Instance instance;
        EXPECT_FALSE(script::RunForSuccess(QString::fromUtf8(c.script))) << c.script;
        EXPECT_EQ(script::TakeExceptionText(), QString::fromUtf8(c.message)) << c.script;
        // The first call has removed the exception, so the second finds nothing.
        EXPECT_EQ(script::TakeExceptionText(), QString()) << c.script;
        // The context must run scripts again even when turning the thrown value into text has
        // itself thrown.
        EXPECT_EQ(script::RunForText(QStringLiteral("1 + 1")), QStringLiteral("2")) << c.script;
    }

    Instance instance;
    script::RunForSuccess(QStringLiteral("function ("));
    EXPECT_TRUE(script::TakeExceptionText().startsWith(QStringLiteral("SyntaxError: ")));
}

TEST(ScriptHost, PendingExceptionBlocksRunsUntilTaken) {
    Instance instance;
    script::RunForText(QStringLiteral("var kept = 'yes';"));
    EXPECT_EQ(script::TakeExceptionText(), QString());  // nothing pending: nothing changes
    EXPECT_EQ(script::RunForText(QStringLiteral("kept")), QStringLiteral("yes"));

    EXPECT_FALSE(script::RunForSuccess(QStringLiteral("throw new RangeError('first')")));
    // The assignment must not run at all, not just report failure: kept is still yes once the
    // exception has been taken.
    EXPECT_FALSE(script::RunForSuccess(QStringLiteral("kept = 'changed'")));
    EXPECT_EQ(script::RunForText(QStringLiteral("kept")), QString());
    EXPECT_EQ(script::RunForValue(QStringLiteral("kept")), nullptr);
    EXPECT_EQ(script::TakeExceptionText(), QStringLiteral("RangeError: first"));

    EXPECT_EQ(script::RunForText(QStringLiteral("kept")), QStringLiteral("yes"));
}

TEST(ScriptHost, ThrowingConversionLeavesItsExceptionPending) {
    Instance instance;
    // The outer parentheses make the braces an object literal; without them a script would start
    // with a block.
    JsValueHandle value =
        script::RunForValue(QStringLiteral("({toString() { throw new Error('no text'); }})"));
    ASSERT_NE(value, nullptr);
    // Conversion calls the script's toString, so it can fail on a value that was obtained without
    // error.
    EXPECT_EQ(script::ValueToText(value), QString());
    EXPECT_EQ(script::TakeExceptionText(), QStringLiteral("Error: no text"));
    EXPECT_EQ(script::ValueToText(nullptr), QString());
}

TEST(ScriptHost, TextEntersAsDataAndCallsBehaveLikeRuns) {
    Instance instance;
    // Spliced into a script, this text would close the string and assign hit; passed as a value it
    // must arrive as plain characters, including the lone surrogate and the line separator.
    const QString text = QStringLiteral("');globalThis.hit=1;('") + QChar(0xD800) + QChar(0x2028);
    JsValueHandle length = script::CallForValue(
        script::CachedFunction(QStringLiteral("(function(t){return t.length})")),
        {script::TextToValue(text)});
    EXPECT_EQ(script::ValueToInt(length), text.size());
    EXPECT_EQ(script::RunForText(QStringLiteral("typeof hit")), QStringLiteral("undefined"));

    JsValueHandle thrower =
        script::CachedFunction(QStringLiteral("(function(){throw new Error('called')})"));
    // The same source gives the same handle, so the cache goes by the text.
    EXPECT_EQ(script::CachedFunction(QStringLiteral("(function(){throw new Error('called')})")),
              thrower);
    EXPECT_EQ(script::CallForValue(thrower), nullptr);
    EXPECT_EQ(script::RunForValue(QStringLiteral("1")), nullptr);
    EXPECT_EQ(script::TakeExceptionText(), QStringLiteral("Error: called"));

    EXPECT_EQ(script::CachedFunction(QStringLiteral("(function({)")), nullptr);
    EXPECT_TRUE(script::TakeExceptionText().startsWith(QStringLiteral("SyntaxError")));
    EXPECT_EQ(script::CachedFunction(QStringLiteral("42")), nullptr);  // not a function
}

TEST(ScriptHost, ConversionsDoNotCoerce) {
    Instance instance;
    EXPECT_TRUE(script::ValueToBool(script::RunForValue(QStringLiteral("true"))));
    EXPECT_FALSE(script::ValueToBool(script::RunForValue(QStringLiteral("1"))));
    EXPECT_EQ(script::ValueToInt(script::RunForValue(QStringLiteral("-7"))), -7);
    // 4294967298 is 2 to the power 32 plus 2, and the conversion keeps the low 32 bits.
    EXPECT_EQ(script::ValueToInt(script::RunForValue(QStringLiteral("4294967298"))), 2);
    EXPECT_EQ(script::ValueToInt(script::RunForValue(QStringLiteral("'7'"))), 0);
    EXPECT_DOUBLE_EQ(script::ValueToDouble(script::RunForValue(QStringLiteral("0.25"))), 0.25);
    // A Number object is not a primitive number, so it is not unwrapped.
    EXPECT_EQ(script::ValueToDouble(script::RunForValue(QStringLiteral("new Number(3)"))), 0);
    EXPECT_EQ(script::ValueToDouble(nullptr), 0);
}

TEST(ScriptHost, InstancesKeepTheirGlobalsApart) {
    Instance first;
    Instance second;
    first.Use();
    script::RunForText(QStringLiteral("var da = 'first';"));
    second.Use();
    EXPECT_EQ(script::RunForText(QStringLiteral("typeof da")), QStringLiteral("undefined"));
    script::RunForText(QStringLiteral("var da = 'second';"));
    first.Use();
    EXPECT_EQ(script::RunForText(QStringLiteral("da")), QStringLiteral("first"));
}

TEST(ScriptHost, EnsureCurrentChangesOnlyWhenTheContextDiffers) {
    Instance first;
    Instance second;
    first.Use();
    EXPECT_EQ(script::CurrentContext(), first.context);
    const auto changes = script::ContextChangeCount();
    first.Use();
    EXPECT_EQ(script::ContextChangeCount(), changes);

    second.Use();
    EXPECT_EQ(script::CurrentContext(), second.context);
    // The test asks for a rise, not for exactly one, so a switch may count as more than one
    // change.
    EXPECT_GT(script::ContextChangeCount(), changes);
    EXPECT_EQ(script::RunForText(QStringLiteral("'second'")), QStringLiteral("second"));
}

TEST(ScriptHost, SourceCounterCountsRunsAndAnyDisposeResetsIt) {
    Instance kept;
    {
        Instance other;
        kept.Use();
        script::RunForText(QStringLiteral("var survivor = 'still here';"));
        const std::uint32_t before = script::SourceCounter();
        script::RunForSuccess(QStringLiteral("1"));
        script::RunForSuccess(QStringLiteral("throw 1"));
        script::TakeExceptionText();
        // The throwing run counts like the good one, while taking the exception adds nothing.
        EXPECT_EQ(script::SourceCounter(), before + 2);
    }
    // Disposing other reset the counter although the runs were made in kept, so its value is not a
    // lasting number for a script.
    EXPECT_EQ(script::SourceCounter(), 0u);
    EXPECT_EQ(script::CurrentContext(), nullptr);  // disposing leaves no context current

    kept.Use();
    EXPECT_EQ(script::RunForText(QStringLiteral("survivor")), QStringLiteral("still here"));
    // Selecting a context is not counted; the single run since the reset is.
    EXPECT_EQ(script::SourceCounter(), 1u);
}

TEST(ScriptHost, RefusedInstanceGivesEmptyResults) {
    script::SetInstanceCreationRefused(true);
    // The refusal covers just this creation; at the end its destructor still calls DisposeInstance
    // with the null context.
    Instance refused;
    script::SetInstanceCreationRefused(false);
    EXPECT_EQ(refused.holder.runtime, nullptr);
    EXPECT_EQ(refused.context, nullptr);
    EXPECT_EQ(script::CurrentContext(), nullptr);

    EXPECT_FALSE(script::RunForSuccess(QStringLiteral("1")));
    EXPECT_EQ(script::RunForText(QStringLiteral("1")), QString());
    EXPECT_EQ(script::RunForValue(QStringLiteral("1")), nullptr);
    EXPECT_EQ(script::TakeExceptionText(), QString());
    EXPECT_EQ(script::TextToValue(QStringLiteral("x")), nullptr);
    EXPECT_EQ(script::CachedFunction(QStringLiteral("(function(){})")), nullptr);

    Instance working;
    EXPECT_EQ(script::RunForText(QStringLiteral("'works'")), QStringLiteral("works"));
}

}  // namespace
