#pragma once
// What the bridge benchmark's peers share: a plain Qt WebEngine program on the
// same Qt, with one view showing a page and the engine's own message path to
// the program, a QWebChannel. The page's window.chrome.webview.postMessage
// (value) sends the value's text to a host object, which hands each message,
// read with QJsonDocument, to the peer's handler on the UI thread.

#include <QJsonObject>
#include <QString>
#include <functional>

class QWebEnginePage;
class QWidget;

namespace peer {

/// The view: window (its top-level widget, whose title the page may set) and
/// page (to answer with runJavaScript).
struct View {
    QWidget* window = nullptr;
    QWebEnginePage* page = nullptr;
};

using MessageHandler = std::function<void(const View& view, const QJsonObject& message)>;

/// Runs the application: one view titled title showing url, each message
/// handed to handler; returns app.exec()'s result.
int Run(int argc, char** argv, const QString& title, const QString& url, MessageHandler handler);

}  // namespace peer
