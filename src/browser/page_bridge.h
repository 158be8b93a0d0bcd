#pragma once
// The page bridge: what the program does with the messages the web
// application's pages post ({"action": ..., "params": [...]}). The actions are
// a table in page_bridge.cpp, from the action's text to its handler; the
// README lists them.

#include <QString>
#include <functional>

class BrowserHost;

namespace framework {
class BrowserControl;
class Worker;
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
        /// The thread the identity query runs on; the answer comes back to
        /// the UI thread from it.
        framework::Worker& identity_worker;
        /// The identity query; run on identity_worker, never on the UI thread.
        std::function<QString()> query_identity;
        /// Sets the title of the window that owns the bridge.
        std::function<void(const QString& title)> set_title;
        /// True for the controls whose pages may ask: the owning window's,
        /// and those of the pop-up windows its pages opened.
        std::function<bool(const framework::BrowserControl* control)> serves;
    };

    explicit PageBridge(Needs needs);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    /// The owner the payment actions reach the payment window through; set
    /// once the main window has constructed the owning window. Without a
    /// host, actions "3" and "4" do nothing.
    void set_host(BrowserHost* host) { host_ = host; }
    BrowserHost* host() const { return host_; }

    /// The one way in: text, posted by a frame of origin in the page of
    /// sender, as the browser control delivers it (from the event loop, in
    /// order). Acted on only when the bridge serves sender and origin is the
    /// web application's; then the action named by the message's member
    /// "action" runs, and any other message is ignored. Action "1" answers
    /// the page of sender once its query on the identity worker has ended;
    /// the messages after it are handled meanwhile.
    void receive(framework::BrowserControl* sender, const QString& text, const QString& origin);

    /// Centres the payment window on a single monitor, or puts it 5 pixels
    /// into the top-left corner of the second one (action "4"). Nothing
    /// moves while it is closed.
    void place_payment_window();

private:
    Needs needs_;
    BrowserHost* host_ = nullptr;
};
