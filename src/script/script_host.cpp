#include "script/script_host.h"

#include <JavaScriptCore/JavaScript.h>

#include <QHash>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

// JavaScriptCore's own switch for what it reports of an exception that leaves
// a call through its C API (declared in its private JSContextRefPrivate.h,
// exported by the library). Every such exception is reported to the context's
// inspector console, by default with the native call stack of the caller,
// which the engine symbolises frame by frame (dladdr over every library the
// process has loaded): in the program, with the web engine loaded, 0.2 ms for
// each failed JSON.parse. No inspector ever attaches to these contexts.
extern "C" void JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions(
    JSGlobalContextRef context, bool includes_native_call_stack);

// The host's state for one context: the pending exception (protected from the
// collector while it waits) and the helper functions compiled in the context.
struct EngineContext {
    JSGlobalContextRef global = nullptr;
    JSValueRef pending_exception = nullptr;
    QHash<QString, JSObjectRef> functions;
};

namespace {

// The documents' scripts are a few tiny functions and JSON.parse, which the
// interpreter runs as fast as compiled code would; JavaScriptCore's JIT
// compilers would otherwise tier the busiest of them up, which maps megabytes
// of compiler code and executable memory and starts compiler threads for a
// gain that cannot be measured here. Set while the process is still one
// thread, before the engine first reads its options; a value the
// environment already gives is kept.
// Likewise the collector marks the documents' few objects on its own thread
// alone, without a helper thread per core, and no document runs WebAssembly,
// whose set-up in every engine instance runs code pages of its own.
const bool engine_options_set = [] {
    if (!qEnvironmentVariableIsSet("JSC_useJIT")) qputenv("JSC_useJIT", "false");
    if (!qEnvironmentVariableIsSet("JSC_numberOfGCMarkers")) qputenv("JSC_numberOfGCMarkers", "1");
    if (!qEnvironmentVariableIsSet("JSC_useWasm")) qputenv("JSC_useWasm", "false");
    return true;
}();

std::atomic<std::uint32_t> source_counter{0};
std::atomic<bool> creation_refused{false};

thread_local JsContextHandle current_context = nullptr;
thread_local std::uint64_t context_changes = 0;

// Creating a context group costs a whole virtual machine (about 0.5 ms, and
// as much again to release it), while a global context in an existing group
// costs about 0.2 ms, and compiling a document's helper functions in it as
// much again. Documents live for one event handler each, so every thread
// keeps one group alive and the instances of that thread share it; each live
// instance still has a global context, with globals, of its own. A context
// whose owner hands it back clean waits here, with its compiled functions,
// for the thread's next instance. JavaScriptCore objects never leave the
// thread that made them.
class ThreadRuntime {
public:
    ~ThreadRuntime() {
        for (EngineContext* context : spare_) Release(context);
        if (group_) JSContextGroupRelease(group_);
    }
    /// The thread's group with one more reference, or null.
    JSContextGroupRef Acquire() {
        if (!group_) group_ = JSContextGroupCreate();
        return group_ ? JSContextGroupRetain(group_) : nullptr;
    }
    /// A context handed back earlier, or null.
    EngineContext* TakeSpare() {
        if (spare_.empty()) return nullptr;
        EngineContext* context = spare_.back();
        spare_.pop_back();
        return context;
    }
    /// Keeps the context for the next instance, or releases it when enough
    /// are kept (documents of one thread nest a few deep at most).
    void HandBack(EngineContext* context) {
        if (spare_.size() >= kMaxSpare) {
            Release(context);
            return;
        }
        Wipe(context);
        spare_.push_back(context);
    }

    static void Release(EngineContext* context) {
        JSGlobalContextRef global = context->global;
        for (JSObjectRef function : std::as_const(context->functions)) {
            JSValueUnprotect(global, function);
        }
        if (context->pending_exception) JSValueUnprotect(global, context->pending_exception);
        JSGlobalContextRelease(global);
        delete context;
    }

private:
    static constexpr size_t kMaxSpare = 4;

    // Drops what the last owner left: its pending exception, and the values
    // of the global variables it declared (a var cannot be deleted, so it is
    // set to undefined), so that nothing of its data stays reachable.
    static void Wipe(EngineContext* context) {
        JSGlobalContextRef global = context->global;
        if (context->pending_exception) {
            JSValueUnprotect(global, context->pending_exception);
            context->pending_exception = nullptr;
        }
        JSObjectRef object = JSContextGetGlobalObject(global);
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(global, object);
        for (size_t i = 0, n = JSPropertyNameArrayGetCount(names); i < n; ++i) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            if (!JSObjectDeleteProperty(global, object, name, nullptr))
                JSObjectSetProperty(global, object, name, JSValueMakeUndefined(global),
                                    kJSPropertyAttributeNone, nullptr);
        }
        JSPropertyNameArrayRelease(names);
    }

