#pragma once
// One synchronous HTTP exchange with browser-like default headers, cookies,
// an optional proxy and a text or byte body, over libcurl.
//
// Nothing here throws and nothing is shown to the user: a failed exchange
// gives an empty result. The calling thread blocks until the exchange has
// ended or failed: each phase within its own time limit below, the whole
// exchange within the four together, or at once when a stop is requested on
// the thread's stop token (platform::ThreadStopToken; a worker that ends
// requests it): the exchange then fails as if a limit had ended it.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

/// The four time limits of an exchange, in milliseconds, 15000 each unless
/// changed, each for its own phase of every request (a redirect starts the
/// phases again):
///  - resolve: finding the server's address;
///  - connect: from then until a connection is ready to carry the request
///    (TCP, and a TLS handshake or a proxy tunnel);
///  - send: the exchange ends when no request byte has gone out for this
///    long while the request is being sent;
///  - receive: after that, the exchange ends when no response byte (head or
///    body) has come in for this long; a server that accepts the request and
///    never answers is thus left after this limit.
/// No exchange lasts longer than the four together, however the server paces
/// its bytes (one every ten seconds keeps each phase alive, not the exchange).
/// A value of 0 or less is taken as 15000.
struct HttpTimeLimits {
    int resolve_ms = 15000;
    int connect_ms = 15000;
    int send_ms = 15000;
    int receive_ms = 15000;
    bool operator==(const HttpTimeLimits&) const = default;
};

/// Sets the limits every following exchange of the process uses (tests use
/// short ones so as not to wait 15 s). Thread-safe.
void SetHttpTimeLimits(const HttpTimeLimits& limits);
/// The limits in force.
HttpTimeLimits CurrentHttpTimeLimits();

/// A request object a caller may keep and pass to several exchanges, instead
/// of the fresh one each exchange makes itself. It owns one libcurl easy
/// handle and its connection cache, so that consecutive exchanges with the
/// same server can reuse its connection. Each exchange resets the handle's
/// options first; nothing carries over but open connections. One exchange
/// at a time per object.
class HttpRequestObject {
public:
    HttpRequestObject();
    ~HttpRequestObject();
    HttpRequestObject(const HttpRequestObject&) = delete;
    HttpRequestObject& operator=(const HttpRequestObject&) = delete;

    /// False when libcurl could not make its handles; an exchange with such
    /// an object fails.
    bool valid() const;

    /// The largest response body the object's exchanges take, in bytes; an
    /// exchange whose body would grow beyond it fails as soon as it does
    /// (empty result). Negative: no limit (the default).
    void set_body_limit(qint64 bytes);

    struct Handles;

private:
    friend Handles* RequestObjectHandles(HttpRequestObject&);
    std::unique_ptr<Handles> handles_;
};

