// The same-work peer of the bridge benchmark: a plain Qt WebEngine program
// (see peer_view.h) whose host does the work of the program's action "1" the
// way a straightforward implementation would, on the UI thread:
// - the POS request, the same bytes as the program's (request line, header
//   lines, body), through one libcurl handle set up once and kept;
// - the answer read with QJsonDocument; an answer that is not an object with
//   members goes back to the page unchanged;
// - for a record: the window titles from the X server (the window manager's
//   client list and every window's name, each in one round trip, on a
//   connection opened once), the till number from the topmost POS window's
//   title, the operator code from the operation log named by "hd.install" in
//   the home folder, and the record written in the program's member order
//   (userId, UUId, machine_code, storeCode, storeName).
// Action "2" sets the window's title to params[0].
//
//   same_work_engine POS_SERVICE URL

#include <curl/curl.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEnginePage>
#include <QWidget>
#include <cstring>
#include <vector>

#include "peer_view.h"
#include "util/machine_code.h"

namespace {

// The program's request: its default terminal settings in the body, and its
// header lines (libcurl's own Accept, Content-Type and Expect lines removed).
const char kBody[] =
    "%7B%22sessionId%22%3A%22%22%2C%22terminalFeature%22%3A%222947318062953728%22%2C%22terminalNo"
    "%22%3A%22C547918230475%5Cn%22%7D";
const char kUserAgent[] =
    "User-agent: Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.102 Safari/537.36";

size_t Append(char* data, size_t size, size_t count, void* body) {
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

class PosClient {
public:
    explicit PosClient(const QByteArray& base)
        : url_(base + "/pda/systemadmin/querysvrversion"), easy_(curl_easy_init()) {
        const QByteArray referer = "Referer: " + url_;
        for (const char* line :
             {"Accept: */*", referer.constData(), "Accept-language: zh-CN,zh;q=0.9,en;q=0.8",
              kUserAgent, "Content-type: application/x-www-form-urlencoded",
              "Accept:", "Content-Type:", "Expect:"})
            headers_ = curl_slist_append(headers_, line);
        curl_easy_setopt(easy_, CURLOPT_URL, url_.constData());
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 60000L);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(std::strlen(kBody)));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, kBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~PosClient() {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }

    /// The answer's body as text; empty when the exchange failed.
    QString Ask() {
        body_.clear();
        if (curl_easy_perform(easy_) != CURLE_OK) return {};
        return QString::fromUtf8(body_);
    }

private:
    QByteArray url_;
    CURL* easy_;
    curl_slist* headers_ = nullptr;
    QByteArray body_;
};

class Titles {
public:
    Titles() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const auto intern = [this](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr);
            const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(r);
            return atom;
        };
        stacking_ = intern("_NET_CLIENT_LIST_STACKING");
        net_name_ = intern("_NET_WM_NAME");
        utf8_ = intern("UTF8_STRING");
    }
    ~Titles() { xcb_disconnect(c_); }

    /// The managed windows and their titles, bottom to top.
    std::vector<std::pair<xcb_window_t, QString>> List() {
        std::vector<std::pair<xcb_window_t, QString>> list;
        if (xcb_connection_has_error(c_)) return list;
        xcb_get_property_reply_t* stack = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, stacking_, XCB_ATOM_WINDOW, 0, 1 << 20), nullptr);
        if (!stack) return list;
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(stack));
        const int n = xcb_get_property_value_length(stack) / 4;
        std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
        for (int i = 0; i < n; ++i)
            cookies.emplace_back(
                xcb_get_property(c_, 0, windows[i], net_name_, utf8_, 0, 1024),
                xcb_get_property(c_, 0, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024));
        for (int i = 0; i < n; ++i) {
            QString title;
            for (const xcb_get_property_cookie_t cookie : {cookies[i].first, cookies[i].second}) {
                xcb_get_property_reply_t* r = xcb_get_property_reply(c_, cookie, nullptr);
                if (r && r->type != XCB_ATOM_NONE && title.isEmpty())
                    title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                              xcb_get_property_value_length(r));
                std::free(r);
            }
            list.emplace_back(windows[i], title);
        }
        std::free(stack);
        return list;
    }

    void Show(xcb_window_t window) {
        xcb_map_window(c_, window);
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t stacking_ = XCB_ATOM_NONE, net_name_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE;
};

