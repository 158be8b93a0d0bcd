#pragma once
// The browser control: an embedded web browser inside a form's window. The
// control object is a member of its form and lives as long as the form; its
// widget and web engine exist while the form's window is open. The web engine
// itself is a separately loaded module, mapped only when the first control is
// created, so that nothing of it is loaded before a browser window opens.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "framework/browser_engine.h"

class QTimer;

namespace framework {

/// True when the web engine's runtime is installed: its helper process
/// (QtWebEngineProcess) and its resources can be found. Loads nothing. (The
/// engine module itself is carried inside the program; a carried module that
/// cannot be loaded is said in a message box when a control is created.)
bool BrowserRuntimePresent();

/// Decides how every web engine of the process composites its pages, once,
/// before the application object exists (while the process has no other
/// thread): with OpenGL where the display renders it in hardware, else in
/// software, which on a CPU-rendered OpenGL (Mesa's llvmpipe) shows the first
/// page sooner and keeps the GL driver out of the process. An explicit
/// QT_XCB_GL_INTEGRATION is followed: the engine then uses the OpenGL it
/// gives, as on a display with hardware rendering.
void ChooseBrowserCompositing();

/// Called when the web engine can start no page renderer any more: one of
/// its helper processes (the zygotes that start renderers) has ended, or a
/// control's renderer ended four times in a row without a page loaded in
/// between. Nothing inside the process brings the engine back; the handler
/// may restart the program. why: what was seen, for the log. Raised from the
/// event loop, again at each later renderer end while the engine stays so.
void SetBrowserEngineFailedHandler(std::function<void(const QString& why)> handler);

/// Ends the web engine's helper processes and every process below them (its
/// renderers): for a process about to end at once, which the engine cannot
/// clean up after, and whose helpers could otherwise outlive it.
void EndBrowserEngineHelpers();

/// The network settings every browser control created from now on gives its
/// engine (proxy and certificate authorities; see BrowserNetwork).
void SetBrowserNetwork(const BrowserNetwork& network);

class BrowserControl {
public:
    /// name: the control's name as the form knows it; id: its control number.
    BrowserControl(QString name, int id);
    ~BrowserControl();
    BrowserControl(const BrowserControl&) = delete;
    BrowserControl& operator=(const BrowserControl&) = delete;

    const QString& name() const { return name_; }
    int id() const { return id_; }

    /// Applied when the engine is created. Defaults: scripts on, developer
    /// tools off, default context menus on, white background.
    BrowserSettings settings;

    /// Designed position and size in logical pixels (scaled by the display
    /// factor when the control is created).
    void set_designed_geometry(int left, int top, int width, int height);

    /// Creates the control's widget inside window and, when the runtime is
    /// there, its engine; then loads the kept address, if any. When the engine
    /// cannot be created yet, creation is tried again every 2 seconds for as
    /// long as the widget exists. Called by the form when its window is created.
    void create(QWidget* window);
    bool exists() const { return !widget_.isNull(); }
    /// True once the engine exists; navigations before that are kept.
    bool engine_ready() const { return engine_ != nullptr; }
    QWidget* widget() const { return widget_; }

    /// Keeps address as the current address and loads it when the engine is
    /// ready, else as soon as the engine has been created. An address without
    /// ":" gets "https://" put in front; an empty address does nothing.
    void navigate(const QString& address);
    /// The kept address (empty before the first navigation of this control's
    /// life; the control's life ends with its widget).
    QString address() const { return address_; }
    /// The address of the document shown or being loaded; empty without engine.
    QString current_url() const;

    /// Runs script in the current page's main world and waits until it has
    /// finished, processing events meanwhile. Returns its completion value:
    /// invalid for undefined, a thrown error, no engine, a page that ended
    /// first (its renderer ending included: the wait ends at once, and until
    /// the page is loaded again a script gives invalid at once), or no answer
    /// within timeout_ms.
    QVariant run_script_and_wait(const QString& script, int timeout_ms = 10000);
    /// As run_script_and_wait, but the script runs only when the top document
    /// shown is still document (a message's WebMessageSource::document); ran
    /// is then true. False, and invalid, when another document is shown (or
    /// none, or the wait ended first: no engine, the page ended, the time-out).
    QVariant run_script_in_document_and_wait(const QString& document, const QString& script,
                                             bool& ran, int timeout_ms = 10000);

    /// When the page's renderer process ends (it crashed or was killed), the
    /// control loads the address it showed again: at once, or, when the
    /// renderer ends again within 10 seconds of such a reload, after a pause
    /// that doubles with each such end (1 s, 2 s, 4 s ... up to 30 s); a
    /// renderer that lives 10 seconds ends the pauses. When that is the third
    /// end within a minute, or the engine can start no renderer any more
    /// (SetBrowserEngineFailedHandler), it loads this address instead, so
    /// that a page that brings its renderer down as it loads is not loaded
    /// for ever; empty: nothing is loaded then. A navigation during a pause
    /// is loaded when the pause ends. Counted anew with each life of the
    /// control.
    QString renderer_fallback_address;
    /// The control loaded renderer_fallback_address in place of the page
    /// whose renderer ended.
    std::function<void(BrowserControl* sender)> renderer_fell_back;

    // Position and size within the form, in pixels (not scaled).
    void set_left(int left);
    void set_top(int top);
    void set_width(int width);
    void set_height(int height);
    /// Width and height at once: the engine's view is sized (and its frame
    /// buffer made) once, not once for each.
    void set_size(int width, int height);
    QRect geometry() const { return geometry_; }

