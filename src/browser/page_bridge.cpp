// The page bridge: what the browser window does with the messages pages post.

#include "browser/page_bridge.h"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include "browser/browser_host.h"
#include "browser/browser_window.h"
#include "browser/log.h"
#include "script/json_document.h"
#include "util/environment_settings.h"
#include "util/geometry.h"

namespace {

int DefaultPort(const QString& scheme) {
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return 443;
    return -1;
}

// The origin of a refused message, once per origin: a page may post on a
// timer. Never the message itself.
void LogRefusedOrigin(const QString& origin) {
    static QSet<QString> logged;
    if (logged.size() >= 64 || logged.contains(origin)) return;
    logged.insert(origin);
    qCWarning(LogBrowser) << "page message refused from origin" << origin.left(300);
}

}  // namespace

QString NativeResultScript(const QString& text) {
    QString literal;
    literal.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            literal += QLatin1String("\\\\");
            break;
        case u'\'':
            literal += QLatin1String("\\'");
            break;
        case u'\r':
            literal += QLatin1String("\\r");
            break;
        case u'\n':
            literal += QLatin1String("\\n");
            break;
        case 0:
            // Raw in the literal, the script engine of a page may take it for
            // the end of the script's text.
            literal += QLatin1String("\\u0000");
            break;
        case 0x2028:
            literal += QLatin1String("\\u2028");
            break;
        case 0x2029:
            literal += QLatin1String("\\u2029");
            break;
        default:
            literal += c;
        }
    }
    return QStringLiteral("onNativeResult('") + literal + QStringLiteral("');");
}

bool IsWebAppOrigin(const QString& origin) {
    const QUrl app(environment_settings::WebAppServer());
    // QUrl lower-cases the setting's scheme and host.
    if (!app.isValid() || app.host().isEmpty()) return false;
    // The origin is read as the engine spells it (location.origin: scheme,
    // "://", host, and ":port" unless it is the default), never through
    // QUrl: its lenient host reading takes "127.0.0B1" for 127.0.0.1 (a
    // binary "0b1"), while for the engine that is the name of another host.
    const QString scheme_part = app.scheme() + QStringLiteral("://");
    if (!origin.startsWith(scheme_part)) return false;
    const QStringView authority = QStringView(origin).mid(scheme_part.size());
    const QString host = app.host().contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + app.host() + QLatin1Char(']')
                             : app.host();
    if (!authority.startsWith(host)) return false;
    const QStringView port_part = authority.mid(host.size());
    int port = DefaultPort(app.scheme());
    if (!port_part.isEmpty()) {
        // ":" and one to five digits; anything else (a path, a user part,
        // a longer host) is another origin.
        const QStringView digits = port_part.mid(1);
        if (port_part[0] != QLatin1Char(':') || digits.isEmpty() || digits.size() > 5) return false;
        for (const QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        port = digits.toInt();
    }
    return port == app.port(DefaultPort(app.scheme()));
}

void rg_LiuLanQiChuangKou::on_web_message(framework::BrowserControl* sender, const QString& text,
                                          const QString& origin) {
    // This window's control, or that of a pop-up one of its pages opened.
    if (!is_own_control(sender)) return;
    // Only the web application may ask: the window can also show the loading
    // page, a site the clerk followed a link to, or a frame of another site,
    // and none of them is to learn the shop's identity or open payment windows.
    if (!IsWebAppOrigin(origin)) {
        LogRefusedOrigin(origin);
        return;
    }

    L_JSON document;
    QString error_text;
    document.Parse(text, error_text);  // not JSON: the action reads as empty text
    const QString action = document.GetText(QStringLiteral("action"));
    if (action == QLatin1String("1")) {
        // Answered when the query on the identity worker has ended; the other
        // messages are handled meanwhile. The page that asked is gone when its
        // window has closed: the answer is then dropped.
        const auto query = [this] { return query_identity(); };
        const auto answered =
            [sender, page = QPointer<QWidget>(sender->widget())](const QString& identity) {
                if (page) sender->run_script_and_wait(NativeResultScript(identity));
            };
        identity_worker_.run<QString>(query, answered);
    } else if (action == QLatin1String("2")) {
        set_title(document.GetText(QStringLiteral("params[0]")));
    } else if (action == QLatin1String("3")) {
        if (host_) {
            host_->set_payment_address(document.GetText(QStringLiteral("params[0]")));
            host_->open_payment_window();
        }
    } else if (action == QLatin1String("4")) {
        place_payment_window();
    }
    document.Clear();
}

void rg_LiuLanQiChuangKou::place_payment_window() {
    const platform::WindowHandle window = host_ ? host_->payment_window_handle() : 0;
    if (!window) return;  // the payment window is closed
    const Window_Postion rect(window);
    QList<Screen_Rect> monitors;
    EnumerateMonitors(monitors);
    if (monitors.isEmpty()) return;
    int x = 0;
    int y = 0;
    if (monitors.size() < 2) {
        x = monitors[0].right / 2 - rect.width / 2;
        y = monitors[0].bottom / 2 - rect.height / 2;
    } else {
        x = monitors[1].left + 5;
        y = monitors[1].top + 5;
    }
    MoveWindowKeepSize(window, x, y);
}
