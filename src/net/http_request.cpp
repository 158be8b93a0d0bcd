#include "net/http_request.h"

#include <curl/curl.h>

#include "net/internal/cookies.h"
#include "net/internal/exchange_log.h"
#include "net/internal/request_object.h"
#include "net/internal/transfer.h"
#include "platform/codepage.h"
#include "platform/network_library.h"

using namespace net::internal;

QByteArray HttpRequest(const QString& address, unsigned method, const QString& text_body,
                       QString& cookies, QString& response_cookies, const QString& request_headers,
                       QString& response_headers, const std::optional<QByteArray>& byte_body,
                       const QString& proxy, const QString& proxy_user,
                       const QString& proxy_password, HttpRequestObject* request_object) {
    platform::InitNetworkLibrary();
    std::optional<HttpRequestObject> fresh;
    if (!request_object) request_object = &fresh.emplace();
    if (!request_object->valid()) return {};
    HttpRequestObject::Handles& handles = *RequestObjectHandles(*request_object);
    CURL* const easy = handles.easy;

    const HttpTimeLimits limits = CurrentHttpTimeLimits();
    Transfer transfer;
    if (!PrepareExchange(handles,
                         {address, method, text_body, cookies, request_headers, byte_body, proxy,
                          proxy_user, proxy_password, limits, handles.body_limit},
                         transfer))
        return {};
    cookies = CookieText(cookies);

    const bool performed = PointAt(easy, &transfer);
    const bool complete = performed && Perform(easy, handles.multi, transfer, limits);
    EndExchange(handles, performed, complete, transfer);
    const bool has_body = !text_body.isEmpty() || byte_body.has_value();
    if (!complete && has_body) return {};

    response_headers = complete ? QString::fromUtf8(transfer.head) : QString();
    response_cookies = ResponseCookies(response_headers);
    MergeCookies(cookies, response_cookies);
    return complete ? transfer.body : QByteArray();
}

QString ResponseBodyText(const QByteArray& body) {
    const qsizetype zero = body.indexOf('\0');
    // A leading byte-order mark stays a character of the text: a POS answer
    // that starts with one is then no JSON and is passed on as it came.
    return platform::DecodeUtf8(QByteArrayView(body).first(zero < 0 ? body.size() : zero));
}

QString HttpRequestText(const QString& address, unsigned method, const QString& text_body,
                        QString& cookies, QString& response_cookies, const QString& request_headers,
                        QString& response_headers, const std::optional<QByteArray>& byte_body,
                        const QString& proxy, const QString& proxy_user,
                        const QString& proxy_password, HttpRequestObject* request_object) {
    const QByteArray body =
        HttpRequest(address, method, text_body, cookies, response_cookies, request_headers,
                    response_headers, byte_body, proxy, proxy_user, proxy_password, request_object);
    return ResponseBodyText(body);
}

QString HttpRequestText(const QString& address, unsigned method, const QString& text_body) {
    QString cookies;
    QString response_cookies;
    QString response_headers;
    return HttpRequestText(address, method, text_body, cookies, response_cookies, QString(),
                           response_headers);
}
