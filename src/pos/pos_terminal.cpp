#include "pos/pos_terminal.h"

#include <QUrl>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "net/http_exchange.h"
#include "net/http_request.h"
#include "platform/desktop.h"
#include "pos/log.h"
#include "pos/operator_log.h"
#include "script/json_document.h"
#include "util/environment_settings.h"
#include "util/geometry.h"
#include "util/known_folder.h"
#include "util/machine_code.h"
#include "util/text.h"

namespace pos {

namespace {

constexpr unsigned kMethodPost = 1;
constexpr QStringView kQueryPath = u"/pda/systemadmin/querysvrversion";
constexpr QStringView kPosTitleMark = u"JPOS-Halvane便利店";
// A window list asked for before the request stands for the windows after
// the answer when it is this recent; an older one is taken again, so that a
// slow answer does not bring the windows of before it.
constexpr auto kWindowListFresh = std::chrono::milliseconds(50);
// The longest answer of the POS service read, in bytes (1 MiB); a longer one
// counts as no answer.
constexpr qint64 kAnswerLimit = 1024 * 1024;
// The longest operation log the event-loop query reads on its own thread:
// reading and scanning 1 MiB in which no line decides takes under 1 ms; 20 MB
// take 10 to 25 ms.
constexpr qint64 kLogReadInline = 1024 * 1024;

// A terminal setting as it stands inside the body: a JSON string's content,
// URL-encoded. The settings are letters and digits, which both steps leave as
// they are; anything else is escaped so that it cannot end the JSON string or
// the body early.
QString BodyValue(const QString& value) {
    QString json;
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\') {
            json += u'\\';
            json += c;
        } else if (c.unicode() < 0x20) {
            json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            json += c;
        }
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(json));
}

// {"sessionId":"","terminalFeature":"<feature>","terminalNo":"<number>\n"},
// URL-encoded as a whole, the line feed written as the JSON escape \n.
QString RequestBody(const QString& feature, const QString& number) {
    return QStringLiteral("%7B%22sessionId%22%3A%22%22%2C%22terminalFeature%22%3A%22") +
           BodyValue(feature) + QStringLiteral("%22%2C%22terminalNo%22%3A%22") + BodyValue(number) +
           QStringLiteral("%5Cn%22%7D");
}

// The identity request's address and body, worked out once for each value
// the three settings take (the query runs every two seconds).
struct IdentityRequest {
    QString service;
    QString feature;
    QString number;
    QString address;
    QString body;
};

const IdentityRequest& IdentityRequestNow() {
    thread_local std::optional<IdentityRequest> cached;
    QString service = environment_settings::PosService();
    QString feature = environment_settings::TerminalFeature();
    QString number = environment_settings::TerminalNo();
    if (!cached || cached->service != service || cached->feature != feature ||
        cached->number != number) {
        QString address = environment_settings::JoinAddress(service, kQueryPath);
        QString body = RequestBody(feature, number);
        cached = IdentityRequest{std::move(service), std::move(feature), std::move(number),
                                 std::move(address), std::move(body)};
    }
    return *cached;
}

// The till number from the POS window's title, the topmost POS window of the
// list (top to bottom, as EnumerateWindows lists them), which is shown; empty
// when there is none.
QString PosWindowTillNumber(const QList<platform::TopLevelWindow>& windows) {
    for (auto w = windows.crbegin(); w != windows.crend(); ++w) {
        if (!w->title.contains(kPosTitleMark, Qt::CaseSensitive)) continue;
        QString till_number = TextBetween(w->title, QStringLiteral(")-"), QStringLiteral("机"));
        TrimBoth(till_number);
        // Shown even when the title gives no till number: it is the POS window.
        platform::ShowWindowNormal(w->window);
        return till_number;
    }
    return QString();
}

// The kind of an identity query's outcome, never its content; written when it
// differs from the one before, since the browser window asks every two seconds.
void LogIdentityOutcome(const QString& kind) {
    static std::mutex mutex;
    static QString last;
    std::lock_guard lock(mutex);
    if (kind == last) return;
    last = kind;
    qCInfo(LogPos).noquote() << "identity query:" << kind;
}

// True when the answer goes back unchanged as no record: not JSON, or a JSON
// value without members ({}, a number, the empty answer of a service that is
// down); neither the POS window nor the log is looked at then. False, with
// the record in document, otherwise. document is made only for a text that
// may be JSON: the empty answer, which comes every two seconds while the
// service is down, is no JSON and skips the parse that would fail.
bool PassedOn(const QString& answer, std::optional<L_JSON>& document) {
    if (!answer.isEmpty()) {
        QString error_text;
        if (document.emplace().Parse(answer, error_text)) return false;
    }
    LogIdentityOutcome(answer.isEmpty() ? QStringLiteral("no answer from the POS service")
                                        : QStringLiteral("the POS service answered no record"));
    return true;
}

// What the identity takes from a record and from the POS window, in the order
// the record's members and the window are looked at; the POS window is shown.
struct RecordParts {
    QString store_code;
    QString store_name;
    QString machine_code;
    QString till_number;
};

RecordParts TakeRecord(L_JSON& document, bool windows_fresh,
                       std::optional<platform::PendingWindowTitles>& windows) {
    RecordParts parts;
    parts.store_code = document.GetText(QStringLiteral("storeCode"));
    parts.store_name = document.GetText(QStringLiteral("storeName"));
    parts.machine_code = IntToText(static_cast<qint32>(MachineCode()));
    parts.till_number = PosWindowTillNumber(
        windows && windows_fresh ? windows->take() : platform::ListTopLevelWindowTitles());
    return parts;
}