// The till number from the topmost POS window's title, which is shown.
QString TillNumber(Titles& titles) {
    const auto list = titles.List();
    for (auto w = list.crbegin(); w != list.crend(); ++w) {
        if (!w->second.contains(QStringLiteral("JPOS-Halvane便利店"))) continue;
        titles.Show(w->first);
        const qsizetype from = w->second.indexOf(QStringLiteral(")-"));
        const qsizetype to = w->second.indexOf(u'机', from + 2);
        if (from < 0 || to < 0) return {};
        return w->second.mid(from + 2, to - from - 2).trimmed();
    }
    return {};
}

// The newest operator code of the operation log the home folder's
// "hd.install" names; empty when there is none.
QString OperatorCode() {
    QFile marker(QDir::homePath() + QStringLiteral("/hd.install"));
    if (!marker.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromLocal8Bit(marker.readAll());
    const qsizetype key = text.indexOf(QStringLiteral("HD_HOME="), 0, Qt::CaseInsensitive);
    if (key < 0) return {};
    QString folder = text.mid(key + 8).section(u'\n', 0, 0).section(u'\r', 0, 0);
    folder = folder.replace(QStringLiteral("\\\\"), QStringLiteral("\\"))
                 .replace(QStringLiteral("\\:"), QStringLiteral(":"))
                 .trimmed();
    QFile log(folder + QStringLiteral("/logs/oper.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QJsonObject entry = QJsonDocument::fromJson(*line).object();
        const QString action = entry.value(QStringLiteral("动作")).toString();
        if (action == QStringLiteral("进入收银员缴款单") ||
            action == QStringLiteral("行数量修改") ||
            entry.value(QStringLiteral("操作员姓名")).toString().size() >= 12)
            return {};
        const QString code = entry.value(QStringLiteral("操作员代码")).toString().trimmed();
        if (!code.isEmpty()) return code;
    }
    return {};
}

// A JSON string literal of text, which is a script's string literal too.
QString Quoted(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString ResultScript(const QString& text) {
    return QStringLiteral("onNativeResult(") + Quoted(text) + QStringLiteral(");");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    PosClient pos{QByteArray(argv[1])};
    Titles titles;
    const QString machine_code = QString::number(static_cast<qint32>(MachineCode()));
    return peer::Run(
        argc, argv, QStringLiteral("same work"), QString::fromLocal8Bit(argv[2]),
        [&](const peer::View& view, const QJsonObject& message) {
            const QString action = message.value(QStringLiteral("action")).toVariant().toString();
            if (action == QLatin1String("2")) {
                view.window->setWindowTitle(
                    message.value(QStringLiteral("params")).toArray().at(0).toVariant().toString());
                return;
            }
            if (action != QLatin1String("1")) return;
            const QString answer = pos.Ask();
            const QJsonObject record = QJsonDocument::fromJson(answer.toUtf8()).object();
            if (record.isEmpty()) {
                view.page->runJavaScript(ResultScript(answer));
                return;
            }
            const QString till_number = TillNumber(titles);
            QString user_id = OperatorCode();
            const QString store_code =
                record.value(QStringLiteral("storeCode")).toVariant().toString();
            if (user_id.isEmpty())
                user_id = store_code.size() == 8 ? QStringLiteral("9") : QStringLiteral("09");
            const QString text =
                QStringLiteral("{\"userId\":") + Quoted(user_id) + QStringLiteral(",\"UUId\":") +
                Quoted(machine_code) + QStringLiteral(",\"machine_code\":") + Quoted(till_number) +
                QStringLiteral(",\"storeCode\":") + Quoted(store_code) +
                QStringLiteral(",\"storeName\":") +
                Quoted(record.value(QStringLiteral("storeName")).toVariant().toString()) +
                QLatin1Char('}');
            view.page->runJavaScript(ResultScript(text));
        });
}
