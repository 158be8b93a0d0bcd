#pragma once
// The proxy the program's own fetches go through: the program's setting, or
// else the session's http_proxy, https_proxy and no_proxy, as a desktop
// session or /etc/environment sets them.

#include <QString>
#include <optional>

/// A proxy server and the credentials its address carried.
struct ProxyServer {
    /// "scheme://host:port" without the credentials, as libcurl takes it.
    QString address;
    /// The proxy's host and port, the way the log names it.
    QString host;
    int port = 0;
    /// Basic authentication with the proxy (percent-decoded); empty user: none.
    QString user;
    QString password;
};

/// The proxy a fetch of `address` goes through, or nullopt for a direct
/// connection. configured: the program's proxy setting; when not empty it is
/// used for every scheme and no_proxy is not looked at. Else the session's
/// https_proxy (or HTTPS_PROXY) for an https address, http_proxy for an http
/// one, all_proxy (or ALL_PROXY) for either, unless no_proxy (or NO_PROXY)
/// names the host ("*", a host name, ".domain" or "domain" for the domain
/// and its hosts, or an address). The machine itself (localhost, 127.0.0.0/8,
/// ::1), where the POS service is, is always reached directly. A proxy text
/// without a scheme is taken as http; one that does not parse as a host with
/// an optional port means a direct connection, said in the log.
std::optional<ProxyServer> ProgramProxyFor(const QString& address, const QString& configured);

/// The proxy's "host:port", for log lines (never its credentials).
QString ProxyShown(const QString& proxy);
