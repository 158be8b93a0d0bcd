#pragma once
// One synchronous HTTP exchange with browser-like default headers, cookies,
// an optional proxy and a text or byte body, over libcurl.

#include <QByteArray>
#include <QString>

/// Sends one request and returns the response body decoded as UTF-8 up to its
/// first zero byte; empty on any failure. Method numbers: 0 GET, 1 POST,
/// 2 HEAD, 3 PUT, 4 DELETE, 5 OPTIONS, 6 TRACE, 7 CONNECT, 8 PATCH; above 8 GET.
QString HttpRequestText(const QString& address, unsigned method, const QString& text_body = QString());