// The identity record from its parts and the operator code, in the document.
QString RecordIdentity(L_JSON& document, const RecordParts& parts, QString user_id) {
    // Only the store code's length decides the placeholder.
    LogIdentityOutcome(
        QStringLiteral("record; POS window %1, operator code %2")
            .arg(parts.till_number.isEmpty() ? "without a till number" : "with a till number",
                 user_id.isEmpty() ? "placeholder" : "from the operation log"));
    if (user_id.isEmpty())
        user_id = parts.store_code.size() == 8 ? QStringLiteral("9") : QStringLiteral("09");

    document.Clear();
    document.SetText(QStringLiteral("userId"), user_id);
    document.SetText(QStringLiteral("UUId"), parts.machine_code);
    document.SetText(QStringLiteral("machine_code"), parts.till_number);
    document.SetText(QStringLiteral("storeCode"), parts.store_code);
    document.SetText(QStringLiteral("storeName"), parts.store_name);
    return document.ToText();
}

bool Fresh(std::chrono::steady_clock::time_point asked) {
    return std::chrono::steady_clock::now() - asked < kWindowListFresh;
}

}  // namespace

QString query_identity() {
    return query_identity([] { return read_operator_code(); });
}

QString query_identity(const std::function<QString()>& read_code) {
    // One request object per thread for the service on this machine, so that
    // its connection (and libcurl's handles) carry over from one query to the
    // next for as long as the service keeps it open. The request is the same.
    thread_local HttpRequestObject pos_service;
    // The service's record is a few hundred bytes; whatever answers with more
    // than this is not it, and is not read into memory.
    pos_service.set_body_limit(kAnswerLimit);
    // The window list does not depend on the answer: its first requests go
    // to the X server now, and their replies come in while the POS service
    // works on the request. It is looked at only when the answer is a
    // record; no window is touched before, and the operation log is opened
    // only then. Only the titles are needed, so the windows' owners are not
    // asked for.
    std::optional<platform::PendingWindowTitles> windows;
    windows.emplace();
    const auto asked = std::chrono::steady_clock::now();
    const IdentityRequest& request = IdentityRequestNow();
    QString cookies, response_cookies, response_headers;
    const QString answer = HttpRequestText(
        request.address, kMethodPost, request.body, cookies, response_cookies, QString(),
        response_headers, std::nullopt, QString(), QString(), QString(), &pos_service);
    std::optional<L_JSON> document;
    if (PassedOn(answer, document)) return answer;
    const RecordParts parts = TakeRecord(*document, Fresh(asked), windows);
    return RecordIdentity(*document, parts, read_code());
}

struct IdentityQuery::State {
    CodeReader read_code;
    HttpExchange exchange;
    // The query out: who is answered, when it was asked, the window list
    // asked for meanwhile, and the record while its operator code is read.
    Answer answer;
    std::chrono::steady_clock::time_point asked;
    std::optional<platform::PendingWindowTitles> windows;
    std::optional<L_JSON> document;
    RecordParts parts;
    // Queries asked for while one was out, in order.
    std::deque<Answer> waiting;
};

IdentityQuery::IdentityQuery(CodeReader read_code) : state_(std::make_shared<State>()) {
    state_->read_code = std::move(read_code);
    state_->exchange.set_body_limit(kAnswerLimit);
}

IdentityQuery::~IdentityQuery() = default;

bool IdentityQuery::busy() const { return state_->answer || !state_->waiting.empty(); }

void IdentityQuery::start(Answer answer) {
    if (busy()) {
        state_->waiting.push_back(std::move(answer));
        return;
    }
    begin(std::move(answer));
}

void IdentityQuery::begin(Answer answer) {
    State& s = *state_;
    s.answer = std::move(answer);
    const IdentityRequest& request = IdentityRequestNow();
    s.exchange.start(request.address, kMethodPost, request.body,
                     [this](const QByteArray& body) { answered(ResponseBodyText(body)); });
    // The request is on its way: the window list's first requests go to the
    // X server while the POS service works on it (see query_identity).
    s.windows.emplace();
    s.asked = std::chrono::steady_clock::now();
}

void IdentityQuery::answered(const QString& answer) {
    State& s = *state_;
    if (PassedOn(answer, s.document)) {
        finish(answer);
        return;
    }
    s.parts = TakeRecord(*s.document, Fresh(s.asked), s.windows);
    s.windows.reset();
    const std::optional<QString> code =
        read_operator_code_within(SpecialFolder(38), kLogReadInline);
    if (code) {
        finish(RecordIdentity(*s.document, s.parts, *code));
        return;
    }
    // A long operation log is read where read_code runs it, and the record is
    // finished when its code is back.
    s.read_code([this, alive = std::weak_ptr<State>(state_)](const QString& code) {
        if (alive.expired()) return;
        State& s = *state_;
        finish(RecordIdentity(*s.document, s.parts, code));
    });
}

void IdentityQuery::finish(const QString& identity) {
    State& s = *state_;
    s.windows.reset();
    s.document.reset();
    const Answer to_answer = std::exchange(s.answer, nullptr);
    const std::weak_ptr<State> alive = state_;
    // May wait for a page's script, in which the query's owner may end.
    to_answer(identity);
    if (alive.expired() || state_->answer || state_->waiting.empty()) return;
    Answer next = std::move(state_->waiting.front());
    state_->waiting.pop_front();
    begin(std::move(next));
}

QString scan_pos_window() {
    // Only the titles are needed, so the windows' owners are not asked for.
    return PosWindowTillNumber(platform::ListTopLevelWindowTitles());
}

QString read_operator_code() { return read_operator_code(SpecialFolder(38)); }

QStringList split_lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

}  // namespace pos
