#include "net/internal/cookies.h"

#include <QStringList>

#include "net/http_request.h"
#include "net/internal/ascii_text.h"

using namespace net::internal;

namespace net::internal {

QString ResponseCookies(const QString& response_headers) {
    static const QString kSetCookie = QStringLiteral("Set-Cookie:");
    QString cookies;
    for (const QString& line : CutLines(response_headers)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || AsciiUpper(line.left(colon)) != QLatin1String("SET-COOKIE")) continue;
        QString piece;
        if (!line.contains(u';')) {
            piece = TrimBlanks(RemoveAllAscii(line, kSetCookie));
        } else {
            const qsizetype at = IndexOfAscii(line, kSetCookie);
            if (at >= 0) {
                const qsizetype start = at + kSetCookie.size();
                const qsizetype semicolon = line.indexOf(u';', start);
                piece = TrimBlanks(line.mid(start, semicolon < 0 ? -1 : semicolon - start));
            }
        }
        cookies += piece + u';';
    }
    return cookies;
}

QString CookieText(const QString& cookies) {
    if (!cookies.isEmpty() && !TrimBlanks(cookies).isEmpty() &&
        IndexOfAscii(cookies, u"Cookie:") >= 0)
        return RemoveAllAscii(cookies, u"Cookie:");
    return cookies;
}

void AppendCookieLine(HeaderList& headers, const QString& cookies) {
    if (cookies.isEmpty()) return;
    // A line break would end the Cookie line and start one of the text's
    // own choosing.
    QString value = CookieText(cookies);
    value.remove(u'\r').remove(u'\n');
    if (!TrimBlanks(value).isEmpty()) headers.append(QStringLiteral("Cookie"), value);
}

}  // namespace net::internal

QString MergeCookies(QString& request_cookies, QString& response_cookies) {
    request_cookies = RemoveBlanks(request_cookies);
    response_cookies = RemoveBlanks(response_cookies);
    const auto name_of = [](const QString& piece) {
        const qsizetype eq = piece.indexOf(u'=');
        return eq < 0 ? QString() : piece.left(eq);
    };
    // A response that sets a name twice means its last piece, as a browser
    // takes the last Set-Cookie line: keeping both would send the name twice
    // and the next merge would keep the older value.
    QStringList merged;
    QStringList names;
    for (const QString& piece : response_cookies.split(u';', Qt::SkipEmptyParts)) {
        const QString name = name_of(piece);
        const qsizetype at = names.indexOf(name);
        if (at >= 0) {
            merged[at] = piece;
            continue;
        }
        merged << piece;
        names << name;
    }
    for (const QString& piece : request_cookies.split(u';', Qt::SkipEmptyParts)) {
        const QString name = name_of(piece);
        if (names.contains(name)) continue;
        merged << piece;
        names << name;
    }
    QString result;
    for (const QString& piece : merged) {
        const qsizetype eq = piece.lastIndexOf(u'=');
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        if (value.isEmpty() || value == QLatin1String("deleted")) continue;
        result += piece + u';';
    }
    request_cookies = result;
    return result;
}
