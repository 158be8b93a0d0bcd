#include <curl/curl.h>

#include "net/http_request.h"
#include "net/internal/ascii_text.h"
#include "net/internal/cookies.h"
#include "net/internal/exchange_log.h"
#include "net/internal/headers.h"
#include "net/internal/proxy.h"
#include "net/internal/request_object.h"
#include "net/internal/time_limits.h"
#include "net/internal/transfer.h"
#include "platform/network_library.h"

using namespace net::internal;

QString NormaliseAddress(const QString& address) {
    const QString trimmed = TrimBlanks(address);
    if (IndexOfAscii(trimmed, u"http://") >= 0 || IndexOfAscii(trimmed, u"https://") >= 0)
        return trimmed;
    // The trimmed address, not the caller's: " 127.0.0.1/x" must not become
    // "http:// 127.0.0.1/x", which no server can be asked for.
    return QStringLiteral("http://") + trimmed;
}

QString MethodName(unsigned method) {
    static const char* const kNames[] = {"GET",     "POST",  "HEAD",    "PUT",  "DELETE",
                                         "OPTIONS", "TRACE", "CONNECT", "PATCH"};
    return QString::fromLatin1(method < std::size(kNames) ? kNames[method] : "GET");
}

namespace {

// The address as libcurl takes it, and its scheme. It must parse as an http
// or https URL; libcurl would otherwise speak whatever scheme it names
// ("ftp://x/?http://y"). False, and a line in the log, when it does not.
bool ParseHttpUrl(const QString& address, QByteArray& url, QString& scheme_name) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    char* text = nullptr;
    char* scheme = nullptr;
    const bool ok =
        curl_url_set(parsed, CURLUPART_URL, NormaliseAddress(address).toUtf8().constData(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (qstrcmp(scheme, "http") == 0 || qstrcmp(scheme, "https") == 0) &&
        curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK;
    if (ok) {
        url = text;
        scheme_name = QString::fromLatin1(scheme);
    }
    curl_free(text);
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (!ok) LogOutcome(true, QStringLiteral("not an http or https address: ") + address.left(200));
    return ok;
}

// The options of every request: the address, the protocols, redirects,
// HTTP/1.1, libcurl's own time limits and the callbacks.
bool SetTransferOptions(CURL* easy, const QByteArray& url, const HttpTimeLimits& limits) {
    platform::UseSystemCaStore(easy);
    // libcurl's own limits stand behind the ones Perform watches.
    const long connect_ms = static_cast<long>(PositiveOr(limits.resolve_ms, 15000)) +
                            PositiveOr(limits.connect_ms, 15000);
    const long total_ms =
        connect_ms + PositiveOr(limits.send_ms, 15000) + PositiveOr(limits.receive_ms, 15000);
    return curl_easy_setopt(easy, CURLOPT_URL, url.constData()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
           // HTTP/1.1 only: over HTTP/2 header names go out in lower case.
           curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequestReady) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE)) == CURLE_OK &&
           // No proxy bypass list from the environment.
           curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK;
}

// The header lines to the server: the caller's, then the defaults it lacks,
// then the Cookie line, then libcurl's own lines left out.
bool SetUpHeaders(CURL* easy, const RequestInputs& in, HeaderList& headers) {
    AppendHeaderLines(headers, WithDefaultHeaders(in.request_headers, in.address));
    AppendCookieLine(headers, in.cookies);
    AppendLibcurlLinesLeftOut(headers);
    return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
}

// The method and the body: a text, else the bytes, else none. `body` keeps
// the bytes libcurl sends.
bool SetUpBody(CURL* easy, const RequestInputs& in, const QString& method_name, QByteArray& body) {
    const bool has_body = !in.text_body.isEmpty() || in.byte_body.has_value();
    body = !in.text_body.isEmpty() ? in.text_body.toUtf8() : in.byte_body.value_or(QByteArray());
    const bool sends_body =
        method_name != QLatin1String("HEAD") &&
        (has_body || method_name == QLatin1String("POST") || method_name == QLatin1String("PUT") ||
         method_name == QLatin1String("PATCH"));
    if (method_name == QLatin1String("HEAD"))
        return curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    bool ok = false;
    if (sends_body) {
        ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) ==
                 CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData()) == CURLE_OK;
    } else {
        ok = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    // POST keeps libcurl's own method handling, so that a 301, 302 or 303
    // answer is followed with GET as browsers do; the others are sent by
    // name.
    if (ok && method_name != QLatin1String("POST") &&
        (method_name != QLatin1String("GET") || sends_body))
        ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name.toLatin1().constData()) ==
             CURLE_OK;
    return ok;
}

}  // namespace

namespace net::internal {

bool SetUpRequest(CURL* easy, const RequestInputs& in, HttpRequestObject::Handles& handles) {
    QByteArray url;
    QString scheme;
    if (!ParseHttpUrl(in.address, url, scheme)) return false;
    handles.url = url;
    handles.method_name = MethodName(in.method);
    handles.log_prefix = ExchangeLinePrefix(handles.method_name, url);
    return SetTransferOptions(easy, url, in.limits) && SetUpProxy(easy, in, scheme, handles) &&
           SetUpHeaders(easy, in, handles.headers) &&
           SetUpBody(easy, in, handles.method_name, handles.body);
}

bool PointAt(CURL* easy, Transfer* transfer) {
    return curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer ? transfer->error : nullptr) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer) == CURLE_OK;
}

bool PrepareExchange(HttpRequestObject::Handles& handles, RequestInputs&& inputs,
                     Transfer& transfer) {
    if (!handles.set_up || !(*handles.set_up == inputs)) {
        handles.forget_set_up();
        if (!SetUpRequest(handles.easy, inputs, handles)) {
            handles.forget_set_up();
            return false;
        }
        handles.set_up = std::move(inputs);
    }
    transfer.body_limit = handles.body_limit;
    transfer.via_proxy = handles.via_proxy;  // the log never quotes a proxy text (credentials)
    return true;
}

void EndExchange(HttpRequestObject::Handles& handles, bool performed, bool complete,
                 const Transfer& transfer) {
    if (performed)
        LogExchange(handles.log_prefix, complete, transfer, handles.easy, handles.proxy_shown);
    PointAt(handles.easy, nullptr);
    if (!complete || handles.via_proxy) handles.forget_set_up();
}

}  // namespace net::internal