    /// A frame of the page posted a message with window.chrome.webview.
    /// postMessage: text is the posted string, or the JSON text of a posted
    /// non-string value; origin is the serialised origin of the posting frame
    /// ("scheme://host[:port]", "null" for an opaque origin). Delivered in
    /// order. By default from the event loop, never from inside an engine
    /// callback, so the handler may wait for scripts (and further messages
    /// arrive meanwhile). With messages_at_once, see there.
    std::function<void(BrowserControl* sender, const QString& text, const QString& origin)>
        web_message;
    /// Set before the control is created: web_message is called at once,
    /// inside the engine's callback (in_engine_callback() is then true),
    /// whenever none of the control's events waits for the event loop before
    /// the message: one event-loop turn less per message. There the handler
    /// must not wait (a script's answer would never come; run_script*_and_wait
    /// run the script without waiting and give invalid, and say so in the log)
    /// nor open a window; for a message it cannot handle there it calls
    /// deliver_later() before anything else, and gets the message again from
    /// the event loop, before any later one.
    bool messages_at_once = false;
    /// While web_message runs inside the engine's callback: true.
    bool in_engine_callback() const { return at_once_; }
    /// From web_message inside the engine's callback: the message is handed
    /// to web_message again from the event loop, in order.
    void deliver_later() { later_asked_ = at_once_; }
    /// While web_message runs: where the message comes from (its origin is
    /// the one handed to web_message), else nullptr.
    const WebMessageSource* message_source() const { return message_source_; }
    /// While web_message runs: true when more of the page's events (its
    /// further messages, posted at once with this one) are handed over in this
    /// same turn, so that the handler may leave what a later one replaces to
    /// the last of them.
    bool more_events_this_turn() const {
        return at_once_ ? more_at_once_ : turn_left_ > 0 && !pending_events_.empty();
    }
    /// A navigation the program started (navigate(), or the control's own
    /// reload after a renderer ended) to asked committed a document, after the
    /// server's redirects if any, of origin ("scheme://host[:port]", http and
    /// https only); navigations the page makes raise nothing.
    std::function<void(BrowserControl* sender, const QString& asked, const QString& origin)>
        own_navigation_committed;
    /// An uncaught exception or unhandled rejection in a document of the page
    /// (the engine's message, the script's address and line).
    std::function<void(BrowserControl* sender, const QString& message, const QString& source,
                       int line)>
        page_error;
    /// The top document finished loading (ok false on failure).
    std::function<void(BrowserControl* sender, bool ok)> load_finished;
    /// A load of the top document failed for a network reason (see
    /// BrowserEngine::on_load_failed): its address and the engine's error.
    std::function<void(BrowserControl* sender, const QString& url, const QString& error)>
        load_failed;
    /// A page asked for a new window (window.open, a link with
    /// target=_blank). The handler opens a window with a browser control of
    /// its own and returns that control, created, which then shows the new
    /// page; nullptr (or no handler) ignores the request. Raised from inside
    /// the engine: the handler must not wait for scripts.
    std::function<BrowserControl*(BrowserControl* sender)> new_window;
    /// The page called window.close(), which the engine allows only in a
    /// window a script opened.
    std::function<void(BrowserControl* sender)> close_requested;
    /// The page's title changed.
    std::function<void(BrowserControl* sender, const QString& title)> title_changed;

private:
    struct ScriptWait;
    void try_create_engine();
    void post_event(std::function<void()> event);
    void deliver_next_event();
    void apply_geometry();
    void widget_destroyed();
    void finish_waits();
    void recover_renderer(const QString& how);
    void reload_after_pause();
    void renderer_lived();
    QVariant wait_for_script(
        const std::function<void(std::function<void(bool, const QVariant&)>)>& start, bool& ran,
        int timeout_ms);

    const QString name_;
    const int id_;
    QRect designed_{0, 0, 0, 0};
    QRect geometry_;
    QString address_;
    QPointer<QWidget> widget_;
    QPointer<QWidget> engine_widget_;
    BrowserEngine* engine_ = nullptr;
    QPointer<QTimer> retry_timer_;
    QPointer<QTimer> delivery_timer_;
    std::deque<std::function<void()>> pending_events_;
    size_t turn_left_ = 0;  // events of the turn being delivered after the one running
    std::vector<std::weak_ptr<ScriptWait>> waits_;
    std::deque<std::chrono::steady_clock::time_point> renderer_ends_;
    bool renderer_gone_ = false;  // ended, and no page loaded since
    const WebMessageSource* message_source_ = nullptr;
    // While web_message runs inside the engine's callback: that, whether more
    // of the same callback's messages follow, and whether the handler asked
    // for the message again from the event loop.
    bool at_once_ = false;
    bool more_at_once_ = false;
    bool later_asked_ = false;
    // The reload after a renderer end: its pause, and the calm after it
    // (while it runs, another end counts as ending again shortly).
    QPointer<QTimer> reload_timer_;
    QPointer<QTimer> calm_timer_;
    QUrl pending_url_;
    bool pending_fallback_ = false;
    int pause_level_ = 0;        // 0: no pause; n: 2^(n-1) s
    int ends_without_load_ = 0;  // renderer ends since a page last loaded
    // The ends of a series of short-lived renderers not yet in the log.
    int unlogged_ends_ = 0;
    std::chrono::steady_clock::time_point series_logged_at_;
    std::chrono::steady_clock::time_point series_started_at_;
};

}  // namespace framework
