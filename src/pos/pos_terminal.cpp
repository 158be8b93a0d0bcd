#include "pos/pos_terminal.h"

#include <QUrl>
#include <chrono>
#include <mutex>
#include <optional>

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
QString RequestBody() {
    return QStringLiteral("%7B%22sessionId%22%3A%22%22%2C%22terminalFeature%22%3A%22") +
           BodyValue(environment_settings::TerminalFeature()) +
           QStringLiteral("%22%2C%22terminalNo%22%3A%22") +
           BodyValue(environment_settings::TerminalNo()) + QStringLiteral("%5Cn%22%7D");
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

}  // namespace

QString query_identity() {
    return query_identity([] { return read_operator_code(); });
}

QString query_identity(const std::function<QString()>& read_code) {
    L_JSON document;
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
    platform::PendingWindowTitles windows;
    const auto asked = std::chrono::steady_clock::now();
    QString cookies, response_cookies, response_headers;
    const QString answer = HttpRequestText(
        environment_settings::JoinAddress(environment_settings::PosService(), kQueryPath),
        kMethodPost, RequestBody(), cookies, response_cookies, QString(), response_headers,
        std::nullopt, QString(), QString(), QString(), &pos_service);
    QString error_text;
    // Not JSON, or a JSON value without members ({}, a number, the empty
    // answer of a service that is down): the answer goes back unchanged, and
    // neither the POS window nor the log is looked at.
    if (!document.Parse(answer, error_text)) {
        LogIdentityOutcome(answer.isEmpty() ? QStringLiteral("no answer from the POS service")
                                            : QStringLiteral("the POS service answered no record"));
        return answer;
    }

    const QString store_code = document.GetText(QStringLiteral("storeCode"));
    const QString store_name = document.GetText(QStringLiteral("storeName"));
    const QString machine_code = IntToText(static_cast<qint32>(MachineCode()));
    const bool fresh = std::chrono::steady_clock::now() - asked < kWindowListFresh;
    const QString till_number =
        PosWindowTillNumber(fresh ? windows.take() : platform::ListTopLevelWindowTitles());
    QString user_id = read_code();
    // Only the store code's length decides the placeholder.
    LogIdentityOutcome(
        QStringLiteral("record; POS window %1, operator code %2")
            .arg(till_number.isEmpty() ? "without a till number" : "with a till number",
                 user_id.isEmpty() ? "placeholder" : "from the operation log"));
    if (user_id.isEmpty())
        user_id = store_code.size() == 8 ? QStringLiteral("9") : QStringLiteral("09");

    document.Clear();
    document.SetText(QStringLiteral("userId"), user_id);
    document.SetText(QStringLiteral("UUId"), machine_code);
    document.SetText(QStringLiteral("machine_code"), till_number);
    document.SetText(QStringLiteral("storeCode"), store_code);
    document.SetText(QStringLiteral("storeName"), store_name);
    return document.ToText();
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
