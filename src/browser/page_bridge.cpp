// The page bridge: the table of actions, their handlers, and the checks a
// message passes before it reaches them.

#include "browser/page_bridge.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "browser/browser_host.h"
#include "browser/log.h"
#include "framework/browser_control.h"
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

// A frame's message, once per origin: on the Windows host only the top-level
// document's messages reach the program.
void LogFrameOrigin(const QString& origin) {
    static QSet<QString> logged;
    if (logged.size() >= 64 || logged.contains(origin)) return;
    logged.insert(origin);
    qCWarning(LogBrowser) << "page message from a frame ignored, origin" << origin.left(300);
}

// True for at most limit calls a minute with the same log: a page that
// repeats what is logged in a loop must not flood the log.
bool WithinMinuteLimit(std::deque<std::chrono::steady_clock::time_point>& logged, size_t limit) {
    const auto now = std::chrono::steady_clock::now();
    while (!logged.empty() && now - logged.front() >= std::chrono::minutes(1)) logged.pop_front();
    if (logged.size() >= limit) return false;
    logged.push_back(now);
    return true;
}

// Identity requests while a query was out share its answer; after such a
// query the next one starts no sooner than this after it started.
constexpr auto kQuerySpacing = std::chrono::seconds(2);
// Page errors logged per minute at most.
constexpr size_t kPageErrorsPerMinute = 5;
// Long messages logged per minute at most.
constexpr size_t kLongMessagesLoggedPerMinute = 5;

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

namespace {

// The web application's origin as the engine spells it (self.origin:
// scheme, "://", host, and ":port" unless it is the default), from the
// setting. Worked out once for each value the setting has, since reading
// the address with QUrl costs more than the rest of a message's checks.
struct AppOrigin {
    QString setting;
    bool valid = false;
    QString scheme_part;  // "http://"
    QString host;         // in brackets for an IPv6 address
    int default_port = -1;
    int port = -1;
};

const AppOrigin& WebAppOriginNow() {
    thread_local std::optional<AppOrigin> cached;
    QString setting = environment_settings::WebAppServer();
    if (cached && cached->setting == setting) return *cached;
    AppOrigin o;
    const QUrl app(setting);
    o.setting = std::move(setting);
    // QUrl lower-cases the setting's scheme and host.
    o.valid = app.isValid() && !app.host().isEmpty();
    if (o.valid) {
        o.scheme_part = app.scheme() + QStringLiteral("://");
        o.host = app.host().contains(QLatin1Char(':'))
                     ? QLatin1Char('[') + app.host() + QLatin1Char(']')
                     : app.host();
        o.default_port = DefaultPort(app.scheme());
        o.port = app.port(o.default_port);
    }
    cached = std::move(o);
    return *cached;
}

}  // namespace

