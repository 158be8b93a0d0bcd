#include "framework/browser_control.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "framework/application.h"
#include "framework/log.h"
#include "framework/message_box.h"
#include "platform/child_processes.h"
#include "platform/desktop.h"
#include "platform/memory.h"
#include "platform/program_image.h"

// Exported by Qt GUI (declared in its private headers): the context every GL
// context of the process shares with. Qt creates it at start-up only when
// Qt::AA_ShareOpenGLContexts is set, which costs some 60 MB of GL driver in a
// program that may never show a web page; the web engine needs it, so the
// control creates it just before the engine is loaded.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace framework {

namespace {

constexpr int kRetryIntervalMs = 2000;
// Renderer ends within this span that make the control give up the page.
constexpr auto kRendererEndSpan = std::chrono::minutes(1);
constexpr size_t kRendererEndsToGiveUp = 3;
constexpr int kReleaseAfterLoadMs = 1000;
// A renderer that ends within this time of the control's reload ends again
// shortly: the next reload waits, twice as long as the one before.
constexpr int kCalmMs = 10000;
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 30000;
// While renderers keep ending, the log counts them once in this span.
constexpr auto kSeriesLogSpan = std::chrono::minutes(1);
// Renderer ends in a row, with no page loaded in between, after which the
// engine counts as unable to start renderers: the page, then the page
// again, then the fallback page, and that one too.
constexpr int kEndsWithoutLoadToFail = 4;

std::function<void(const QString&)> g_engine_failed;

// Page messages being handled inside an engine callback, of any control: a
// nested wait there would never end (the script's answer would come only
// once the callback has returned).
int g_engine_callbacks = 0;

// The engine's helper processes: the zygotes, children of this process,
// that every renderer (and utility process) is forked from. Once one has
// ended, no renderer can start inside this process again; and the engine
// never collects its exit status, so that is done here.
struct EngineHelper {
    quint32 pid = 0;
    bool ended = false;
};
std::vector<EngineHelper> g_helpers;

void HelperEnded(quint32 pid) {
    for (EngineHelper& helper : g_helpers) {
        if (helper.pid != pid || helper.ended) continue;
        helper.ended = true;
        qCWarning(LogFramework) << "the web engine's helper process" << pid
                                << "(a zygote) ended: no page renderer can start any more";
    }
}

// The engine's helpers may set their title, which rewrites their command
// line as one text: its words count as arguments too.
bool HasArgument(const QList<QByteArray>& arguments, const QByteArray& wanted) {
    for (const QByteArray& argument : arguments)
        for (const QByteArray& word : argument.split(' '))
            if (word == wanted) return true;
    return false;
}

// Looked for once the engine has started them, which it does as the first
// engine is created.
void FindEngineHelpers() {
    if (!g_helpers.empty()) return;
    for (const platform::ChildProcess& child : platform::ListChildProcesses()) {
        if (child.ended || !HasArgument(child.arguments, QByteArrayLiteral("--type=zygote")))
            continue;
        const quint32 pid = child.pid;
        g_helpers.push_back({pid});
        // Where the system cannot watch it, its end is seen (and collected)
        // at the next renderer end.
        platform::WatchChildProcess(pid, [pid] { HelperEnded(pid); });
    }
}

// What the log says of a helper that has ended; empty while they all run.
QString EndedEngineHelper() {
    FindEngineHelpers();
    const QList<platform::ChildProcess> children = platform::ListChildProcesses();
    for (const EngineHelper& helper : std::vector<EngineHelper>(g_helpers)) {
        if (helper.ended) continue;
        const auto child =
            std::find_if(children.begin(), children.end(),
                         [&](const platform::ChildProcess& c) { return c.pid == helper.pid; });
        if (child == children.end() || child->ended) {
            platform::CollectEndedChild(helper.pid);
            HelperEnded(helper.pid);
        }
    }
    for (const EngineHelper& helper : g_helpers)
        if (helper.ended) return QStringLiteral("its helper process %1 ended").arg(helper.pid);
    return QString();
}

QOpenGLContext* g_share_context = nullptr;
BrowserNetwork g_network;
// ChooseBrowserCompositing's decision.
bool g_composite_in_software = false;

void DeleteShareContext() {
    if (QOpenGLContext::globalShareContext() == g_share_context)
        qt_gl_set_global_share_context(nullptr);
    delete g_share_context;
    g_share_context = nullptr;
}

void EnsureSharedGlContext() {
    if (QOpenGLContext::globalShareContext()) return;
    // Set even when it is not created (software compositing, for which
    // nothing of the GL driver is loaded) or its creation fails (no OpenGL on
    // this display), as Qt does at start-up: the engine then sees an invalid
    // context and composites in software, whereas no context at all makes it
    // crash.
    auto* context = new QOpenGLContext();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!g_composite_in_software) context->create();
    g_share_context = context;
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(DeleteShareContext);
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Where the engine looks for its helper process and resources: the
// environment's override, else Qt's installation, else the program's folder.
QStringList Candidates(const char* variable, const QString& installed) {
    QStringList list;
    const QString overridden = qEnvironmentVariable(variable);
    if (!overridden.isEmpty()) return {overridden};
    list << installed << QCoreApplication::applicationDirPath();
    return list;
}

// The module's bytes, carried inside the program (see CMakeLists.txt).
extern "C" const char r27_webengine_image_begin[];
extern "C" const char r27_webengine_image_end[];

const QString kModuleNotLoaded = QStringLiteral("网页组件无法加载,请重新安装本程序。\n%1");
const QString kModuleNotLoadedCaption = QStringLiteral("信息:");

enum class ModuleState { NotTried, Loaded, Failed };
ModuleState g_module_state = ModuleState::NotTried;
CreateBrowserEngineFunction g_create = nullptr;
QString g_module_error;

CreateBrowserEngineFunction LoadEngineModule() {
    if (g_module_state != ModuleState::NotTried) return g_create;
    if (!BrowserRuntimePresent()) return nullptr;
    EnsureSharedGlContext();
    // Tried once: a module the program carries does not change while it
    // runs. Never unloaded, since the engine keeps threads and global state
    // for the life of the process.
    const QByteArrayView image(r27_webengine_image_begin,
                               r27_webengine_image_end - r27_webengine_image_begin);
    g_create = reinterpret_cast<CreateBrowserEngineFunction>(platform::LoadModuleFromImage(
        image, QStringLiteral("r27-webengine"), kCreateBrowserEngineSymbol, &g_module_error));
    g_module_state = g_create ? ModuleState::Loaded : ModuleState::Failed;
    if (!g_create) qCWarning(LogFramework) << "web engine module not loaded:" << g_module_error;
    return g_create;
}

}  // namespace

