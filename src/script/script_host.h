#pragma once
// The script engine host: a thin layer over JavaScriptCore's C API.
//
// An engine instance is a pair (runtime, context): the runtime is a
// JavaScriptCore context group, the context a global context of it together
// with the state this host keeps for it (the pending exception, the cached
// helper functions). JavaScriptCore hands the context to every call
// explicitly and reports a thrown value through an out-parameter; the host
// turns that into the model its callers rely on: a per-thread current context,
// and an exception that stays pending until TakeExceptionText takes it.
//
// Nothing here throws. Every operation returns its empty result (false, empty
// text, none) when there is no current context or the engine failed.

#include <QString>
#include <cstdint>
#include <initializer_list>

// The engine's own handle types, declared the way JavaScriptCore declares
// them, so that callers need not see its headers.
using JsRuntimeHandle = const struct OpaqueJSContextGroup*;
using JsValueHandle = const struct OpaqueJSValue*;
/// A context of this host: JavaScriptCore's global context and its state.
using JsContextHandle = struct EngineContext*;

/// Base of the script module's objects. Holds nothing; objects of the script
/// module own engine resources and are never copied.
class L_Main {
public:
    L_Main() = default;
    virtual ~L_Main() = default;
    L_Main(const L_Main&) = delete;
    L_Main& operator=(const L_Main&) = delete;
};

/// The runtime holder of an engine instance. The context lives beside it in
/// the owner (the JSON document).
class L_JavaScript : public L_Main {
public:
    /// Creates an instance: the runtime goes into `runtime`, the context into
    /// `context`, and the pair is made current. Both stay null when the
    /// engine refused.
    void CreateInstance(JsContextHandle& context);

    /// Disposes the instance: its context is made current, released, the
    /// thread is left with no current context and the runtime is released.
    /// Both handles become null and the source counter goes back to 0.
    ///
    /// hand_back: the owner vouches that everything it ran in the context
    /// changed nothing but the values of global variables it declared with
    /// var (no built-in object, no lexical declaration, no property defined
    /// otherwise). The context is then kept, with those variables set to
    /// undefined and its compiled functions, and a later instance of the same
    /// thread gets it instead of a new one.
    void DisposeInstance(JsContextHandle& context, bool hand_back = false);

    /// Null when there is no instance.
    JsRuntimeHandle runtime = nullptr;
};

namespace script {

/// Source URL of every run; the engine uses it only in diagnostics.
inline constexpr char kSourceLabel[] = "r27-script";

/// Makes `context` the calling thread's current context. When it is already
/// current nothing changes; otherwise the thread is first left with no
/// context, then given this one (null included).
void EnsureCurrent(JsRuntimeHandle runtime, JsContextHandle context);

/// Runs the script in the current context; true when the run left no
/// exception pending.
bool RunForSuccess(const QString& script);

/// Text of the run's completion value ("undefined" for a script that ends in
/// a declaration); empty when the run failed.
QString RunForText(const QString& script);

/// The run's completion value; none (null) when the run failed.
JsValueHandle RunForValue(const QString& script);

/// ECMAScript ToString of the value, cut at its first U+0000; empty for none.
/// A conversion that throws leaves its exception pending and gives empty text.
QString ValueToText(JsValueHandle value);

/// Takes the pending exception: the ToString of the thrown value, one of
/// "创建错误字符失败", "读取错误指针失败", "读取错误文本失败" when a step of
/// taking it failed, or empty text when none was pending. Afterwards none is
/// pending. This is the only operation that clears an exception.
QString TakeExceptionText();

/// Kind of an engine value; None for no value.
enum class ValueKind { None, Undefined, Null, Boolean, Number, String, Object, Other };
ValueKind KindOf(JsValueHandle value);

// Conversions of engine values without coercion: a value of another kind
// (or none) gives false or 0.
bool ValueToBool(JsValueHandle value);
int ValueToInt(JsValueHandle value);
double ValueToDouble(JsValueHandle value);

/// A string value of the current context holding exactly the text's UTF-16
/// code units (lone surrogates and U+0000 included). None without a context.
JsValueHandle TextToValue(const QString& text);

/// The function that `source` (a function expression) evaluates to in the
/// current context, compiled by one run the first time and kept by the
/// context until it is disposed. None when the run failed; the exception is
/// then pending and nothing is kept.
JsValueHandle CachedFunction(const QString& source);

/// Calls `function` with `arguments`. Like a run: a thrown value becomes the
/// pending exception, and while one is pending nothing is called. The result,
/// or none.
JsValueHandle CallForValue(JsValueHandle function,
                           std::initializer_list<JsValueHandle> arguments = {});

/// The process-wide source counter: the source context of the next run.
std::uint32_t SourceCounter();

/// The calling thread's current context (null when there is none).
JsContextHandle CurrentContext();

/// How often the calling thread's current context has been set, for tests of
/// EnsureCurrent.
std::uint64_t ContextChangeCount();

/// Test seam: while set, creating an instance fails as if the engine refused.
void SetInstanceCreationRefused(bool refused);

}  // namespace script