bool IsWebAppOrigin(const QString& origin) {
    const AppOrigin& app = WebAppOriginNow();
    if (!app.valid) return false;
    // The origin is read as the engine spells it, never through QUrl: its
    // lenient host reading takes "127.0.0B1" for 127.0.0.1 (a binary "0b1"),
    // while for the engine that is the name of another host.
    if (!origin.startsWith(app.scheme_part)) return false;
    const QStringView authority = QStringView(origin).mid(app.scheme_part.size());
    if (!authority.startsWith(app.host)) return false;
    const QStringView port_part = authority.mid(app.host.size());
    int port = app.default_port;
    if (!port_part.isEmpty()) {
        // ":" and one to five digits; anything else (a path, a user part,
        // a longer host) is another origin.
        const QStringView digits = port_part.mid(1);
        if (port_part[0] != QLatin1Char(':') || digits.isEmpty() || digits.size() > 5) return false;
        for (const QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        port = digits.toInt();
    }
    return port == app.port;
}

namespace {

// What a handler gets: the message, the control whose page posted it, and the
// bridge with what it acts through.
struct Request {
    PageBridge& bridge;
    const PageBridge::Needs& needs;
    framework::BrowserControl* sender;
    // None for the identity request known by its text (see receive), whose
    // handler reads nothing of it.
    L_JSON* message;
};

// "1": the identity record, answered once the identity query has ended; the
// other messages are handled meanwhile.
void AnswerIdentity(const Request& request) {
    const framework::WebMessageSource* source = request.sender->message_source();
    request.bridge.ask_identity(request.sender, source ? source->document : QString());
}

// "2": the owning window's title becomes params[0], unchanged.
void SetTitle(const Request& request) {
    request.bridge.set_title(request.message->GetText(QStringLiteral("params[0]")));
}

// "3": params[0], unchanged, becomes the payment address; then the payment
// window opens (an open one keeps the page it loaded).
void OpenPaymentWindow(const Request& request) {
    BrowserHost* host = request.bridge.host();
    if (!host) return;
    host->set_payment_address(request.message->GetText(QStringLiteral("params[0]")));
    host->open_payment_window();
}

// "4": the payment window to its place.
void PlacePaymentWindow(const Request& request) { request.bridge.place_payment_window(); }

struct Action {
    QLatin1String name;
    void (*handle)(const Request& request);
};

// The message's action is compared with these, exactly and in this order; a
// message with none of them is ignored. A new action is a row here, its
// handler above, its case in the bridge's test and its line in the README.
constexpr Action kActions[] = {
    {QLatin1String("1"), AnswerIdentity},
    {QLatin1String("2"), SetTitle},
    {QLatin1String("3"), OpenPaymentWindow},
    {QLatin1String("4"), PlacePaymentWindow},
};

}  // namespace

PageBridge::PageBridge(Needs needs) : needs_(std::move(needs)) {}

PageBridge::~PageBridge() = default;

void PageBridge::receive(framework::BrowserControl* sender, const QString& text,
                         const QString& origin) {
    // The owning window's control, or that of a pop-up one of its pages opened.
    if (!needs_.serves(sender)) return;
    const framework::WebMessageSource* source = sender->message_source();
    const qint64 length =
        source && source->dropped_length >= 0 ? source->dropped_length : qint64(text.size());
    if (length > framework::kWebMessageMaxLength) {
        static std::deque<std::chrono::steady_clock::time_point> logged;
        if (WithinMinuteLimit(logged, kLongMessagesLoggedPerMinute))
            qCWarning(LogBrowser) << "page message of" << length
                                  << "characters ignored: longer than"
                                  << framework::kWebMessageMaxLength;
        return;
    }
    // As on the Windows host, only the top-level document talks to the
    // program; a frame, even one of the web application, does not.
    if (source && !source->top_level) {
        LogFrameOrigin(origin);
        return;
    }
    // Only the web application may ask: the window can also show the loading
    // page, a site the clerk followed a link to, or a frame of another site,
    // and none of them is to learn the shop's identity or open payment windows.
    if (!trusts(origin)) {
        LogRefusedOrigin(origin);
        return;
    }

    // The identity request as the web application posts it (the JSON text of
    // {action: '1'}) is known by its text, without a document: its handler
    // reads nothing else of it.
    std::optional<L_JSON> document;
    QString action;
    if (text == QLatin1String(R"({"action":"1"})")) {
        action = QStringLiteral("1");
    } else {
        QString error_text;
        document.emplace().Parse(text, error_text);  // not JSON: the action reads as empty text
        action = document->GetText(QStringLiteral("action"));
    }
    const auto named = std::find_if(std::begin(kActions), std::end(kActions),
                                    [&](const Action& a) { return action == a.name; });
    // Opening a window is never done inside the engine's callback.
    if (named != std::end(kActions) && named->handle == OpenPaymentWindow &&
        sender->in_engine_callback()) {
        sender->deliver_later();
        return;
    }
    if (named != std::end(kActions)) {
        // A title held back is set before the page's next other action, and
        // one held for the later messages of the turn with the last of them.
        if (named->handle != SetTitle && !title_set_in_turn_) set_held_title();
        titles_follow_ = sender->more_events_this_turn();
        named->handle(Request{*this, needs_, sender, document ? &*document : nullptr});
        titles_follow_ = false;
        if (title_held_for_turn_ && !sender->more_events_this_turn()) set_held_title();
    }
    if (document) document->Clear();
}

void PageBridge::set_navigation_origin(const QString& origin) {
    navigation_origin_ = origin == QLatin1String("null") ? QString() : origin;
}

bool PageBridge::trusts(const QString& origin) const {
    return IsWebAppOrigin(origin) ||
           (!navigation_origin_.isEmpty() && origin == navigation_origin_);
}

void PageBridge::report_page_error(const framework::BrowserControl* sender, const QString& message,
                                   const QString& source, int line) {
    if (!needs_.serves(sender)) return;
    const QUrl address(source);
    const QString origin = address
                               .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                         QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString(QUrl::FullyEncoded);
    if (!trusts(origin)) return;
    static std::deque<std::chrono::steady_clock::time_point> logged;
    if (!WithinMinuteLimit(logged, kPageErrorsPerMinute)) return;
    qCWarning(LogBrowser).noquote()
        << "page error:" << message.left(300) << "at"
        << address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
               .toString()
               .left(300)
        << "line" << line;
}

void PageBridge::ask_identity(framework::BrowserControl* sender, const QString& document) {
    // The same document of the same control (not one made since at the
    // address of a closed one).
    const auto same = [&](const Asker& a) {
        return a.control == sender && a.page == sender->widget() && a.document == document;
    };
    const auto asker = std::find_if(askers_.begin(), askers_.end(), same);
    if (asker != askers_.end()) {
        ++asker->requests;
    } else {
        askers_.push_back({sender, QPointer<QWidget>(sender->widget()), document, 1});
    }
    // A query out, or one due: the request shares its answer.
    if (query_out_ || (query_timer_ && query_timer_->isActive())) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_query_at_) {
        start_identity_query();
        return;
    }
    if (!query_timer_) {
        query_timer_ = std::make_unique<QTimer>();
        query_timer_->setSingleShot(true);
        QObject::connect(query_timer_.get(), &QTimer::timeout, [this] { start_identity_query(); });
    }
    query_timer_->start(
        int(std::chrono::ceil<std::chrono::milliseconds>(next_query_at_ - now).count()));
}

