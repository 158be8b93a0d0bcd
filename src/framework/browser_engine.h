#pragma once
// The seam between the browser control and the web engine module. The module
// links Qt WebEngine, is carried inside the program and is loaded from memory
// only when the first browser control is created, so that a program showing
// only its logo never maps the engine's libraries. Header only: the module includes it without
// linking anything of the framework.

#include <QColor>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace framework {

/// How every engine of the process reaches the network: the same proxy and
/// the same certificate authorities as the program's other fetches.
struct BrowserNetwork {
    /// The proxy every page goes through (the machine itself excepted); an
    /// empty host: none, whatever the environment says.
    QString proxy_host;
    int proxy_port = 0;
    /// Given once when the proxy asks for credentials; empty user: none.
    QString proxy_user;
    QString proxy_password;
    /// The system's certificate authorities, as the transfer library reads
    /// them: a bundle file and a folder of certificates (either may be
    /// empty). A server certificate whose authority the engine's own store
    /// does not know is accepted when its chain verifies against these for
    /// the page's host; any other certificate fault is refused.
    QString ca_file;
    QString ca_folder;
};

/// Settings of a browser control, applied when its engine is created.
struct BrowserSettings {
    bool scripts_enabled = true;
    bool dev_tools_enabled = false;
    bool default_context_menus_enabled = true;
    /// Shown before a page paints; opaque.
    QColor default_background = QColor(255, 255, 255);
    /// The zoom of every page: the program's display scale factor, so that
    /// pages grow with the display as the program's other controls do (a page
    /// sees it as its devicePixelRatio). Set by the control, not by forms.
    double zoom_factor = 1.0;
    /// The process's network settings (SetBrowserNetwork). Set by the
    /// control, not by forms.
    BrowserNetwork network;
};

/// Where a posted message comes from, as the engine holds it.
struct WebMessageSource {
    /// The posting document's security origin ("scheme://host[:port]";
    /// "null" for an opaque one: a sandboxed frame, a document served with a
    /// sandboxing content security policy, a data: page).
    QString origin;
    /// True for the page's top-level document, false for a frame's.
    bool top_level = true;
    /// The posting document: the same text for every message of one
    /// document, another for every other document. Empty when unknown.
    QString document;
    /// At least 0: the page posted a message of this many characters, longer
    /// than kWebMessageMaxLength, and the text was not handed over.
    qint64 dropped_length = -1;
    /// True when further messages the document posted at once with this one
    /// are handed over right after it, in the same callback.
    bool more_follow = false;
};

/// The longest message text handed over, in UTF-16 code units (1 MiB).
inline constexpr qint64 kWebMessageMaxLength = 1024 * 1024;

/// One browser engine instance: a view with its page. The instance is owned
/// by its widget and ends with it.
class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    virtual QWidget* widget() = 0;
    virtual void navigate(const QUrl& url) = 0;
    /// Address of the document shown (or being loaded).
    virtual QUrl url() const = 0;
    /// Runs a script in the main world of the top document; done gets its
    /// completion value (invalid for undefined or a thrown error). done is
    /// called from inside an engine callback, or never when the page ends first.
    virtual void run_script(const QString& script, std::function<void(const QVariant&)> done) = 0;
    /// Runs script as run_script does, but only when the top document shown
    /// is still document (a WebMessageSource's); done gets ran false, and the
    /// script does not run, when it is another one.
    virtual void run_script_in_document(
        const QString& document, const QString& script,
        std::function<void(bool ran, const QVariant& result)> done) = 0;

    // Raised by the engine, synchronously inside its own callbacks.
    /// A document of the page (the top one or a frame's) posted a message.
    std::function<void(const QString& text, const WebMessageSource& source)> on_web_message;
    /// A navigation started by navigate(asked) committed a document (after
    /// the server's redirects, if any) of this origin ("scheme://host[:port]",
    /// http and https only). Navigations the page makes do not count.
    std::function<void(const QUrl& asked, const QString& origin)> on_own_navigation_committed;
    /// An uncaught exception or unhandled rejection in a document of the
    /// page: the engine's message, the script's address and line.
    std::function<void(const QString& message, const QString& source, int line)> on_page_error;
    std::function<void(bool ok)> on_load_finished;
    /// A load of the top document failed for a network reason (refused,
    /// unreachable, name, certificate, proxy): its address and the engine's
    /// error. Not raised for a page that came with an HTTP error status, nor
    /// for a load that was abandoned for another.
    std::function<void(const QUrl& url, const QString& error)> on_load_failed;
    /// The page's renderer process ended; pending scripts will not complete.
    /// how: the way it ended, for the log ("killed, exit code 9").
    std::function<void(const QString& how)> on_renderer_ended;
    /// The page asked for a new window (window.open, a link with
    /// target=_blank): returns the engine, made for it by the same module,
    /// that is to show the new page; nullptr ignores the request.
    std::function<BrowserEngine*()> on_new_window;
    /// The page called window.close() (the engine allows that only in a
    /// window a script opened).
    std::function<void()> on_close_requested;
    /// The title of the page changed.
    std::function<void(const QString& title)> on_title_changed;
};

/// The module's one exported function: creates an engine whose widget is a
/// child of parent. nullptr when the engine cannot be created.
using CreateBrowserEngineFunction = BrowserEngine* (*)(QWidget* parent,
                                                       const BrowserSettings* settings,
                                                       int interface_version);
inline constexpr char kCreateBrowserEngineSymbol[] = "r27_create_browser_engine";
/// Raised whenever BrowserEngine or BrowserSettings change shape, so that a
/// stale module is refused rather than called with the wrong layout.
inline constexpr int kBrowserEngineInterfaceVersion = 5;

}  // namespace framework
