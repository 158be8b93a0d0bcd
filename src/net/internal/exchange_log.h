#pragma once
// Internal to net/: no other folder includes this header.

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

namespace net::internal {

struct Transfer;

// Exchanges and their outcomes go to the log. The identity is asked for every
// two seconds while the POS service is down: an outcome equal to the one
// before is counted instead of written again, and written once more every
// hundredth time.
void LogOutcome(bool failed, const QString& line);

// The start of an exchange's line: method and address (without user and
// password), as "POST http://127.0.0.1:8314/x: ".
QString ExchangeLinePrefix(const QString& method, const QByteArray& url);

// The prefix, then the status, or the phase the exchange failed in and
// libcurl's reason, and the proxy's host and port when it went through one.
// Never a header, cookie, body or credential.
void LogExchange(const QString& prefix, bool complete, const Transfer& transfer, CURL* easy,
                 const QString& proxy_shown);

}  // namespace net::internal
