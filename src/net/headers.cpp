#include "net/internal/headers.h"

#include "net/http_request.h"
#include "net/internal/ascii_text.h"

using namespace net::internal;

namespace {

// The "User-Agent" line a request without one of its own sends.
constexpr QStringView kDefaultUserAgent =
    u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.102 "
    "Safari/537.36";

}  // namespace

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

QString WithDefaultHeaders(const QString& request_headers, const QString& address) {
    QString header_text = request_headers;
    const QString defaults[][2] = {
        {QStringLiteral("Accept:"), QStringLiteral("Accept: */*")},
        {QStringLiteral("Referer:"), QStringLiteral("Referer:") + address},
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
    return header_text;
}

void AppendHeaderLines(HeaderList& headers, const QString& header_text) {
    for (const QString& line : CutLines(header_text)) {
        const qsizetype colon = line.indexOf(u':');
        const QString name = HeaderNameCase(colon < 0 ? QString() : line.left(colon));
        const QString value = colon < 0 ? QString() : TrimBlanks(line.mid(colon + 1));
        if (IsHeaderToken(name))
            headers.append(name, value);  // a line that cannot be sent is left out
    }
}

void AppendLibcurlLinesLeftOut(HeaderList& headers) {
    // libcurl's own lines, unless the caller's text sends them: none at all
    // ("Accept: */*", "Content-Type: application/x-www-form-urlencoded") or
    // not wanted ("Expect: 100-continue" holds a body back for a second).
    headers.append(QByteArray("Accept:"));
    headers.append(QByteArray("Content-Type:"));
    headers.append(QByteArray("Expect:"));
}

}  // namespace net::internal

QString HeaderNameCase(const QString& name) {
    if (name.isEmpty()) return name;
    QString result = name;
    for (QChar& c : result) c = QChar(AsciiLower(c.unicode()));
    result[0] = QChar(AsciiUpper(result[0].unicode()));
    return result;
}
