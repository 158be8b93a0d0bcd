// The web engine module: a browser engine on Qt WebEngine, loaded by the
// browser control the first time one is created (see browser_engine.h).

#include <QCoreApplication>
#include <QKeySequence>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QShortcut>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "framework/browser_engine.h"

namespace {

using framework::BrowserEngine;
using framework::BrowserSettings;

// How long after a load the program's zoom is given once more.
constexpr int kZoomAgainMs = 300;

// Pages call window.chrome.webview.postMessage(value) as they do on the
// Windows host. The function lives in the page's own (main) world, so page
// scripts could reach anything it uses; it therefore only turns the value into
// text and hands it over as a DOM event. A script of our own in an isolated
// world, which the page cannot see or alter, picks the event up, adds the
// frame's real origin (location.origin as that world sees it) and reports
// both through the console, prefixed with a random token that exists only in
// the isolated world and here. Console messages reach us from every frame, in
// order, with no network request, so a page's content security policy or a
// redirect cannot interfere, and a cross-origin frame reports its own origin.
//
// %1 = the event's name.
const char kMainWorldScript[] = R"JS((() => {
  'use strict';
  const doc = document, dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent, stringify = JSON.stringify, define = Object.defineProperty;
  const webview = new EventTarget();
  define(webview, 'postMessage', {
    value: function postMessage(message) {
      const text = typeof message === 'string' ? message : stringify(message);
      if (typeof text !== 'string') throw new TypeError('postMessage: the value has no JSON form');
      dispatch.call(doc, new Custom('%1', { detail: text }));
    },
  });
  let chrome = window.chrome;
  if (chrome === null || (typeof chrome !== 'object' && typeof chrome !== 'function')) {
    chrome = {};
    window.chrome = chrome;
  }
  define(chrome, 'webview', { value: webview, enumerable: true });
})();)JS";

// %1 = the event's name, %2 = the token.
const char kIsolatedWorldScript[] = R"JS((() => {
  'use strict';
  const log = console.log.bind(console), prefix = '%2\n';
  window.addEventListener('%1', (event) => {
    event.stopImmediatePropagation();
    if (typeof event.detail === 'string') log(prefix + location.origin + '\n' + event.detail);
  }, true);
})();)JS";

QString RandomHex(int words) {
    QString text;
    for (int i = 0; i < words; ++i)
        text += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                         QLatin1Char('0'));
    return text;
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
        : QWebEnginePage(profile, parent), prefix_(RandomHex(4) + QLatin1Char('\n')) {
        const QString event_name = QStringLiteral("r27-webview-") + RandomHex(2);
        scripts().insert(DocumentScript(QStringLiteral("r27-webview"),
                                        QString::fromLatin1(kMainWorldScript).arg(event_name),
                                        QWebEngineScript::MainWorld));
        scripts().insert(DocumentScript(
            QStringLiteral("r27-webview-relay"),
            QString::fromLatin1(kIsolatedWorldScript).arg(event_name, prefix_.chopped(1)),
            QWebEngineScript::ApplicationWorld));
    }

    std::function<void(const QString&, const QString&)> on_message;
    std::function<QWebEnginePage*()> on_create_window;

protected:
    QWebEnginePage* createWindow(WebWindowType) override {
        // Pop-ups, tabs and background tabs alike: the program has windows only.
        return on_create_window ? on_create_window() : nullptr;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override {
        if (!message.startsWith(prefix_)) {
            QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
            return;
        }
        const qsizetype origin_end = message.indexOf(QLatin1Char('\n'), prefix_.size());
        if (origin_end < 0) return;
        const QString origin = message.mid(prefix_.size(), origin_end - prefix_.size());
        if (on_message) on_message(message.mid(origin_end + 1), origin);
    }

private:
    const QString prefix_;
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
        if (dev_tools_) delete dev_tools_.data();
    }

    QWidget* widget() override { return this; }
    void navigate(const QUrl& url) override {
        if (renderer_ended_) {
            // A page whose renderer has ended is replaced by a new one: the
            // engine does not always give the old page's next document our
            // document scripts (seen after a renderer was killed: the page
            // loads, but without window.chrome.webview). The view deletes
            // the old page, its child; nothing of it is running now.
            renderer_ended_ = false;
            setPage(make_page());
        }
        page()->load(url);
    }
    QUrl url() const override { return renderer_ended_ ? ended_url_ : page()->url(); }
    void run_script(const QString& script, std::function<void(const QVariant&)> done) override {
        page()->runJavaScript(script, QWebEngineScript::MainWorld,
                              [done = std::move(done)](const QVariant& result) { done(result); });
    }

private:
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
        page->on_message = [this](const QString& text, const QString& origin) {
            if (on_web_message) on_web_message(text, origin);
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
        QObject::connect(page, &QWebEnginePage::loadFinished, this,
                         [this, page, keep_zoom](bool ok) {
                             keep_zoom();
                             QTimer::singleShot(kZoomAgainMs, page, keep_zoom);
                             if (on_load_finished) on_load_finished(ok);
                         });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, page] {
            if (page != this->page()) return;
            ended_url_ = page->url();
            renderer_ended_ = true;
            if (on_renderer_ended) on_renderer_ended();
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
    // Without a valid shared GL context (no OpenGL on this display) the
    // engine composites in software; Qt Quick must then not ask for GL either.
    static const bool graphics_chosen = [] {
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        if (!shared || !shared->isValid())
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)graphics_chosen;
    return new QtBrowserEngine(parent, *settings);
}