void PageBridge::start_identity_query() {
    query_out_ = true;
    const auto started = std::chrono::steady_clock::now();
    const auto answered = [this, started](const QString& identity) {
        std::vector<Asker> askers;
        askers.swap(askers_);
        query_out_ = false;
        // Shared by more than one request: a page that asks in a loop is
        // given one query per spacing.
        int requests = 0;
        for (const Asker& a : askers) requests += a.requests;
        next_query_at_ = requests > 1 ? started + kQuerySpacing : started;
        answer_identity(askers, identity);
    };
    needs_.identity_query(answered);
}

void PageBridge::answer_identity(const std::vector<Asker>& askers, const QString& identity) {
    for (const Asker& a : askers) {
        // The page that asked is gone when its window has closed.
        if (!a.page) continue;
        QString script = NativeResultScript(identity);
        if (a.requests > 1)
            script = QStringLiteral("for (let i = 0; i < %1; ++i) ").arg(a.requests) + script;
        if (a.document.isEmpty()) {
            a.control->run_script_and_wait(script);
            continue;
        }
        bool ran = false;
        a.control->run_script_in_document_and_wait(a.document, script, ran);
        if (!ran && a.page)
            qCWarning(LogBrowser) << "an identity answer was dropped: the document that asked is "
                                     "no longer shown";
    }
}

void PageBridge::set_title(const QString& title) {
    if (!title_timer_) {
        title_timer_ = std::make_unique<QTimer>();
        title_timer_->setSingleShot(true);
        title_timer_->setInterval(0);
        QObject::connect(title_timer_.get(), &QTimer::timeout, [this] {
            title_set_in_turn_ = false;
            set_held_title();
        });
    }
    if (titles_follow_ || title_set_in_turn_) {
        pending_title_ = title;
        title_pending_ = true;
        title_held_for_turn_ = !title_set_in_turn_;
        // Set at the next turn at the latest.
        if (!title_timer_->isActive()) title_timer_->start();
        return;
    }
    title_set_in_turn_ = true;
    title_timer_->start();
    needs_.set_title(title);
}

void PageBridge::set_held_title() {
    if (!title_pending_) return;
    title_pending_ = false;
    title_held_for_turn_ = false;
    title_set_in_turn_ = true;
    title_timer_->start();
    needs_.set_title(std::exchange(pending_title_, QString()));
}

void PageBridge::place_payment_window() {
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
