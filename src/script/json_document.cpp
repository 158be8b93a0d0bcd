#include "script/json_document.h"

#include <charconv>

// Every operation works through small functions compiled once per document
// and path (script::CachedFunction) and called with the texts as string
// values: the operator log reader reads three members of thousands of lines,
// and compiling a fresh script for every probe cost several times the call.
// Each function does what the corresponding one-line script would do against
// the variable, so the results are those of running the scripts.
//
// A failed step can leave an exception pending, and an engine with a pending
// exception runs nothing more; so every operation but Parse (which reports
// the exception as its error text) takes and drops what it left, and one bad
// path or one failed SetText does not make the document's later operations
// fail.

namespace {

// C's "%.15G", written without the C library so that the process's numeric
// locale (Qt sets it from the environment) cannot change the decimal point.
QString FormatNumber(double number) {
    if (number >= -0.000001 && number <= 0.000001) return QStringLiteral("0");
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    return text.toUpper();  // the exponent's "e", and "inf" / "nan", as %G writes them
}

}  // namespace

L_JSON::L_JSON() : variable_name_(QStringLiteral("da")) {
    runtime_holder_.CreateInstance(context_);
    script::RunForText(QStringLiteral("var ") + variable_name_ + QStringLiteral(" = {};"));
}

L_JSON::~L_JSON() { runtime_holder_.DisposeInstance(context_); }

QString L_JSON::PathExpression(const QString& path) const {
    if (path.isEmpty()) return variable_name_;
    if (path.startsWith(QLatin1Char('['))) return variable_name_ + path;
    return variable_name_ + QLatin1Char('.') + path;
}

void L_JSON::DropException() { (void)script::TakeExceptionText(); }

// The member's value, or undefined when a step of the path is missing (the
// access throws inside the function and is caught there), or none when the
// path is not valid script. The expression is parenthesised so that a path
// cannot end the return statement early.
JsValueHandle L_JSON::Member(const QString& path) {
    JsValueHandle getter =
        script::CachedFunction(QStringLiteral("(function(){try{return(") + PathExpression(path) +
                               QStringLiteral(")}catch(e){}})"));
    JsValueHandle value = script::CallForValue(getter);
    if (!value) DropException();
    return value;
}

bool L_JSON::Exists(const QString& path) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    switch (script::KindOf(Member(path))) {
    case script::ValueKind::None:
    case script::ValueKind::Undefined:
    case script::ValueKind::Null:
        return false;
    default:
        return true;
    }
}

int L_JSON::TypeOf(const QString& path) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    JsValueHandle value = Member(path);
    switch (script::KindOf(value)) {
    case script::ValueKind::None:
    case script::ValueKind::Undefined:
    case script::ValueKind::Null:
        return 0;
    case script::ValueKind::Boolean:
        return 1;
    case script::ValueKind::Number:
        return 2;
    case script::ValueKind::String:
        return 6;
    case script::ValueKind::Other:
        return -1;
    case script::ValueKind::Object:
        break;
    }
    // Objects by their built-in tag, so that arrays, boxed values and
    // functions are told apart the way Object.prototype.toString does.
    JsValueHandle tag_of = script::CachedFunction(
        QStringLiteral("(function(v){return Object.prototype.toString.call(v)})"));
    const QString tag = script::ValueToText(script::CallForValue(tag_of, {value}));
    DropException();
    if (tag == QLatin1String("[object String]")) return 6;
    if (tag == QLatin1String("[object Array]")) return 5;
    if (tag == QLatin1String("[object Object]")) return 4;
    if (tag == QLatin1String("[object Number]")) return 2;
    if (tag == QLatin1String("[object Boolean]")) return 1;
    return -1;
}

int L_JSON::KeyCount(const QString& path) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    JsValueHandle value = Member(path);
    const script::ValueKind kind = script::KindOf(value);
    if (kind == script::ValueKind::None || kind == script::ValueKind::Undefined ||
        kind == script::ValueKind::Null) {
        return 0;
    }
    // The own keys of a string are its indices, so their count is its
    // length; Object.keys would first build the list of them, which for a
    // string of a million characters costs a second and 150 MB.
    JsValueHandle count_keys = script::CachedFunction(
        QStringLiteral("(function(v){return typeof v==='string'?v.length:Object.keys(v).length})"));
    JsValueHandle count = script::CallForValue(count_keys, {value});
    if (!count) DropException();
    return script::ValueToInt(count);
}

double L_JSON::GetNumber(const QString& path) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    return script::ValueToDouble(Member(path));
}

bool L_JSON::Parse(const QString& text, QString& error_text) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    // The text goes in as a string value, an argument of JSON.parse: it is
    // never part of a script, whatever characters it holds.
    JsValueHandle parse = script::CachedFunction(QStringLiteral("(function(t){") + variable_name_ +
                                                 QStringLiteral("=JSON.parse(t)})"));
    script::CallForValue(parse, {script::TextToValue(text)});
    error_text = script::TakeExceptionText();
    if (!error_text.isEmpty()) return false;
    return KeyCount(QString()) > 0;
}

QString L_JSON::ToText() {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    JsValueHandle stringify =
        script::CachedFunction(QStringLiteral("(function(){return JSON.stringify(") +
                               variable_name_ + QStringLiteral(")})"));
    const QString text = script::ValueToText(script::CallForValue(stringify));
    DropException();
    return text;
}

void L_JSON::SetText(const QString& path, const QString& value) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    // The value goes in as a string value, so it is stored exactly.
    JsValueHandle assign = script::CachedFunction(QStringLiteral("(function(v){(") +
                                                  PathExpression(path) + QStringLiteral(")=v})"));
    script::CallForValue(assign, {script::TextToValue(value)});
    DropException();
}

QString L_JSON::GetText(const QString& path) {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    JsValueHandle value = Member(path);
    switch (script::KindOf(value)) {
    case script::ValueKind::None:
    case script::ValueKind::Undefined:
    case script::ValueKind::Null:
        return {};
    case script::ValueKind::Number:
        return FormatNumber(script::ValueToDouble(value));
    case script::ValueKind::Object:
        if (TypeOf(path) == 2) return FormatNumber(GetNumber(path));
        break;
    default:
        break;
    }
    const QString text = script::ValueToText(value);
    DropException();
    return text;
}

void L_JSON::Clear() {
    script::EnsureCurrent(runtime_holder_.runtime, context_);
    JsValueHandle clear = script::CachedFunction(QStringLiteral("(function(){") + variable_name_ +
                                                 QStringLiteral("={}})"));
    script::CallForValue(clear);
    DropException();
}
