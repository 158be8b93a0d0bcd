#pragma once
// The page bridge: what the program does with the messages the web
// application's pages post ({"action": ..., "params": [...]}). The actions are
// a table in page_bridge.cpp, from the action's text to its handler; the
// README lists them.

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;

class BrowserHost;

namespace framework {
class BrowserControl;
}  // namespace framework

/// The script that hands text to the page: a call of the page's function
/// onNativeResult with text as a single-quoted string literal, in which every
/// backslash, single quote, CR, LF, U+0000, U+2028 and U+2029 is escaped, so
/// that the page receives text exactly.
QString NativeResultScript(const QString& text);

/// True when origin ("scheme://host[:port]" as the engine reports it) is the
/// web application's: the same scheme, host and port (default ports
/// included) as the web application server setting.
bool IsWebAppOrigin(const QString& origin);

class PageBridge {
public:
    /// What the actions act through, given by the window that owns the bridge.
    struct Needs {
        /// Starts the identity query, which never holds the UI thread; its
        /// answer comes back on the UI thread from the event loop (a
        /// zero-interval timer, never inside the call), and never after the
        /// owner has ended.
        std::function<void(std::function<void(const QString& identity)> answer)> identity_query;
        /// Sets the title of the window that owns the bridge.
        std::function<void(const QString& title)> set_title;
        /// True for the controls whose pages may ask: the owning window's,
        /// and those of the pop-up windows its pages opened.
        std::function<bool(const framework::BrowserControl* control)> serves;
    };

    explicit PageBridge(Needs needs);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    /// The owner the payment actions reach the payment window through; set
    /// once the main window has constructed the owning window. Without a
    /// host, actions "3" and "4" do nothing.
    void set_host(BrowserHost* host) { host_ = host; }
    BrowserHost* host() const { return host_; }

    /// The one way in: text, posted by a document of origin (its security
    /// origin) in the page of sender, as the browser control delivers it
    /// (in order, at once inside the engine's callback where the control's
    /// messages_at_once is set, or from the event loop; the control's
    /// message_source() then tells the document). Nothing waits inside the
    /// engine's callback: an action that opens a window is handed back to the
    /// control for the event loop. Acted on only when the bridge serves sender, the
    /// document is the page's top-level one, origin is a trusted one (the web
    /// application's, or the one the program's own navigation to it ended
    /// at) and the text is at most 1 MiB; then the action named by the
    /// message's member "action" runs, and any other message is ignored.
    /// Action "1" answers the document that asked once an identity query
    /// has ended, and only while it is still the one shown;
    /// the messages after it are handled meanwhile. Called outside a
    /// delivery (no message_source()), the message counts as the top
    /// document's, and the answer goes to the document shown then.
    void receive(framework::BrowserControl* sender, const QString& text, const QString& origin);

    /// The origin the program's own navigation to the web application ended
    /// at, after the server's redirects: trusted as the web application's
    /// own from now on, in place of the one given before. Empty or "null":
    /// none.
    void set_navigation_origin(const QString& origin);
    /// True for the web application's origin and the navigation origin.
    bool trusts(const QString& origin) const;

    /// An uncaught exception or unhandled rejection in a page of sender:
    /// logged (message, script address without query and line) when the
    /// bridge serves sender and the script is of a trusted origin, at most a
    /// few a minute.
    void report_page_error(const framework::BrowserControl* sender, const QString& message,
                           const QString& source, int line);

    /// Centres the payment window on a single monitor, or puts it 5 pixels
    /// into the top-left corner of the second one (action "4"). Nothing
    /// moves while it is closed.
    void place_payment_window();

    /// Action "1": answers sender's document (empty: the one shown at the
    /// time) with the answer of the query that is out, or of the next one.
    void ask_identity(framework::BrowserControl* sender, const QString& document);
    /// Action "2": the title now, or, when one was set in this event-loop
    /// turn already, at the next. While more of the page's messages follow
    /// in this turn (the browser control's more_events_this_turn), it waits
    /// for the last of them, or for the page's next other action, which it
    /// then comes before, unless a title was set in this turn already. The
    /// last one given wins.
    void set_title(const QString& title);

private:
    struct Asker {
        framework::BrowserControl* control;
        QPointer<QWidget> page;
        QString document;
        int requests;
    };
    void start_identity_query();
    void answer_identity(const std::vector<Asker>& askers, const QString& identity);
    void set_held_title();

    Needs needs_;
    BrowserHost* host_ = nullptr;
    QString navigation_origin_;
    // The identity requests waiting for the query that is out, or for the
    // next one (started by query_timer_).
    std::vector<Asker> askers_;
    bool query_out_ = false;
    std::chrono::steady_clock::time_point next_query_at_;
    std::unique_ptr<QTimer> query_timer_;
    // The title to set at the next turn; the turn's timer.
    std::unique_ptr<QTimer> title_timer_;
    QString pending_title_;
    bool title_pending_ = false;
    // The message being handled has more of the page's messages after it in
    // this turn; the held title waits for the last of them.
    bool titles_follow_ = false;
    // Held for the turn's later messages, none set in this turn yet.
    bool title_held_for_turn_ = false;
    // A title was set in this turn; the next waits for the next turn.
    bool title_set_in_turn_ = false;
};
