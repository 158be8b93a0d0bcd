#include "net/internal/proxy.h"

#include <QUrl>

#include "net/http_request.h"
#include "net/internal/ascii_text.h"
#include "net/log.h"
#include "net/program_proxy.h"

namespace {

// A proxy text as a URL: "host:port" and "user:pass@host:port" are http.
QUrl ProxyUrl(const QString& proxy) {
    const QString text = proxy.trimmed();
    return QUrl(text.contains(QStringLiteral("://")) ? text : QStringLiteral("http://") + text,
                QUrl::StrictMode);
}

// libcurl's port for a proxy address without one.
int ProxyPort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 1080);
}

QString HostAndPort(const QString& host, int port) {
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

bool IsLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    if (host == QLatin1String("::1") || host == QLatin1String("0:0:0:0:0:0:0:1")) return true;
    // 127.0.0.0/8, as QUrl writes an IPv4 address: four decimal numbers.
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts[0] != QLatin1String("127")) return false;
    for (const QString& part : parts) {
        bool number = false;
        if (part.toUInt(&number) > 255 || !number) return false;
    }
    return true;
}

// no_proxy as libcurl reads it: entries separated by "," (blanks around them
// ignored), "*" for every host, a leading "." optional.
bool NoProxyNames(const QString& no_proxy, const QString& host) {
    for (QString entry : no_proxy.split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        if (entry == QLatin1String("*")) return true;
        if (entry.startsWith(u'.')) entry.remove(0, 1);
        if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
        if (entry.isEmpty()) continue;
        if (host.compare(entry, Qt::CaseInsensitive) == 0 ||
            host.endsWith(u'.' + entry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString FirstVariable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) return value;
    }
    return QString();
}

}  // namespace

QString ProxyShown(const QString& proxy) {
    const QUrl url = ProxyUrl(proxy);
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("(unreadable proxy address)");
    return HostAndPort(url.host(), ProxyPort(url));
}

std::optional<ProxyServer> ProgramProxyFor(const QString& address, const QString& configured) {
    const QUrl target(NormaliseAddress(address));
    const QString host = target.host();
    if (IsLoopback(host)) return std::nullopt;
    QString proxy = configured.trimmed();
    if (proxy.isEmpty()) {
        // As libcurl reads the session's variables; upper-case HTTP_PROXY is
        // left out, since a CGI program's environment sets it from a
        // request's "Proxy:" line.
        const bool https = target.scheme() == QLatin1String("https");
        proxy = https ? FirstVariable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                      : FirstVariable({"http_proxy", "all_proxy", "ALL_PROXY"});
        if (proxy.isEmpty() || NoProxyNames(FirstVariable({"no_proxy", "NO_PROXY"}), host))
            return std::nullopt;
    }
    const QUrl url = ProxyUrl(proxy);
    if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != u"/")) {
        qCWarning(LogNet) << "proxy address not understood, fetching directly:"
                          << url.toString(QUrl::RemoveUserInfo).left(200);
        return std::nullopt;
    }
    ProxyServer server;
    server.host = url.host();
    server.port = ProxyPort(url);
    server.address = url.scheme() + QStringLiteral("://") + HostAndPort(server.host, server.port);
    server.user = url.userName(QUrl::FullyDecoded);
    server.password = url.password(QUrl::FullyDecoded);
    return server;
}

namespace net::internal {

QString ProxyFor(const QString& proxy, const QString& scheme) {
    QString for_every_scheme;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= proxy.size(); ++i) {
        if (i < proxy.size() && proxy[i] != u';' && !IsBlank(proxy[i])) continue;
        const QString entry = proxy.mid(start, i - start);
        start = i + 1;
        if (entry.isEmpty()) continue;
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0) {
            if (for_every_scheme.isEmpty()) for_every_scheme = entry;
        } else if (IndexOfAscii(entry.left(eq), scheme) == 0 && eq == scheme.size()) {
            return entry.mid(eq + 1);
        }
    }
    return for_every_scheme;
}

bool SetUpProxy(CURL* easy, const RequestInputs& in, const QString& scheme,
                HttpRequestObject::Handles& handles) {
    const QString proxy_server = ProxyFor(in.proxy, scheme);
    handles.via_proxy = !proxy_server.isEmpty();
    handles.proxy_shown = handles.via_proxy ? ProxyShown(proxy_server) : QString();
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
    return true;
}

}  // namespace net::internal

QString Base64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
