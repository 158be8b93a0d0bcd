#include "net/internal/headers.h"

#include "net/http_request.h"
#include "net/internal/ascii_text.h"

using namespace net::internal;

namespace net::internal {

bool IsHeaderToken(const QString& name) {
    if (name.isEmpty()) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') ||
                        (u < 0x80 && QStringView(u"!#$%&'*+-.^_`|~").contains(QChar(u)));
        if (!ok) return false;
    }
    return true;
}

}  // namespace net::internal

QString HeaderNameCase(const QString& name) {
    if (name.isEmpty()) return name;
    QString result = name;
    for (QChar& c : result) c = QChar(AsciiLower(c.unicode()));
    result[0] = QChar(AsciiUpper(result[0].unicode()));
    return result;
}
