// The web engine module: a browser engine on Qt WebEngine, loaded by the
// browser control the first time one is created (see browser_engine.h).

#include <QAuthenticator>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QShortcut>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstring>

#include "framework/browser_engine.h"

// The framework's category: the module links nothing of the framework.
Q_LOGGING_CATEGORY(LogEngine, "r27.framework", QtInfoMsg)

namespace {

using framework::BrowserEngine;
using framework::BrowserNetwork;
using framework::BrowserSettings;

// The process's network settings, as the last engine was given them (every
// control gives the same).
BrowserNetwork g_network;
// The proxy's credentials were given since the last page that loaded: asked
// again, the proxy refused them.
bool g_proxy_credentials_given = false;

// The engine takes its proxy from Qt's application proxy, never from the
// environment: the program's own choice for everything it fetches.
void ApplyProxy(const BrowserNetwork& network) {
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(
        network.proxy_host.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy)
                                     : QNetworkProxy(QNetworkProxy::HttpProxy, network.proxy_host,
                                                     static_cast<quint16>(network.proxy_port)));
}

// The engine trusts its own certificate store only; the system's (where
// update-ca-certificates puts a chain's authority, and which the transfer
// library reads) is asked here. The authorities are read once.
bool TrustedBySystem(const QList<QSslCertificate>& chain, const QString& host) {
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        QList<QSslCertificate> authorities;
        if (!g_network.ca_file.isEmpty())
            authorities += QSslCertificate::fromPath(g_network.ca_file, QSsl::Pem);
        if (!g_network.ca_folder.isEmpty())
            authorities +=
                QSslCertificate::fromPath(g_network.ca_folder + QStringLiteral("/*"), QSsl::Pem,
                                          QSslCertificate::PatternSyntax::Wildcard);
        // QSslCertificate::verify checks against the default configuration's
        // authorities; nothing else of the process speaks TLS through Qt.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(configuration);
        if (authorities.isEmpty())
            qCWarning(LogEngine) << "no certificate authority read from" << g_network.ca_file
                                 << g_network.ca_folder;
    }
    return !chain.isEmpty() && QSslCertificate::verify(chain, host).isEmpty();
}

void OnCertificateError(const QWebEngineCertificateError& error) {
    QWebEngineCertificateError answer = error;
    const QString host = error.url().host();
    if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
        TrustedBySystem(error.certificateChain(), host)) {
        answer.acceptCertificate();
        return;
    }
    qCWarning(LogEngine).noquote() << "certificate of" << host << "refused:" << error.description()
                                   << QStringLiteral("(%1)").arg(int(error.type()));
    answer.rejectCertificate();
}

void OnProxyAuthentication(QAuthenticator* authenticator, const QString& proxy_host) {
    // Left empty, the request fails once instead of being asked again.
    if (g_network.proxy_user.isEmpty()) {
        qCWarning(LogEngine) << "the proxy" << proxy_host << "asks for credentials; none are set";
        *authenticator = QAuthenticator();
        return;
    }
    if (g_proxy_credentials_given) {
        qCWarning(LogEngine) << "the proxy" << proxy_host << "refused the credentials";
        *authenticator = QAuthenticator();
        return;
    }
    g_proxy_credentials_given = true;
    authenticator->setUser(g_network.proxy_user);
    authenticator->setPassword(g_network.proxy_password);
}

// A failed load of the top document that says the network was the reason:
// not an abandoned load (internal), nor a page that came with an error status
// of its server. A 407 is the proxy's answer, whose credentials the engine
// could not give, not the server's page.
bool IsNetworkFailure(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return false;
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return info.errorCode() == 407;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::CertificateErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return true;
    default:
        return false;
    }
}

// How long after a load the program's zoom is given once more.
constexpr int kZoomAgainMs = 300;
// The longest the window's first paint waits for the first navigation to
// start (see hold_window_paint).
constexpr int kPaintHeldAtMostMs = 200;

