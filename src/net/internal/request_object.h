#pragma once
// Internal to net/: no other folder includes this header.
// What a request object holds: its libcurl handles and the request they are
// set up for, and how that set-up is made.

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "net/http_request.h"
#include "net/internal/headers.h"

namespace net::internal {

struct Transfer;

// What a call asks for: the same inputs make the same request.
struct RequestInputs {
    QString address;
    unsigned method = 0;
    QString text_body;
    QString cookies;
    QString request_headers;
    std::optional<QByteArray> byte_body;
    QString proxy;
    QString proxy_user;
    QString proxy_password;
    HttpTimeLimits limits;
    qint64 body_limit = -1;
    bool operator==(const RequestInputs&) const = default;
};

}  // namespace net::internal

struct HttpRequestObject::Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    qint64 body_limit = -1;
    // The request the handle is set up for, and what its options point at;
    // none before the first exchange and after a failed one.
    std::optional<net::internal::RequestInputs> set_up;
    QByteArray url;
    QString method_name;
    QString log_prefix;  // ExchangeLinePrefix of the two above
    bool via_proxy = false;
    // The proxy's host and port for the log; empty without a proxy.
    QString proxy_shown;
    net::internal::HeaderList headers;
    net::internal::HeaderList proxy_headers;
    QByteArray body;

    void forget_set_up() {
        if (easy) curl_easy_reset(easy);
        set_up.reset();
        headers = net::internal::HeaderList();
        proxy_headers = net::internal::HeaderList();
        body.clear();
    }
    ~Handles() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

HttpRequestObject::Handles* RequestObjectHandles(HttpRequestObject& object);

namespace net::internal {

// Sets the handle up for the call's request: everything but the pointers to
// the exchange's own state (PointAt). What the options point at (the header
// lists and the body) is kept in the handles. False when the address is no
// http or https URL or libcurl refuses an option.
bool SetUpRequest(CURL* easy, const RequestInputs& in, HttpRequestObject::Handles& handles);

// Points the handle's callbacks and error text at one exchange's state, or
// at none once it has ended.
bool PointAt(CURL* easy, Transfer* transfer);

// Makes the handle ready for the request of `inputs`: a request object asked
// for the request of its last complete exchange again (the identity query
// every two seconds) finds its handle set up as that exchange left it, and
// the request goes out byte for byte the same; anything else is set up anew.
// `transfer` learns the body limit and whether a proxy is used. False (and
// nothing set up) when the address or an option is refused.
bool PrepareExchange(HttpRequestObject::Handles& handles, RequestInputs&& inputs,
                     Transfer& transfer);

// After an exchange on the handle has ended: its log line when it was
// performed, the handle no longer pointing at the transfer, and the set-up
// forgotten after a failed exchange (the next one starts afresh) or one
// through a proxy (libcurl is not to hold its credentials longer than the
// exchange).
void EndExchange(HttpRequestObject::Handles& handles, bool performed, bool complete,
                 const Transfer& transfer);

}  // namespace net::internal
