#pragma once
// Internal to net/: no other folder includes this header.
// The proxy an exchange goes through.

#include <curl/curl.h>

#include <QString>

#include "net/internal/request_object.h"

namespace net::internal {

// The proxy for a scheme from a proxy list: entries separated by ";" or
// blanks, each "server[:port]" for every scheme or "scheme=server[:port]" for
// one. An entry for the scheme wins over one for every scheme; empty when
// none applies, which means a direct connection. "http=p1:80;https=p2:443"
// gives "p2:443" for https; "https=p2:443" gives "" for http.
QString ProxyFor(const QString& proxy, const QString& scheme);

// Sets the handle's proxy for the request's scheme: the one of the request's
// proxy list with its credentials, or none, whatever the environment says.
// The proxy header list is kept in the handles. False when libcurl refuses
// it.
bool SetUpProxy(CURL* easy, const RequestInputs& in, const QString& scheme,
                HttpRequestObject::Handles& handles);

}  // namespace net::internal