// Pages call window.chrome.webview.postMessage(value) as they do on the
// Windows host. The function lives in the page's own (main) world, so page
// scripts could reach anything it uses; it therefore only turns the value into
// text and hands it over as a DOM event, with the document's own identifier
// (random, made when the document's window is). A script of our own in an
// isolated world, which the page cannot see or alter, picks the event up, adds
// whether the document is the top-level one and its security origin
// (self.origin: "null" for a sandboxed document, a sandboxing content security
// policy included), and reports all through the console, prefixed with a
// random token that exists only in the isolated world and here. Console
// messages reach us from every frame, in order, with no network request, so a
// page's content security policy or a redirect cannot interfere.
//
// The messages a document posts in one go (one script, up to its microtask
// checkpoint) go out together, in one console message: the engine hands
// every console message to the program in an event-loop turn of its own, and
// the program's coalescing of what a turn brings (the page's titles) would
// otherwise see one message a turn. Each is framed by its length, which the
// isolated world counts, so no text can pass for the next message's header.
//
// The event goes through window.performance rather than the window or the
// document: document.open() (and so a document.write() after the load) erases
// every event listener of the document, its nodes and its window, ours in the
// isolated world included, but not those of the window's other objects. The
// function and window.chrome cannot be redefined or deleted by the page.
//
// A message longer than the limit is not handed over; its length is.
//
// %1 = the event's name, %2 = the name of the document check the program's
// scripts call, %3 = the longest message.
const char kMainWorldScript[] = R"JS((() => {
  'use strict';
  const target = window.performance, dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent, stringify = JSON.stringify, define = Object.defineProperty;
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  let id = '';
  for (let i = 0; i < words.length; ++i) id += (i ? '-' : '') + words[i].toString(16);
  const webview = new EventTarget();
  define(webview, 'postMessage', {
    value: function postMessage(message) {
      const text = typeof message === 'string' ? message : stringify(message);
      if (typeof text !== 'string') throw new TypeError('postMessage: the value has no JSON form');
      const detail = text.length > %3 ? 'L' + id + '\n' + text.length : 'M' + id + '\n' + text;
      dispatch.call(target, new Custom('%1', { detail }));
    },
  });
  define(webview, '%2', { value: (asked) => asked === id });
  let chrome = window.chrome;
  if (chrome === null || (typeof chrome !== 'object' && typeof chrome !== 'function')) chrome = {};
  try {
    define(chrome, 'webview', { value: webview, enumerable: true });
    define(window, 'chrome', { value: chrome, enumerable: true });
  } catch (e) {}
})();)JS";

// Each message: "t" or "f", the origin, the detail's length and the detail,
// each part after a line feed; a batch grows up to the longest message before
// it goes out.
// %1 = the event's name, %2 = the token, %3 = the longest message.
const char kIsolatedWorldScript[] = R"JS((() => {
  'use strict';
  const log = console.log.bind(console), prefix = '%2\n', later = queueMicrotask;
  let batch = '';
  const flush = () => {
    const text = batch;
    batch = '';
    if (text) log(prefix + text);
  };
  window.performance.addEventListener('%1', (event) => {
    event.stopImmediatePropagation();
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const message = (window === window.top ? 't' : 'f') + '\n' + self.origin + '\n' +
        detail.length + '\n' + detail;
    if (batch && batch.length + message.length > %3) flush();
    if (!batch) later(flush);
    batch += message;
  }, true);
})();)JS";

// What a script of the program is wrapped in to run only in one document: the
// check is the document's own function (see kMainWorldScript), which the page
// cannot replace; anything else gives the token.
// %1 = the check's name, %2 = the document, %3 = the token, %4 = the script.
const char kInDocumentScript[] = R"JS(if ((() => {
  try { return window.chrome.webview['%1']('%2') === true; } catch (e) { return false; }
})()) {
%4
} else { '%3' })JS";

// "scheme://host[:port]" of an http or https address, as the engine spells
// origins; empty for any other address.
QString OriginOf(const QUrl& url) {
    const QString scheme = url.scheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QString();
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = url.port();
    const int default_port = scheme == QLatin1String("http") ? 80 : 443;
    return scheme + QStringLiteral("://") + host +
           (port < 0 || port == default_port ? QString() : QStringLiteral(":%1").arg(port));
}

bool IsDocumentId(const QString& document) {
    if (document.isEmpty() || document.size() > 64) return false;
    for (const QChar c : document)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'-')) return false;
    return true;
}

QString RandomHex(int words) {
    QString text;
    for (int i = 0; i < words; ++i)
        text += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                         QLatin1Char('0'));
    return text;
}

QString TerminationText(int status, int exit_code) {
    const char* how = "ended abnormally";
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        how = "ended normally";
        break;
    case QWebEnginePage::AbnormalTerminationStatus:
        break;
    case QWebEnginePage::CrashedTerminationStatus:
        how = "crashed";
        break;
    case QWebEnginePage::KilledTerminationStatus:
        how = "killed";
        break;
    }
    return QStringLiteral("%1, exit code %2").arg(QLatin1String(how)).arg(exit_code);
}

QWebEngineScript DocumentScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    return script;
}