void ChooseBrowserCompositing() {
    if (!qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) return;
    g_composite_in_software = !platform::OpenGlRendersInHardware();
    if (g_composite_in_software)
        qCInfo(LogFramework) << "the X display offers no direct rendering (its OpenGL would run on"
                                " the CPU): web pages are composited in software";
    // The engine asks at its start whether OpenGL may be used from several
    // threads, and Qt tries the GL driver with a throwaway context for the
    // answer (tens of ms and some 20 MB of driver, though nothing is drawn
    // with GL) unless this is set. It is read when the engine asks, from a
    // process with threads by then, so it is set now and stays; the programs
    // this one starts inherit it, for which it skips the same check on a
    // display whose OpenGL runs on the CPU anyway.
    if (g_composite_in_software) qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
}

void SetBrowserEngineFailedHandler(std::function<void(const QString& why)> handler) {
    g_engine_failed = std::move(handler);
}

void EndBrowserEngineHelpers() {
    FindEngineHelpers();
    for (const EngineHelper& helper : g_helpers)
        if (!helper.ended) platform::EndChildProcessTree(helper.pid);
}

bool BrowserRuntimePresent() {
    bool process = false;
    for (const QString& folder : Candidates(
             "QTWEBENGINEPROCESS_PATH", QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))) {
        // The variable names the file itself, the other candidates a folder.
        const QString file = qEnvironmentVariableIsEmpty("QTWEBENGINEPROCESS_PATH")
                                 ? folder + QStringLiteral("/QtWebEngineProcess")
                                 : folder;
        if (IsExecutableFile(file)) {
            process = true;
            break;
        }
    }
    bool resources = false;
    for (const QString& folder :
         Candidates("QTWEBENGINE_RESOURCES_PATH",
                    QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources"))) {
        if (QFileInfo(folder + QStringLiteral("/qtwebengine_resources.pak")).isFile()) {
            resources = true;
            break;
        }
    }
    return process && resources;
}

struct BrowserControl::ScriptWait {
    bool done = false;
    bool ran = false;
    QVariant result;
    QEventLoop* loop = nullptr;