    JSContextGroupRef group_ = nullptr;
    std::vector<EngineContext*> spare_;
};

thread_local ThreadRuntime thread_runtime;

void SetCurrent(JsContextHandle context) {
    current_context = context;
    ++context_changes;
}

// The context a run or call may use: there is one and no exception is
// pending in it. An engine with a pending exception runs nothing.
EngineContext* UsableContext() {
    EngineContext* context = current_context;
    if (!context || !context->global || context->pending_exception) return nullptr;
    return context;
}

void SetPending(EngineContext* context, JSValueRef thrown) {
    JSValueProtect(context->global, thrown);
    context->pending_exception = thrown;
}

// JavaScriptCore strings are UTF-16 like QString; the text is cut at the
// first U+0000, as a reader of the engine's zero-terminated buffer sees it.
QString StringText(JSStringRef string) {
    const auto* characters = reinterpret_cast<const QChar*>(JSStringGetCharactersPtr(string));
    QString text(characters, static_cast<qsizetype>(JSStringGetLength(string)));
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0) text.truncate(zero);
    return text;
}

JSStringRef ToEngineString(const QString& text) {
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.utf16()),
                                        static_cast<size_t>(text.size()));
}

// One run: the source counter gives the run's source context (JavaScriptCore
// takes none, so the value is only counted) and the fixed label its source URL.
// A thrown value or a syntax error becomes the pending exception.
bool RunOnce(const QString& script, JSValueRef& value) {
    source_counter.fetch_add(1, std::memory_order_relaxed);
    value = nullptr;
    EngineContext* context = UsableContext();
    if (!context) return false;
    JSStringRef source = ToEngineString(script);
    JSStringRef label = JSStringCreateWithUTF8CString(script::kSourceLabel);
    JSValueRef thrown = nullptr;
    value = JSEvaluateScript(context->global, source, nullptr, label, 1, &thrown);
    JSStringRelease(label);
    JSStringRelease(source);
    if (thrown) {
        SetPending(context, thrown);
        value = nullptr;
        return false;
    }
    return value != nullptr;
}

}  // namespace

void L_JavaScript::CreateInstance(JsContextHandle& context) {
    runtime = nullptr;
    context = nullptr;
    if (!creation_refused.load()) {
        runtime = thread_runtime.Acquire();
        if (runtime) {
            context = thread_runtime.TakeSpare();
            if (!context) {
                JSGlobalContextRef global = JSGlobalContextCreateInGroup(runtime, nullptr);
                if (global) {
                    JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions(global, false);
                    context = new EngineContext{global, nullptr, {}};
                }
            }
        }
    }
    script::EnsureCurrent(runtime, context);
}

void L_JavaScript::DisposeInstance(JsContextHandle& context, bool hand_back) {
    script::EnsureCurrent(runtime, context);
    if (context) {
        if (hand_back)
            thread_runtime.HandBack(context);
        else
            ThreadRuntime::Release(context);
    }
    SetCurrent(nullptr);
    if (runtime) JSContextGroupRelease(runtime);
    runtime = nullptr;
    context = nullptr;
    source_counter.store(0, std::memory_order_relaxed);
}