// One profile for every control of the program, so that the browser window
// and the payment window share one engine and one cookie store. It keeps its
// data in the engine's default place for a named profile (under the user's
// data folder), as a browser control with no user data folder of its own does.
QWebEngineProfile* SharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile)
        profile = new QWebEngineProfile(QStringLiteral("Default"), QCoreApplication::instance());
    return profile;
}

class BridgePage : public QWebEnginePage {
public:
    BridgePage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent),
          prefix_(RandomHex(4) + QLatin1Char('\n')),
          check_name_(QStringLiteral("r27-") + RandomHex(2)),
          other_document_(RandomHex(4)) {
        const QString event_name = QStringLiteral("r27-webview-") + RandomHex(2);
        scripts().insert(DocumentScript(
            QStringLiteral("r27-webview"),
            QString::fromLatin1(kMainWorldScript)
                .arg(event_name, check_name_, QString::number(framework::kWebMessageMaxLength)),
            QWebEngineScript::MainWorld));
        scripts().insert(DocumentScript(QStringLiteral("r27-webview-relay"),
                                        QString::fromLatin1(kIsolatedWorldScript)
                                            .arg(event_name, prefix_.chopped(1),
                                                 QString::number(framework::kWebMessageMaxLength)),
                                        QWebEngineScript::ApplicationWorld));
    }

    std::function<void(const QString&, const framework::WebMessageSource&)> on_message;
    std::function<void(const QString&, const QString&, int)> on_page_error;
    std::function<QWebEnginePage*()> on_create_window;

    /// Script, wrapped to run only in document; the result is other_document()
    /// when it is not the one shown.
    QString in_document(const QString& document, const QString& script) const {
        return QString::fromLatin1(kInDocumentScript)
            .arg(check_name_, IsDocumentId(document) ? document : QStringLiteral("none"),
                 other_document_, script);
    }
    const QString& other_document() const { return other_document_; }

    /// The next top-level navigation is the program's own (navigate()).
    void own_navigation_starts(const QUrl& asked) {
        own_navigation_ = true;
        own_load_pending_ = true;
        asked_ = asked;
    }
    /// True while the top-level navigation is the one the program started,
    /// with the server's redirects.
    bool own_navigation() const { return own_navigation_; }
    /// The address the program's navigation asked for.
    const QUrl& asked() const { return asked_; }