    void finish(const QVariant& value, bool value_ran = false) {
        if (done) return;
        done = true;
        ran = value_ran;
        result = value;
        if (loop) loop->quit();
    }
};

void SetBrowserNetwork(const BrowserNetwork& network) { g_network = network; }

BrowserControl::BrowserControl(QString name, int id) : name_(std::move(name)), id_(id) {}

BrowserControl::~BrowserControl() {
    finish_waits();
    if (widget_) {
        QObject::disconnect(widget_, nullptr, nullptr, nullptr);
        if (engine_widget_) QObject::disconnect(engine_widget_, nullptr, nullptr, nullptr);
        if (engine_) {
            engine_->on_web_message = nullptr;
            engine_->on_own_navigation_committed = nullptr;
            engine_->on_page_error = nullptr;
            engine_->on_load_finished = nullptr;
            engine_->on_load_failed = nullptr;
            engine_->on_renderer_ended = nullptr;
            engine_->on_new_window = nullptr;
            engine_->on_close_requested = nullptr;
            engine_->on_title_changed = nullptr;
        }
        delete widget_.data();
    }
}

void BrowserControl::set_designed_geometry(int left, int top, int width, int height) {
    designed_ = QRect(left, top, width, height);
}

void BrowserControl::create(QWidget* window) {
    if (widget_ || !window) return;
    auto* container = new QWidget(window);
    widget_ = container;
    // The engine's own background shows only once its page exists; the
    // container shows the same colour until then.
    QPalette palette = container->palette();
    palette.setColor(QPalette::Window, settings.default_background);
    container->setPalette(palette);
    container->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    geometry_ = QRect(Scaled(designed_.left()), Scaled(designed_.top()), Scaled(designed_.width()),
                      Scaled(designed_.height()));
    apply_geometry();
    QObject::connect(container, &QObject::destroyed, [this] { widget_destroyed(); });
    container->show();
    try_create_engine();
}

