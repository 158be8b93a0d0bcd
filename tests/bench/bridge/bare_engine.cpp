// The bare peer of the bridge benchmark: a plain Qt WebEngine program on the
// same Qt, with one view showing the page given on the command line and the
// engine's own message path to the program, a QWebChannel. The page's
// window.chrome.webview.postMessage(value) sends the value's text to a host
// object; a message naming action "1" is answered at once by calling the
// page's onNativeResult with a fixed identity record through runJavaScript.
// Nothing else is answered, and there is no POS service, JSON engine or
// window scan: what is left is what any program pays for a message.
//
//   bare_engine URL

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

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

const char kAnswer[] =
    R"(onNativeResult('{"userId":"09","UUId":"0","machine_code":"","storeCode":"11010001",)"
    R"("storeName":"演示便利店"}');)";

}  // namespace

class Host : public QObject {
    Q_OBJECT
public:
    explicit Host(QWebEnginePage* page) : page_(page) {}

public slots:
    void postMessage(const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value(QStringLiteral("action")).toVariant().toString() == QLatin1String("1"))
            page_->runJavaScript(QString::fromUtf8(kAnswer));
    }

private:
    QWebEnginePage* page_;
};

int main(int argc, char** argv) {
    if (argc != 2) return 2;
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

    Host host(page);
    QWebChannel channel;
    channel.registerObject(QStringLiteral("host"), &host);
    page->setWebChannel(&channel, QWebEngineScript::MainWorld);

    view.setWindowTitle(QStringLiteral("bare engine"));
    view.resize(900, 580);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}

#include "bare_engine.moc"