protected:
    QWebEnginePage* createWindow(WebWindowType) override {
        // Pop-ups, tabs and background tabs alike: the program has windows only.
        return on_create_window ? on_create_window() : nullptr;
    }

    bool acceptNavigationRequest(const QUrl& url, NavigationType type,
                                 bool is_main_frame) override {
        // A redirect continues the navigation it belongs to; any other
        // top-level navigation is the program's only when it is the load
        // navigate() asked for.
        if (is_main_frame && type != NavigationTypeRedirect) {
            own_navigation_ = own_load_pending_ && type == NavigationTypeTyped;
            own_load_pending_ = false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override {
        if (!message.startsWith(prefix_)) {
            // The engine reports uncaught exceptions and unhandled rejections
            // as errors that start so.
            if (level == ErrorMessageLevel && message.startsWith(QLatin1String("Uncaught")) &&
                on_page_error)
                on_page_error(message, source, line);
            QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
            return;
        }
        // The messages of the batch, each "t" or "f", origin, the detail's
        // length, then the detail ("M" or "L" and the document, then the text
        // or the length), each part after a line feed. The relay writes every
        // part; anything else ends the batch.
        QStringView rest = QStringView(message).mid(prefix_.size());
        while (!rest.isEmpty()) {
            if (rest.size() < 2 || (rest[0] != u't' && rest[0] != u'f') || rest[1] != u'\n') return;
            const qsizetype origin_end = rest.indexOf(QLatin1Char('\n'), 2);
            if (origin_end < 0) return;
            const qsizetype length_end = rest.indexOf(QLatin1Char('\n'), origin_end + 1);
            if (length_end < 0) return;
            bool length_ok = false;
            const qsizetype length =
                rest.mid(origin_end + 1, length_end - origin_end - 1).toLongLong(&length_ok);
            if (!length_ok || length < 0 || length > rest.size() - length_end - 1) return;
            const QStringView detail = rest.mid(length_end + 1, length);
            const bool top_level = rest[0] == u't';
            const QStringView origin = rest.mid(2, origin_end - 2);
            rest = rest.mid(length_end + 1 + length);
            deliver(top_level, origin, detail, !rest.isEmpty());
        }
    }

private:
    // One message of the relay's: its detail is "M" or "L" and the document,
    // then after a line feed the text or its length.
    void deliver(bool top_level, QStringView origin, QStringView detail, bool more_follow) {
        if (detail.size() < 2 || !on_message) return;
        const qsizetype document_end = detail.indexOf(QLatin1Char('\n'), 1);
        if (document_end < 0) return;
        framework::WebMessageSource source_of;
        source_of.top_level = top_level;
        source_of.more_follow = more_follow;
        source_of.origin = origin.toString();
        source_of.document = detail.mid(1, document_end - 1).toString();
        const QStringView text = detail.mid(document_end + 1);
        if (detail[0] == u'L') {
            source_of.dropped_length = text.toLongLong();
            on_message(QString(), source_of);
        } else {
            on_message(text.toString(), source_of);
        }
    }

    const QString prefix_;
    const QString check_name_;
    const QString other_document_;
    bool own_navigation_ = false;
    bool own_load_pending_ = false;
    QUrl asked_;
};

class QtBrowserEngine : public QWebEngineView, public BrowserEngine {
public:
    QtBrowserEngine(QWidget* parent, const BrowserSettings& settings)
        : QWebEngineView(parent), settings_(settings) {
        setPage(make_page());
        setContextMenuPolicy(settings.default_context_menus_enabled ? Qt::DefaultContextMenu
                                                                    : Qt::NoContextMenu);
        if (settings.dev_tools_enabled) {
            auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F12), this);
            QObject::connect(shortcut, &QShortcut::activated, this, [this] { open_dev_tools(); });
        }
    }

    ~QtBrowserEngine() override {
        release_window_paint();
        if (dev_tools_) delete dev_tools_.data();
    }

    QWidget* widget() override { return this; }
    void navigate(const QUrl& url) override {
        if (renderer_ended_) {
            // A page whose renderer has ended is replaced by a new one: the
            // engine does not always give the old page's next document our
            // document scripts (seen after a renderer was killed: the page
            // loads, but without window.chrome.webview). Nothing of the old
            // page is running now.
            renderer_ended_ = false;
            const QPointer<QWebEnginePage> old = page();
            setPage(make_page());
            // Made with this view as its parent, which a view may keep: let
            // go, or every renderer end would leave a page behind.
            if (old) old->deleteLater();
        }
        static_cast<BridgePage*>(page())->own_navigation_starts(url);
        if (!navigated_) {
            navigated_ = true;
            hold_window_paint();
        }
        page()->load(url);
    }
    QUrl url() const override { return renderer_ended_ ? ended_url_ : page()->url(); }
    void run_script(const QString& script, std::function<void(const QVariant&)> done) override {
        page()->runJavaScript(script, QWebEngineScript::MainWorld,
                              [done = std::move(done)](const QVariant& result) { done(result); });
    }
    void run_script_in_document(const QString& document, const QString& script,
                                std::function<void(bool, const QVariant&)> done) override {
        auto* page = static_cast<BridgePage*>(this->page());
        page->runJavaScript(
            page->in_document(document, script), QWebEngineScript::MainWorld,
            [done = std::move(done), other = page->other_document()](const QVariant& result) {
                if (result == QVariant(other))
                    done(false, QVariant());
                else
                    done(true, result);
            });
    }

