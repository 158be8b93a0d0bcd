#pragma once
// Internal to net/: no other folder includes this header.
// The proxy an exchange goes through.

#include <QString>

namespace net::internal {

// The proxy for a scheme from a proxy list: entries separated by ";" or
// blanks, each "server[:port]" for every scheme or "scheme=server[:port]" for
// one. An entry for the scheme wins over one for every scheme; empty when
// none applies, which means a direct connection. "http=p1:80;https=p2:443"
// gives "p2:443" for https; "https=p2:443" gives "" for http.
QString ProxyFor(const QString& proxy, const QString& scheme);

}  // namespace net::internal