namespace script {

void EnsureCurrent(JsRuntimeHandle runtime, JsContextHandle context) {
    // A JavaScriptCore group has no execution switch that could have been
    // turned off, so only the current context needs looking after.
    (void)runtime;
    if (current_context == context) return;
    SetCurrent(nullptr);
    SetCurrent(context);
}

bool RunForSuccess(const QString& script) {
    JSValueRef value = nullptr;
    return RunOnce(script, value);
}

QString RunForText(const QString& script) {
    JSValueRef value = nullptr;
    if (!RunOnce(script, value)) return {};
    return ValueToText(value);
}

JsValueHandle RunForValue(const QString& script) {
    JSValueRef value = nullptr;
    RunOnce(script, value);
    return value;
}

QString ValueToText(JsValueHandle value) {
    EngineContext* context = UsableContext();
    if (!value || !context) return {};
    JSValueRef thrown = nullptr;
    JSStringRef string = JSValueToStringCopy(context->global, value, &thrown);
    if (thrown || !string) {
        if (thrown) SetPending(context, thrown);
        if (string) JSStringRelease(string);
        return {};
    }
    QString text = StringText(string);
    JSStringRelease(string);
    return text;
}

QString TakeExceptionText() {
    EngineContext* context = current_context;
    if (!context || !context->global || !context->pending_exception) return {};
    JSGlobalContextRef global = context->global;
    JSValueRef thrown = context->pending_exception;
    context->pending_exception = nullptr;

    // The exception is handed over the way the engine reports a taken one: a
    // metadata object whose member "exception" holds the thrown value.
    JSObjectRef metadata = JSObjectMake(global, nullptr, nullptr);
    JSStringRef key = JSStringCreateWithUTF8CString("exception");
    if (key) JSObjectSetProperty(global, metadata, key, thrown, kJSPropertyAttributeNone, nullptr);
    JSValueUnprotect(global, thrown);
    if (!key) return QStringLiteral("创建错误字符失败");

    JSValueRef failure = nullptr;
    JSValueRef value = JSObjectGetProperty(global, metadata, key, &failure);
    JSStringRelease(key);
    if (failure || !value) return QStringLiteral("读取错误指针失败");

    // A value whose string form throws (a symbol, an object whose toString
    // throws) is reported by the fixed message; its new exception is dropped.
    JSStringRef string = JSValueToStringCopy(global, value, &failure);
    if (failure || !string) {
        if (string) JSStringRelease(string);
        return QStringLiteral("读取错误文本失败");
    }
    QString text = StringText(string);
    JSStringRelease(string);
    return text;
}

ValueKind KindOf(JsValueHandle value) {
    EngineContext* context = current_context;
    if (!value || !context || !context->global) return ValueKind::None;
    switch (JSValueGetType(context->global, value)) {
    case kJSTypeUndefined:
        return ValueKind::Undefined;
    case kJSTypeNull:
        return ValueKind::Null;
    case kJSTypeBoolean:
        return ValueKind::Boolean;
    case kJSTypeNumber:
        return ValueKind::Number;
    case kJSTypeString:
        return ValueKind::String;
    case kJSTypeObject:
        return ValueKind::Object;
    default:
        return ValueKind::Other;
    }
}

bool ValueToBool(JsValueHandle value) {
    EngineContext* context = current_context;
    if (!value || !context || !context->global) return false;
    return JSValueIsBoolean(context->global, value) && JSValueToBoolean(context->global, value);
}

int ValueToInt(JsValueHandle value) {
    const double number = ValueToDouble(value);
    if (!std::isfinite(number)) return 0;
    // ECMAScript ToInt32: truncate, then wrap modulo 2^32.
    const double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
    return static_cast<int>(bits);
}

double ValueToDouble(JsValueHandle value) {
    EngineContext* context = current_context;
    if (!value || !context || !context->global) return 0;
    if (!JSValueIsNumber(context->global, value)) return 0;
    return JSValueToNumber(context->global, value, nullptr);
}

JsValueHandle TextToValue(const QString& text) {
    EngineContext* context = current_context;
    if (!context || !context->global) return nullptr;
    JSStringRef string = ToEngineString(text);
    JSValueRef value = JSValueMakeString(context->global, string);
    JSStringRelease(string);
    return value;
}

JsValueHandle CachedFunction(const QString& source) {
    EngineContext* context = current_context;
    if (!context || !context->global) return nullptr;
    const auto found = context->functions.constFind(source);
    if (found != context->functions.constEnd()) return found.value();
    JSValueRef value = nullptr;
    if (!RunOnce(source, value)) return nullptr;
    JSGlobalContextRef global = context->global;
    if (!JSValueIsObject(global, value)) return nullptr;
    JSObjectRef function = JSValueToObject(global, value, nullptr);
    if (!function || !JSObjectIsFunction(global, function)) return nullptr;
    JSValueProtect(global, function);
    context->functions.insert(source, function);
    return function;
}

JsValueHandle CallForValue(JsValueHandle function, std::initializer_list<JsValueHandle> arguments) {
    EngineContext* context = UsableContext();
    if (!function || !context) return nullptr;
    JSGlobalContextRef global = context->global;
    if (!JSValueIsObject(global, function)) return nullptr;
    JSObjectRef callee = JSValueToObject(global, function, nullptr);
    if (!callee || !JSObjectIsFunction(global, callee)) return nullptr;
    JSValueRef thrown = nullptr;
    JSValueRef result = JSObjectCallAsFunction(global, callee, nullptr, arguments.size(),
                                               arguments.begin(), &thrown);
    if (thrown) {
        SetPending(context, thrown);
        return nullptr;
    }
    return result;
}

std::uint32_t SourceCounter() { return source_counter.load(std::memory_order_relaxed); }

JsContextHandle CurrentContext() { return current_context; }

std::uint64_t ContextChangeCount() { return context_changes; }

void SetInstanceCreationRefused(bool refused) { creation_refused.store(refused); }

}  // namespace script