private:
    // Composited with GL, a window's first paint makes the GL driver compile
    // the window's shaders on this thread (70-80 ms with a driver that runs
    // on the CPU), and the first steps of the engine's navigation, which run
    // on this thread too, wait behind it: the renderer only starts loading
    // the page after that. So the window's paint waits until the navigation
    // has started (a few ms), and the shaders compile while the page loads.
    void hold_window_paint() {
        QWidget* window = this->window();
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        if (!shared || !shared->isValid() || !window->updatesEnabled()) return;
        window->setUpdatesEnabled(false);
        held_window_ = window;
        QObject::connect(
            page(), &QWebEnginePage::loadStarted, this, [this] { release_window_paint(); },
            Qt::SingleShotConnection);
        QTimer::singleShot(kPaintHeldAtMostMs, this, [this] { release_window_paint(); });
    }

    void release_window_paint() {
        if (held_window_) held_window_->setUpdatesEnabled(true);
        held_window_ = nullptr;
    }

    void open_dev_tools() {
        if (!dev_tools_) {
            dev_tools_ = new QWebEngineView();
            dev_tools_->setAttribute(Qt::WA_DeleteOnClose);
            dev_tools_->resize(900, 600);
            page()->setDevToolsPage(dev_tools_->page());
        }
        dev_tools_->show();
        dev_tools_->raise();
    }

    BridgePage* make_page() {
        auto* page = new BridgePage(SharedProfile(), this);
        page->on_message = [this](const QString& text, const framework::WebMessageSource& source) {
            if (on_web_message) on_web_message(text, source);
        };
        page->on_page_error = [this](const QString& message, const QString& source, int line) {
            if (on_page_error) on_page_error(message, source, line);
        };
        page->setBackgroundColor(settings_.default_background);
        const double zoom = settings_.zoom_factor > 0 ? settings_.zoom_factor : 1.0;
        page->setZoomFactor(zoom);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                                       settings_.scripts_enabled);
        // The engine keeps a zoom per renderer: a document of another site
        // gets a new renderer at 1.0, and what the page reads back of its
        // zoom (and keeps as its own figure) is not always what the shown
        // document has. So the program's zoom is given again, whatever the
        // page says it is, as soon as a renderer takes over or a document
        // commits, once it has loaded and once more a moment later (the
        // engine applies its own figure after the load). Giving the zoom a
        // document has changes nothing.
        const auto keep_zoom = [page = QPointer<QWebEnginePage>(page), zoom] {
            if (page) page->setZoomFactor(zoom);
        };
        QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, this, keep_zoom);
        QObject::connect(page, &QWebEnginePage::urlChanged, this, keep_zoom);
        QObject::connect(page, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
            if (!page->own_navigation() || !on_own_navigation_committed) return;
            const QString origin = OriginOf(url);
            if (!origin.isEmpty()) on_own_navigation_committed(page->asked(), origin);
        });
        QObject::connect(page, &QWebEnginePage::loadFinished, this,
                         [this, page, keep_zoom](bool ok) {
                             keep_zoom();
                             QTimer::singleShot(kZoomAgainMs, page, keep_zoom);
                             if (ok) g_proxy_credentials_given = false;
                             if (on_load_finished) on_load_finished(ok);
                         });
        QObject::connect(page, &QWebEnginePage::loadingChanged, this,
                         [this, page](const QWebEngineLoadingInfo& info) {
                             if (page != this->page() || !IsNetworkFailure(info)) return;
                             if (on_load_failed)
                                 on_load_failed(info.url(), QStringLiteral("%1 (%2)").arg(
                                                                info.errorString(),
                                                                QString::number(info.errorCode())));
                         });
        QObject::connect(page, &QWebEnginePage::certificateError, this, OnCertificateError);
        QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
                         [](const QUrl&, QAuthenticator* authenticator, const QString& proxy_host) {
                             OnProxyAuthentication(authenticator, proxy_host);
                         });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
                         // The status by reference and read as its bytes: with its
                         // zygote gone the engine reports -1, which is no value of the
                         // enumeration, and reading it as one is undefined.
                         [this, page](const QWebEnginePage::RenderProcessTerminationStatus& status,
                                      int exit_code) {
                             if (page != this->page()) return;
                             ended_url_ = page->url();
                             renderer_ended_ = true;
                             int raw_status = 0;
                             static_assert(sizeof raw_status == sizeof status);
                             std::memcpy(&raw_status, &status, sizeof raw_status);
                             if (on_renderer_ended)
                                 on_renderer_ended(TerminationText(raw_status, exit_code));
                         });
        page->on_create_window = [this]() -> QWebEnginePage* {
            BrowserEngine* other = on_new_window ? on_new_window() : nullptr;
            // Made by this module, so it is one of ours.
            return other ? static_cast<QtBrowserEngine*>(other)->page() : nullptr;
        };
        QObject::connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
            if (on_close_requested) on_close_requested();
        });
        QObject::connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
            if (on_title_changed) on_title_changed(title);
        });
        if (dev_tools_) page->setDevToolsPage(dev_tools_->page());
        return page;
    }

    const BrowserSettings settings_;
    bool navigated_ = false;
    QPointer<QWidget> held_window_;
    bool renderer_ended_ = false;
    QUrl ended_url_;
    QPointer<QWebEngineView> dev_tools_;
};

}  // namespace

extern "C" Q_DECL_EXPORT BrowserEngine* r27_create_browser_engine(QWidget* parent,
                                                                  const BrowserSettings* settings,
                                                                  int interface_version) {
    if (interface_version != framework::kBrowserEngineInterfaceVersion || !settings) return nullptr;
    if (!QCoreApplication::instance()) return nullptr;
    // Without a valid shared GL context (software compositing chosen, or no
    // OpenGL on this display) the engine composites in software; Qt Quick
    // must then not ask for GL either.
    static const bool graphics_chosen = [] {
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        if (!shared || !shared->isValid())
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)graphics_chosen;
    g_network = settings->network;
    ApplyProxy(g_network);
    return new QtBrowserEngine(parent, *settings);
}
