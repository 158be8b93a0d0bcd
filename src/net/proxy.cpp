#include "net/internal/proxy.h"

#include "net/http_request.h"
#include "net/internal/ascii_text.h"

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