void BrowserControl::try_create_engine() {
    if (!widget_ || engine_) return;
    const CreateBrowserEngineFunction create = LoadEngineModule();
    // Pages follow the display's scale like every other control of the
    // program (which scales itself; Qt's own scaling is off).
    BrowserSettings applied = settings;
    applied.zoom_factor = ScaleFactor();
    applied.network = g_network;
    BrowserEngine* engine =
        create ? create(widget_, &applied, kBrowserEngineInterfaceVersion) : nullptr;
    if (!engine && g_module_state == ModuleState::Failed) {
        // Said once per process; trying again would fail the same way. From
        // the event loop, since the form is still being created here.
        static bool told = false;
        if (!told) {
            told = true;
            QTimer::singleShot(0, widget_, [window = QPointer<QWidget>(widget_->window())] {
                ShowMessageBox(window, kModuleNotLoaded.arg(g_module_error),
                               kModuleNotLoadedCaption, MessageBoxType::Ok);
            });
        }
        return;
    }
    if (!engine) {
        if (!retry_timer_) {
            auto* timer = new QTimer(widget_);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(kRetryIntervalMs);
            QObject::connect(timer, &QTimer::timeout, [this] { try_create_engine(); });
            retry_timer_ = timer;
            timer->start();
        }
        return;
    }
    if (retry_timer_) {
        // This may run inside the timer's own signal: not deleted at once.
        retry_timer_->stop();
        retry_timer_->deleteLater();
        retry_timer_ = nullptr;
    }
    engine_ = engine;
    engine_widget_ = engine->widget();
    FindEngineHelpers();
    widget_->layout()->addWidget(engine_widget_);
    QObject::connect(engine_widget_, &QObject::destroyed, [this] {
        engine_ = nullptr;
        finish_waits();
    });

    // Engine callbacks are handed to the program from the event loop: a
    // handler that waits for a script inside an engine callback would wait
    // for ever.
    auto* delivery = new QTimer(widget_);
    delivery->setSingleShot(true);
    delivery->setInterval(0);
    QObject::connect(delivery, &QTimer::timeout, [this] { deliver_next_event(); });
    delivery_timer_ = delivery;
    // A page load, and the end of the page it replaces, leave the engine's
    // freed memory with the process: handed back once the load has settled.
    // So do a page's messages (each answer is a script run, and the engine's
    // threads allocate for it): handed back once the page has been quiet as
    // long.
    auto* release = new QTimer(widget_);
    release->setSingleShot(true);
    release->setInterval(kReleaseAfterLoadMs);
    QObject::connect(release, &QTimer::timeout, [] { platform::ReleaseFreeMemory(); });
    engine->on_web_message = [this, release](const QString& text, const WebMessageSource& source) {
        release->start();
        // At once only while nothing of the page's waits for the event loop
        // before it (its order kept), and only for a handler that says it
        // copes with being called inside the engine's callback.
        if (messages_at_once && web_message && pending_events_.empty()) {
            const WebMessageSource* outer = message_source_;
            const bool outer_at_once = std::exchange(at_once_, true);
            const bool outer_more = std::exchange(more_at_once_, source.more_follow);
            const bool outer_later = std::exchange(later_asked_, false);
            message_source_ = &source;
            ++g_engine_callbacks;
            web_message(this, text, source.origin);
            --g_engine_callbacks;
            message_source_ = outer;
            at_once_ = outer_at_once;
            more_at_once_ = outer_more;
            if (!std::exchange(later_asked_, outer_later)) return;
        }
        post_event([this, text, source] {
            if (!web_message) return;
            const WebMessageSource* outer = message_source_;
            message_source_ = &source;
            web_message(this, text, source.origin);
            message_source_ = outer;
        });
    };
    engine->on_own_navigation_committed = [this](const QUrl& asked, const QString& origin) {
        post_event([this, asked = asked.toString(), origin] {
            if (own_navigation_committed) own_navigation_committed(this, asked, origin);
        });
    };
    engine->on_page_error = [this](const QString& message, const QString& source, int line) {
        post_event([this, message, source, line] {
            if (page_error) page_error(this, message, source, line);
        });
    };
    engine->on_load_finished = [this, release](bool ok) {
        release->start();
        if (ok) ends_without_load_ = 0;
        FindEngineHelpers();
        post_event([this, ok] {
            if (load_finished) load_finished(this, ok);
        });
    };
    engine->on_load_failed = [this](const QUrl& url, const QString& error) {
        post_event([this, url = url.toString(), error] {
            if (load_failed) load_failed(this, url, error);
        });
    };
    engine->on_new_window = [this]() -> BrowserEngine* {
        BrowserControl* control = new_window ? new_window(this) : nullptr;
        return control ? control->engine_ : nullptr;
    };
    engine->on_close_requested = [this] {
        post_event([this] {
            if (close_requested) close_requested(this);
        });
    };
    engine->on_title_changed = [this](const QString& title) {
        post_event([this, title] {
            if (title_changed) title_changed(this, title);
        });
    };
    engine->on_renderer_ended = [this](const QString& how) {
        // Nothing the dead renderer had to do will be done: waits end now,
        // and scripts asked for before the page is loaded again would wait
        // for ever.
        renderer_gone_ = true;
        finish_waits();
        post_event([this, how] { recover_renderer(how); });
    };
    engine_widget_->show();
    if (!address_.isEmpty()) engine_->navigate(QUrl(address_));
}

// The events go out through a zero-interval timer rather than a posted event
// (QMetaObject::invokeMethod, or QTimer::singleShot(0), which Qt turns into
// one): a handler that waits for a script in a nested event loop started from
// inside the delivery of a posted event starves the engine's own posted work
// while a page is being laid out (measured: the page stays white and the
// script's answer comes some 5 seconds late). From a timer event it does not.
void BrowserControl::post_event(std::function<void()> event) {
    if (!delivery_timer_) return;
    pending_events_.push_back(std::move(event));
    if (!delivery_timer_->isActive()) delivery_timer_->start();
}

void BrowserControl::deliver_next_event() {
    // The events pending as the turn starts go out in it, in order: a page
    // that posts several messages at once (titles, then a question) has them
    // all handled before the loop turns again, rather than one a turn.
    for (size_t left = pending_events_.size(); left > 0 && !pending_events_.empty(); --left) {
        std::function<void()> event = std::move(pending_events_.front());
        pending_events_.pop_front();
        // Armed before the handler runs, so that a handler waiting for a
        // script lets the next event through meanwhile (the nested loop's
        // turn then delivers the rest, and this one finds them gone).
        if (!pending_events_.empty() && delivery_timer_) delivery_timer_->start();
        turn_left_ = left - 1;
        event();
    }
    turn_left_ = 0;
    if (pending_events_.empty() && delivery_timer_) delivery_timer_->stop();
}

