#include "net/internal/exchange_log.h"

#include <QUrl>
#include <mutex>

#include "net/internal/transfer.h"
#include "net/log.h"

namespace {

std::mutex g_log_mutex;
QString g_last_outcome;
int g_repeats = 0;

}  // namespace

namespace net::internal {

void LogOutcome(bool failed, const QString& line) {
    std::lock_guard lock(g_log_mutex);
    if (line == g_last_outcome && ++g_repeats % 100 != 0) return;
    if (line != g_last_outcome && g_repeats > 0)
        qCInfo(LogNet) << "the outcome before came" << g_repeats << "more times";
    if (line != g_last_outcome) g_repeats = 0;
    g_last_outcome = line;
    const QString text = g_repeats ? line + QStringLiteral(" (again)") : line;
    if (failed)
        qCWarning(LogNet).noquote() << text;
    else
        qCInfo(LogNet).noquote() << text;
}

QString ExchangeLinePrefix(const QString& method, const QByteArray& url) {
    return method + u' ' + QUrl::fromEncoded(url).toString(QUrl::RemoveUserInfo) +
           QStringLiteral(": ");
}

void LogExchange(const QString& prefix, bool complete, const Transfer& transfer, CURL* easy,
                 const QString& proxy_shown) {
    QString line = prefix;
    long status = 0;
    if (complete) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (complete) line += QStringLiteral("status ") + QString::number(status);
    if (!complete) line += QStringLiteral("failed in ") + QString::fromUtf8(transfer.failure);
    if (!proxy_shown.isEmpty()) line += QStringLiteral(" (through the proxy ") + proxy_shown + u')';
    LogOutcome(!complete, line);
}

}  // namespace net::internal
