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

}  // namespace net::internal

QString Base64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