void BrowserControl::navigate(const QString& address) {
    if (address.isEmpty()) return;
    address_ = address.contains(QLatin1Char(':')) ? address : QStringLiteral("https://") + address;
    if (!engine_) return;
    if (reload_timer_ && reload_timer_->isActive()) {
        // The page's renderer ended shortly after its reload: the new page
        // waits for the pause too.
        pending_url_ = QUrl(address_);
        pending_fallback_ = false;
        return;
    }
    engine_->navigate(QUrl(address_));
    renderer_gone_ = false;  // a new page gets a renderer of its own
}

QString BrowserControl::current_url() const {
    return engine_ ? engine_->url().toString() : QString();
}

// The program's one nested event loop, kept for the callers that need a
// script's completion before they go on. The page bridge is the one in the
// program: it hands a page the identity it asked for by running the page's
// onNativeResult, and its handling of that request ends once the script has
// completed (the page has taken its answer), not as soon as the script has
// been sent. The tests read a page's state through it as well. Events are
// processed meanwhile, other page messages and timer ticks included, so the
// wait holds up its caller only. It is entered from a zero-interval timer's
// event (post_event above, the exchange's and the worker's hand-back; a page
// message handled at once is not, see messages_at_once), never from inside a
// callback of the engine, where the script's answer would never come, nor
// from a posted event, which starves the engine (see post_event).
QVariant BrowserControl::run_script_and_wait(const QString& script, int timeout_ms) {
    bool ran = false;
    return wait_for_script(
        [this, &script](std::function<void(bool, const QVariant&)> done) {
            engine_->run_script(
                script, [done = std::move(done)](const QVariant& result) { done(true, result); });
        },
        ran, timeout_ms);
}

QVariant BrowserControl::run_script_in_document_and_wait(const QString& document,
                                                         const QString& script, bool& ran,
                                                         int timeout_ms) {
    return wait_for_script(
        [this, &document, &script](std::function<void(bool, const QVariant&)> done) {
            engine_->run_script_in_document(document, script, std::move(done));
        },
        ran, timeout_ms);
}

QVariant BrowserControl::wait_for_script(
    const std::function<void(std::function<void(bool, const QVariant&)>)>& start, bool& ran,
    int timeout_ms) {
    ran = false;
    if (!engine_ || renderer_gone_) return QVariant();
    if (g_engine_callbacks > 0) {
        // The script's text is the page's business (see below).
        qCWarning(LogFramework) << "a script in" << name_
                                << "was to be waited for inside the engine's callback, where its "
                                   "answer never comes: it runs without the wait";
        start([](bool, const QVariant&) {});
        return QVariant();
    }
    // The state lives on the heap: the engine may answer after the wait
    // has given up, or after this control has gone.
    auto wait = std::make_shared<ScriptWait>();
    std::erase_if(waits_, [](const std::weak_ptr<ScriptWait>& w) { return w.expired(); });
    waits_.push_back(wait);
    start([wait](bool script_ran, const QVariant& result) { wait->finish(result, script_ran); });
    if (!wait->done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        wait->loop = &loop;
        if (timeout_ms > 0) timer.start(timeout_ms);
        loop.exec();
        wait->loop = nullptr;
        // The script's text is the page's business (it may carry the
        // identity): only that the engine never answered.
        if (!wait->done)
            qCWarning(LogFramework) << "a script in" << name_ << "gave no result within"
                                    << timeout_ms << "ms; the wait has ended";
    }
    const QVariant result = wait->done ? wait->result : QVariant();
    ran = wait->done && wait->ran;
    wait->done = true;  // an answer after the time-out is dropped
    return result;
}

void BrowserControl::finish_waits() {
    for (const std::weak_ptr<ScriptWait>& w : waits_) {
        if (const std::shared_ptr<ScriptWait> wait = w.lock()) wait->finish(QVariant());
    }
    waits_.clear();
}

