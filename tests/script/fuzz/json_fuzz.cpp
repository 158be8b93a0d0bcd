// libFuzzer target: outside text into L_JSON::Parse, then GetText and ToText.
//
// The first input byte picks how the rest becomes text: as UTF-8 (bit 0 clear)
// or as raw UTF-16 code units (bit 0 set), which reaches lone surrogates and
// U+0000. Besides crashes, the target stops on a broken promise of the
// document: a refused text must leave the previous value as it was, an
// accepted one must write back as JSON that parses to the same text, and no
// input may leave anything in the engine but the document's variable.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "script/json_document.h"
#include "script/script_host.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "json_fuzz: %s\n", what);
    std::abort();
}

QString InputText(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 1) == 0) {
        return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    QString text;
    text.reserve(static_cast<qsizetype>(size / 2));
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One document for the whole run, as the operator log reader reuses one
    // for many lines; it is brought to the same value before every input so
    // that a failing input fails again on its own.
    static L_JSON document;
    static const QString prior = QStringLiteral("{\"kept\":[1,\"x\"]}");
    static const QString paths[] = {
        QString(),
        QStringLiteral("动作"),
        QStringLiteral("操作员代码"),
        QStringLiteral("storeCode"),
        QStringLiteral("params[0]"),
        QStringLiteral("[0]"),
        QStringLiteral("a.b.c"),
        QStringLiteral("[0][0]"),
    };

    QString error;
    document.Clear();
    if (!document.Parse(prior, error) || document.ToText() != prior) Fail("prior value not loaded");

    const QString text = InputText(data, size);
    const bool parsed = document.Parse(text, error);
    if (!error.isEmpty()) {
        if (parsed) Fail("Parse gave true with an error text");
        if (document.ToText() != prior) Fail("refused text changed the document");
    }

    for (const QString& path : paths) {
        document.GetText(path);
        document.TypeOf(path);
    }

    const QString written = document.ToText();
    if (error.isEmpty() && !written.isEmpty()) {
        QString again;
        document.Parse(written, again);
        if (!again.isEmpty()) Fail("written text does not parse");
        if (document.ToText() != written) Fail("written text parses to another value");
    }

    // Nothing but the document's variable in the engine, and no exception left.
    if (script::RunForText(QStringLiteral("Object.keys(globalThis).join()")) !=
        QStringLiteral("da")) {
        Fail("the input left something in the engine");
    }
    if (!script::TakeExceptionText().isEmpty()) Fail("an exception was left pending");
    return 0;
}
