#include "peer_view.h"

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace peer {

namespace {

// Messages posted before the channel is up wait in a queue.
const char kShim[] = R"JS((() => {
  const queue = [];
  let host = null;
  const send = (m) => {
    const text = typeof m === 'string' ? m : JSON.stringify(m);
    if (host) host.postMessage(text); else queue.push(text);
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: send };
  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.host;
    for (const text of queue.splice(0)) host.postMessage(text);
  });
})();)JS";

}  // namespace

class Host : public QObject {
    Q_OBJECT
public:
    Host(View view, MessageHandler handler) : view_(view), handler_(std::move(handler)) {}

public slots:
    void postMessage(const QString& text) {
        handler_(view_, QJsonDocument::fromJson(text.toUtf8()).object());
    }

private:
    View view_;
    MessageHandler handler_;
};

int Run(int argc, char** argv, const QString& title, const QString& url, MessageHandler handler) {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QWebEngineView view;
    QWebEnginePage* page = view.page();
    QFile channel_js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel_js.open(QIODevice::ReadOnly)) return 1;
    QWebEngineScript script;
    script.setName(QStringLiteral("bridge"));
    script.setSourceCode(QString::fromUtf8(channel_js.readAll()) + QString::fromUtf8(kShim));
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    page->scripts().insert(script);

    Host host(View{&view, page}, std::move(handler));
    QWebChannel channel;
    channel.registerObject(QStringLiteral("host"), &host);
    page->setWebChannel(&channel, QWebEngineScript::MainWorld);

    view.setWindowTitle(title);
    view.resize(900, 580);
    view.load(QUrl(url));
    view.show();
    return app.exec();
}

}  // namespace peer

#include "peer_view.moc"
