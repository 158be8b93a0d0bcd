#pragma once
// Internal to net/: no other folder includes this header.
// The cookies of an exchange: those a request sends and those its response
// sets (the merge of both is public: MergeCookies).

#include <QString>

#include "net/internal/headers.h"

namespace net::internal {

// Response cookies from the raw response header text: for each line named
// Set-Cookie, "name=value" and ";". "Set-Cookie: sid=new; Path=/" gives
// "sid=new;"; "Set-Cookie: lang=zh" (no ";") gives "lang=zh;".
QString ResponseCookies(const QString& response_headers);

// The cookie text as it goes out: any "Cookie:" the caller's text carries is
// taken out (the caller gets the text back so).
QString CookieText(const QString& cookies);

// Appends the "Cookie" line of a request's cookie text, unless the text is
// empty or blank.
void AppendCookieLine(HeaderList& headers, const QString& cookies);

}  // namespace net::internal