/// Performs one HTTP exchange and returns the response body, whatever the
/// status; empty on any failure (refused, timed out, cut off, bad address).
///
/// - address: trimmed of blanks (code units up to U+0020 and U+3000); when it
///   contains neither "http://" nor "https://" (ASCII case-insensitive)
///   anywhere, "http://" is put in front. Only http and https are spoken.
/// - method: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 DELETE, 5 OPTIONS, 6 TRACE,
///   7 CONNECT, 8 PATCH; any other number GET.
/// - text_body: sent UTF-8 encoded when not empty; else byte_body when given;
///   else no body (POST, PUT and PATCH then send "Content-Length: 0"). HEAD
///   sends no body.
/// - cookies (in/out): sent as the "Cookie" line, after every "Cookie:" in it
///   (ASCII case-insensitive) has been removed from the caller's text; it
///   receives `MergeCookies(cookies, response_cookies)` once a response has
///   been taken.
/// - response_cookies (out): "name=value;" for each Set-Cookie line of the
///   response, blanks removed by the merge ("Set-Cookie: sid=new; Path=/"
///   gives "sid=new;").
/// - request_headers: lines "Name: value" separated by CR, LF or both; blank
///   lines and surrounding blanks are ignored, and so is a line whose name is
///   empty or not an HTTP token ("Bad Name: x"). Default lines are added for
///   each of "Accept:", "Referer:", "Accept-Language:", "User-Agent:" and
///   "Content-Type:" the text does not contain anywhere (ASCII
///   case-insensitive). Each name is sent through `HeaderNameCase`. The lines
///   go out in this order, then the "Cookie" line, after libcurl's "Host"
///   line and before its "Content-Length" line when there is a body; libcurl
///   adds nothing else.
/// - response_headers (out): the header lines of the final response (after
///   redirects and interim 1xx answers) exactly as received, each with its
///   CR LF, and the CR LF of the empty line that ends them; the status line is
///   not included. Decoded as UTF-8.
/// - proxy: the proxy server, "host:port" (or a proxy address libcurl
///   takes), or a list of entries separated by ";" or blanks, each for every
///   scheme or, written "scheme=host:port", for one ("http=p:80;https=q:443");
///   empty, or no entry for the address's scheme, means a direct connection
///   (proxy settings of the environment are never used). With a proxy,
///   "Proxy-Authorization: Basic " + Base64 of the UTF-8 of proxy_user ":"
///   proxy_password goes to the proxy (after the other lines), even with an
///   empty user; when user and password are both given they also answer a
///   proxy's authentication challenge. The line goes only to the proxy,
///   never to a server reached through a proxy tunnel.
/// - request_object: the caller's request object, or none for a fresh one.
///
/// When a text or byte body could not be sent (or the exchange failed
/// otherwise with a body), response_headers, response_cookies and cookies
/// keep what they held, except for the removed "Cookie:" words. When an
/// exchange without a body fails, response_headers and response_cookies
/// become empty and cookies receives the merge with no response cookies.
/// Redirects are followed (at most 10). Server certificates are verified.
QByteArray HttpRequest(const QString& address, unsigned method, const QString& text_body,
                       QString& cookies, QString& response_cookies, const QString& request_headers,
                       QString& response_headers,
                       const std::optional<QByteArray>& byte_body = std::nullopt,
                       const QString& proxy = QString(), const QString& proxy_user = QString(),
                       const QString& proxy_password = QString(),
                       HttpRequestObject* request_object = nullptr);

/// A response body as text: UTF-8 up to its first zero byte, invalid
/// sequences as U+FFFD, a leading byte-order mark kept as U+FEFF (as the
/// system's converter does).
QString ResponseBodyText(const QByteArray& body);

/// `HttpRequest` with the body as `ResponseBodyText`; empty when the body is
/// empty or the exchange failed.
QString HttpRequestText(const QString& address, unsigned method, const QString& text_body,
                        QString& cookies, QString& response_cookies, const QString& request_headers,
                        QString& response_headers,
                        const std::optional<QByteArray>& byte_body = std::nullopt,
                        const QString& proxy = QString(), const QString& proxy_user = QString(),
                        const QString& proxy_password = QString(),
                        HttpRequestObject* request_object = nullptr);

/// `HttpRequestText` with empty texts for everything else, no byte body and a
/// fresh request object: what the program's own callers need.
QString HttpRequestText(const QString& address, unsigned method,
                        const QString& text_body = QString());

/// Merges the cookies a response set (`response_cookies`, S) into the
/// cookies a request carried (`request_cookies`, R) and returns the result,
/// which R also receives:
/// 1. every blank (code unit up to U+0020, or U+3000) is removed from R and
///    from S, wherever it stands; S keeps its blank-free text too;
/// 2. both are cut at ";" into pieces, empty pieces dropped;
/// 3. the pieces of S come first, in order, a name repeated in S taking the
///    place of its first piece with its last one; a piece of R follows
///    unless a piece already taken has the same name (text before the first
///    "=", compared exactly), so a name repeated in R is taken from its
///    first piece only;
/// 4. each piece is written followed by ";", except a piece whose value (text
///    after its last "=", empty without "=") is empty or "deleted".
/// "sid=old; lang=zh" merged with "sid=new;" gives "sid=new;lang=zh;".
QString MergeCookies(QString& request_cookies, QString& response_cookies);

/// The name of a request header as it is sent: ASCII lower case with the
/// first character in upper case ("Content-Type" → "Content-type"); an empty
/// name stays empty.
QString HeaderNameCase(const QString& name);

/// Standard Base64 (RFC 4648 alphabet, "=" padding) without line breaks.
QString Base64Text(const QByteArray& bytes);

/// The address as it is requested: see `HttpRequest`.
QString NormaliseAddress(const QString& address);

/// The method name for a method number: see `HttpRequest`.
QString MethodName(unsigned method);
