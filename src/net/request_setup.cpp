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

namespace net::internal {

bool SetUpRequest(CURL* easy, const RequestInputs& in, HttpRequestObject::Handles& handles) {
    // The address must parse as an http or https URL; libcurl would
    // otherwise speak whatever scheme it names ("ftp://x/?http://y").
    QByteArray url;
    QString scheme_name;
    {
        CURLU* parsed = curl_url();
        if (!parsed) return false;
        char* text = nullptr;
        char* scheme = nullptr;
        const bool ok =
            curl_url_set(parsed, CURLUPART_URL, NormaliseAddress(in.address).toUtf8().constData(),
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
        if (!ok) {
            LogOutcome(true,
                       QStringLiteral("not an http or https address: ") + in.address.left(200));
            return false;
        }
    }
    handles.url = url;
    handles.method_name = MethodName(in.method);
    const QString& method_name = handles.method_name;

    // libcurl's own limits stand behind the ones Perform watches.
    const long connect_ms = static_cast<long>(PositiveOr(in.limits.resolve_ms, 15000)) +
                            PositiveOr(in.limits.connect_ms, 15000);
    const long total_ms =
        connect_ms + PositiveOr(in.limits.send_ms, 15000) + PositiveOr(in.limits.receive_ms, 15000);
    bool ok =
        curl_easy_setopt(easy, CURLOPT_URL, url.constData()) == CURLE_OK &&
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
    if (!ok) return false;

    const QString proxy_server = ProxyFor(in.proxy, scheme_name);
    handles.via_proxy = !proxy_server.isEmpty();
    if (proxy_server.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // direct, whatever the environment says
    } else {
        const QByteArray proxy_utf8 = proxy_server.toUtf8();
        const QByteArray user = in.proxy_user.toUtf8();
        const QByteArray password = in.proxy_password.toUtf8();
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy_utf8.constData());
        if (!user.isEmpty() && !password.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
        }
        // In the proxy list, the line reaches the proxy with a plain request
        // and in a tunnel's CONNECT, but never the server behind the tunnel.
        if (!handles.proxy_headers.append(
                QStringLiteral("Proxy-Authorization"),
                QStringLiteral("Basic ") +
                    Base64Text((in.proxy_user + u':' + in.proxy_password).toUtf8())) ||
            !handles.proxy_headers.append(QByteArray("Proxy-Connection:")) ||
            curl_easy_setopt(easy, CURLOPT_PROXYHEADER, handles.proxy_headers.get()) != CURLE_OK) {
            return false;
        }
    }

    // The caller's header lines, then the defaults it lacks.
    QString header_text = in.request_headers;
    const QString defaults[][2] = {
        {QStringLiteral("Accept:"), QStringLiteral("Accept: */*")},
        {QStringLiteral("Referer:"), QStringLiteral("Referer:") + in.address},
        {QStringLiteral("Accept-Language:"),
         QStringLiteral("Accept-Language: zh-CN,zh;q=0.9,en;q=0.8")},
        {QStringLiteral("User-Agent:"),
         QStringLiteral("User-Agent: ") + kDefaultUserAgent.toString()},
        {QStringLiteral("Content-Type:"),
         QStringLiteral("Content-Type: application/x-www-form-urlencoded")},
    };
    for (const auto& [name, line] : defaults)
        if (IndexOfAscii(header_text, name) < 0) header_text += QStringLiteral("\r\n") + line;
    if (header_text.startsWith(QStringLiteral("\r\n"))) header_text.remove(0, 2);

    HeaderList& headers = handles.headers;
    for (const QString& line : CutLines(header_text)) {
        const qsizetype colon = line.indexOf(u':');
        const QString name = HeaderNameCase(colon < 0 ? QString() : line.left(colon));
        const QString value = colon < 0 ? QString() : TrimBlanks(line.mid(colon + 1));
        if (IsHeaderToken(name))
            headers.append(name, value);  // a line that cannot be sent is left out
    }

    if (!in.cookies.isEmpty()) {
        // A line break would end the Cookie line and start one of the text's
        // own choosing.
        QString value = CookieText(in.cookies);
        value.remove(u'\r').remove(u'\n');
        if (!TrimBlanks(value).isEmpty()) headers.append(QStringLiteral("Cookie"), value);
    }
    // libcurl's own lines, unless the caller's text sends them: none at all
    // ("Accept: */*", "Content-Type: application/x-www-form-urlencoded") or
    // not wanted ("Expect: 100-continue" holds a body back for a second).
    headers.append(QByteArray("Accept:"));
    headers.append(QByteArray("Content-Type:"));
    headers.append(QByteArray("Expect:"));
    if (curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) return false;

    // The body: a text, else the bytes, else none.
    const bool has_body = !in.text_body.isEmpty() || in.byte_body.has_value();
    handles.body =
        !in.text_body.isEmpty() ? in.text_body.toUtf8() : in.byte_body.value_or(QByteArray());
    const QByteArray& body = handles.body;
    const bool sends_body =
        method_name != QLatin1String("HEAD") &&
        (has_body || method_name == QLatin1String("POST") || method_name == QLatin1String("PUT") ||
         method_name == QLatin1String("PATCH"));
    if (method_name == QLatin1String("HEAD")) {
        ok = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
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
            ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                  method_name.toLatin1().constData()) == CURLE_OK;
    }
    return ok;
}

bool PointAt(CURL* easy, Transfer* transfer) {
    return curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer ? transfer->error : nullptr) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer) == CURLE_OK;
}

}  // namespace net::internal