void BrowserControl::recover_renderer(const QString& how) {
    if (!engine_ || !widget_) return;
    // A page whose renderer cannot start may be said to have ended more than
    // once; its reload is on its way already.
    if (reload_timer_ && reload_timer_->isActive()) return;
    const auto now = std::chrono::steady_clock::now();
    renderer_ends_.push_back(now);
    while (now - renderer_ends_.front() >= kRendererEndSpan) renderer_ends_.pop_front();
    ++ends_without_load_;

    // Said once for each renderer that lived, and once a minute with a count
    // for those that end again shortly after their reload.
    const bool again_shortly = calm_timer_ && calm_timer_->isActive();
    if (calm_timer_) calm_timer_->stop();
    if (!again_shortly) {
        pause_level_ = 0;
        qCWarning(LogFramework) << "the page renderer of" << name_
                                << "ended:" << qUtf8Printable(how);
    } else if (++pause_level_ == 1) {
        series_started_at_ = series_logged_at_ = now;
        unlogged_ends_ = 0;
        qCWarning(LogFramework) << "the page renderer of" << name_
                                << "ended again shortly after its reload:" << qUtf8Printable(how)
                                << "- it is loaded again after a pause, longer each time";
    } else {
        ++unlogged_ends_;
        if (now - series_logged_at_ >= kSeriesLogSpan) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(now - series_logged_at_).count();
            qCWarning(LogFramework).nospace() << "the page renderer of " << name_ << " ended "
                                              << unlogged_ends_ << " times in " << seconds << " s";
            series_logged_at_ = now;
            unlogged_ends_ = 0;
        }
    }

    QString failure = EndedEngineHelper();
    if (failure.isEmpty() && ends_without_load_ >= kEndsWithoutLoadToFail)
        failure = QStringLiteral(
                      "the page renderer of \"%1\" ended %2 times in a row with no page "
                      "loaded")
                      .arg(name_)
                      .arg(ends_without_load_);

    // The address shown, which may differ from the kept one (a link the
    // page followed, a redirect); the kept one when the engine knows none.
    const bool fall_back = renderer_ends_.size() >= kRendererEndsToGiveUp || !failure.isEmpty();
    QUrl shown = engine_->url();
    if (shown.isEmpty()) shown = QUrl(address_);
    pending_url_ = fall_back ? QUrl(renderer_fallback_address) : shown;
    pending_fallback_ = fall_back;
    if (!reload_timer_) {
        auto* timer = new QTimer(widget_);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [this] { reload_after_pause(); });
        reload_timer_ = timer;
    }
    const int pause_ms =
        pause_level_ == 0
            ? 0
            : std::min(kLongestPauseMs, kFirstPauseMs << std::min(pause_level_ - 1, 15));
    reload_timer_->start(pause_ms);
    // Last: the handler may end the process (a restart).
    if (!failure.isEmpty() && g_engine_failed) g_engine_failed(failure);
}

void BrowserControl::reload_after_pause() {
    if (!engine_ || !widget_) return;
    const QUrl url = pending_url_;
    const bool fell_back = pending_fallback_;
    pending_url_.clear();
    pending_fallback_ = false;
    if (url.isEmpty()) return;
    if (fell_back) address_ = url.toString();
    engine_->navigate(url);
    renderer_gone_ = false;
    if (!calm_timer_) {
        auto* timer = new QTimer(widget_);
        timer->setSingleShot(true);
        timer->setInterval(kCalmMs);
        QObject::connect(timer, &QTimer::timeout, [this] { renderer_lived(); });
        calm_timer_ = timer;
    }
    calm_timer_->start();
    if (fell_back) {
        post_event([this] {
            if (renderer_fell_back) renderer_fell_back(this);
        });
    }
}

void BrowserControl::renderer_lived() {
    if (pause_level_ > 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - series_started_at_)
                                 .count();
        qCInfo(LogFramework).nospace()
            << "the page renderer of " << name_ << " lives again, after it ended "
            << pause_level_ + 1 << " times in " << seconds << " s";
    }
    pause_level_ = 0;
    unlogged_ends_ = 0;
}

void BrowserControl::set_left(int left) {
    geometry_.moveLeft(left);
    apply_geometry();
}

void BrowserControl::set_top(int top) {
    geometry_.moveTop(top);
    apply_geometry();
}

void BrowserControl::set_width(int width) {
    geometry_.setWidth(width);
    apply_geometry();
}

void BrowserControl::set_height(int height) {
    geometry_.setHeight(height);
    apply_geometry();
}

void BrowserControl::set_size(int width, int height) {
    geometry_.setSize(QSize(width, height));
    apply_geometry();
}

void BrowserControl::apply_geometry() {
    if (widget_) widget_->setGeometry(geometry_);
}

void BrowserControl::widget_destroyed() {
    // The control's life ends with its widget; the next creation starts anew.
    widget_ = nullptr;
    engine_ = nullptr;
    engine_widget_ = nullptr;
    address_.clear();
    pending_events_.clear();
    renderer_ends_.clear();
    renderer_gone_ = false;
    pending_url_.clear();
    pending_fallback_ = false;
    pause_level_ = 0;
    ends_without_load_ = 0;
    unlogged_ends_ = 0;
    finish_waits();
}

}  // namespace framework
