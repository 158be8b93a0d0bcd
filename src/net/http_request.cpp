#include "net/http_request.h"

#include <curl/curl.h>

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <stop_token>

#include "net/log.h"
#include "platform/codepage.h"
#include "platform/network_library.h"
#include "platform/thread_stop.h"

namespace {

// ---------------------------------------------------------------------------
// Text helpers. Header names, the "Cookie:" and "Set-Cookie:" words and the
// scheme are matched in ASCII case only: Qt's case-insensitive search folds
// Unicode, so it would also take the Kelvin sign for a "k".

bool IsBlank(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; }

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString RemoveBlanks(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!IsBlank(c)) result += c;
    return result;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

QString AsciiUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) c = QChar(AsciiUpper(c.unicode()));
    return result;
}

// Index of the first occurrence of `needle` in `text` at or after `from`,
// ignoring ASCII letter case; -1 when there is none.
qsizetype IndexOfAscii(const QString& text, QStringView needle, qsizetype from = 0) {
    const qsizetype last = text.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < needle.size() &&
               AsciiLower(text[i + k].unicode()) == AsciiLower(needle[k].unicode()))
            ++k;
        if (k == needle.size()) return i;
    }
    return -1;
}

// Removes every occurrence of `needle` (ASCII case-insensitive), scanning
// left to right: "CookCookie:ie:" loses its inner "Cookie:" only.
QString RemoveAllAscii(const QString& text, QStringView needle) {
    QString result;
    qsizetype from = 0;
    for (qsizetype at; (at = IndexOfAscii(text, needle, from)) >= 0; from = at + needle.size())
        result += QStringView(text).mid(from, at - from);
    result += QStringView(text).mid(from);
    return result;
}

// Header text cut into lines at every CR and every LF, each line trimmed,
// empty lines skipped: "\r\n  a: 1 \r\r\nb:2" gives "a: 1" and "b:2".
QStringList CutLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
        const QString line = TrimBlanks(text.mid(start, i - start));
        if (!line.isEmpty()) lines << line;
        start = i + 1;
    }
    return lines;
}

// A header name libcurl can put on the wire as it is: an HTTP token. A line
// such as "Accept : x" would otherwise go out with the blank before its
// colon and make the server refuse the whole request.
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

// ---------------------------------------------------------------------------
// Settings of the process.

std::mutex g_limits_mutex;
HttpTimeLimits g_limits;

constexpr QStringView kDefaultUserAgent =
    u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.102 "
    "Safari/537.36";

// ---------------------------------------------------------------------------
// libcurl plumbing.

class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    HeaderList& operator=(HeaderList&& other) noexcept {
        std::swap(list_, other.list_);
        return *this;
    }

    bool append(const QByteArray& line) {
        curl_slist* grown = curl_slist_append(list_, line.constData());
        if (!grown) return false;
        list_ = grown;
        return true;
    }
    // "Name: value"; an empty value needs libcurl's "Name;" form, since it
    // takes "Name:" for "do not send this header".
    bool append(const QString& name, const QString& value) {
        return append(value.isEmpty() ? name.toUtf8() + ';'
                                      : name.toUtf8() + ": " + value.toUtf8());
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// What the callbacks learn during one exchange.
struct Transfer {
    QByteArray body;
    QByteArray head;          // header lines of the latest response head
    long requests_ready = 0;  // connections ready to carry a request
    bool response_started = false;
    curl_off_t response_bytes = 0;
    qint64 body_limit = -1;            // -1: none
    char error[CURL_ERROR_SIZE] = {};  // libcurl's own words on a failure
    bool via_proxy = false;            // they may then quote the proxy text
    QByteArray failure;                // for the log: the phase and why it ended
};

// What a call asks for: the same inputs make the same request.
struct RequestInputs {
    QString address;
    unsigned method = 0;
    QString text_body;
    QString cookies;
    QString request_headers;
    std::optional<QByteArray> byte_body;
    QString proxy;
    QString proxy_user;
    QString proxy_password;
    HttpTimeLimits limits;
    qint64 body_limit = -1;
    bool operator==(const RequestInputs&) const = default;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Returning less than was given ends the transfer as failed.
    if (t->body_limit >= 0 && t->body.size() + qint64(size * count) > t->body_limit) return 0;
    t->body.append(data, static_cast<qsizetype>(size * count));
    t->response_bytes += static_cast<curl_off_t>(size * count);
    return size * count;
}

// Called once per header line with its line end. Every head (an interim 1xx
// answer, a redirect, a proxy's tunnel answer) starts with a status line, so
// a status line starts the text anew and the final head is what remains.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    t->response_started = true;
    t->response_bytes += line.size();
    if (line.startsWith("HTTP/"))
        t->head.clear();
    else
        t->head += line;
    return size * count;
}

int OnRequestReady(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    ++t->requests_ready;
    t->response_started = false;
    return CURL_PREREQFUNC_OK;
}

// The proxy for a scheme from a proxy list: entries separated by ";" or
// blanks, each "server[:port]" for every scheme or "scheme=server[:port]" for
// one. An entry for the scheme wins over one for every scheme; empty when
// none applies, which means a direct connection. "http=p1:80;https=p2:443"
// gives "p2:443" for https; "https=p2:443" gives "" for http.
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

using Clock = std::chrono::steady_clock;

int PositiveOr(int value, int fallback) { return value > 0 ? value : fallback; }

// Runs the transfer through the object's multi handle so that each phase's
// limit can be watched between libcurl's steps; returns true when it ended
// with a complete response. The phases of each request (a redirect starts
// the next one):
//  - resolution: until libcurl has the server's address (its name lookup
//    time moves);
//  - connection: from then until a connection is ready to carry the request
//    (TCP, and a TLS handshake or a proxy tunnel);
//  - sending and receiving: from then on, the exchange ends when no byte has
//    gone out (while the request is being sent) or come in (after that) for
//    the limit.
// However the server paces its bytes, the whole exchange ends when the four
// limits together are over: a byte every few seconds keeps each phase alive
// but not the exchange.
// A stop requested on the calling thread's stop token (its worker is ending)
// ends the exchange at once, in whatever phase: the request wakes libcurl's
// wait, and the exchange fails as one the limits ended.
bool Perform(CURL* easy, CURLM* multi, Transfer& transfer, const HttpTimeLimits& limits) {
    const QByteArray abandoned = QByteArrayLiteral(": abandoned, its thread is stopping");
    const std::stop_token stop = platform::ThreadStopToken();
    if (stop.stop_requested()) {
        transfer.failure = "resolve" + abandoned;
        return false;
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return false;
    // Made for any thread; the multi handle outlives this callback, whose end
    // waits for a wake-up running on the stopping thread.
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    const long resolve_ms = PositiveOr(limits.resolve_ms, 15000);
    const long connect_ms = PositiveOr(limits.connect_ms, 15000);
    const long send_ms = PositiveOr(limits.send_ms, 15000);
    const long receive_ms = PositiveOr(limits.receive_ms, 15000);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::milliseconds(resolve_ms + connect_ms + send_ms + receive_ms);
    const auto ms_since = [](Clock::time_point then, Clock::time_point now) {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
    };
    bool complete = false;
    bool ready = false;     // connected, the request on its way or answered
    bool resolved = false;  // the address of the present request is known
    const auto phase = [&]() -> QByteArray {
        if (!ready) return resolved ? "connect" : "resolve";
        curl_off_t uploaded = 0;
        curl_off_t upload_size = -1;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_size);
        const bool sent =
            transfer.response_started || uploaded >= std::max<curl_off_t>(upload_size, 0);
        return sent ? "receive" : "send";
    };
    Clock::time_point phase_start = start;
    curl_off_t seen_lookup = 0;
    curl_off_t seen_uploaded = -1;
    curl_off_t seen_response = -1;
    long seen_requests = 0;
    long seen_redirects = 0;
    Clock::time_point last_progress = start;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int left = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                done = true;
                complete = msg->data.result == CURLE_OK;
                if (!complete)
                    transfer.failure = phase() + ": " +
                                       (transfer.error[0] && !transfer.via_proxy
                                            ? QByteArray(transfer.error)
                                            : QByteArray(curl_easy_strerror(msg->data.result)));
            }
        }
        if (done || running == 0) break;
        if (stop.stop_requested()) {
            transfer.failure = phase() + abandoned;
            break;
        }

        curl_off_t uploaded = 0;
        curl_off_t upload_size = -1;
        curl_off_t lookup = 0;
        long redirects = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_size);
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        // Summed over the requests of a redirect chain, so it moves once per
        // lookup.
        curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            transfer.failure = phase() + ": the exchange's four limits together are over";
            break;
        }
        if (transfer.requests_ready != seen_requests) {
            ready = true;
        } else if (redirects != seen_redirects) {
            // Following a redirect: the next request resolves and connects
            // anew, until it is ready.
            ready = false;
            resolved = false;
            phase_start = now;
        }
        if (!ready && !resolved && lookup != seen_lookup) {
            resolved = true;
            phase_start = now;
        }
        seen_lookup = lookup;
        if (uploaded != seen_uploaded || transfer.response_bytes != seen_response ||
            transfer.requests_ready != seen_requests || redirects != seen_redirects) {
            last_progress = now;
        }
        seen_uploaded = uploaded;
        seen_response = transfer.response_bytes;
        seen_requests = transfer.requests_ready;
        seen_redirects = redirects;

        long wait_ms = 1000;
        if (ready) {
            const bool sent =
                transfer.response_started || uploaded >= std::max<curl_off_t>(upload_size, 0);
            const long limit = sent ? receive_ms : send_ms;
            const long idle = ms_since(last_progress, now);
            if (idle >= limit) {
                transfer.failure =
                    phase() + ": nothing moved for " + QByteArray::number(limit) + " ms";
                break;
            }
            wait_ms = std::min(wait_ms, limit - idle);
        } else {
            const long limit = resolved ? connect_ms : resolve_ms;
            const long spent = ms_since(phase_start, now);
            if (spent >= limit) {
                transfer.failure =
                    phase() + ": not done within " + QByteArray::number(limit) + " ms";
                break;
            }
            // Resolving ends without a socket event to wake the poll.
            wait_ms = std::min(wait_ms, resolved ? limit - spent : std::min(limit - spent, 50L));
        }
        wait_ms = std::max(1L, std::min(wait_ms, -ms_since(deadline, now)));
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr) != CURLM_OK)
            break;
    }
    if (!complete && transfer.failure.isEmpty()) transfer.failure = phase() + ": libcurl stopped";
    curl_multi_remove_handle(multi, easy);
    return complete;
}

// Response cookies from the raw response header text: for each line named
// Set-Cookie, "name=value" and ";". "Set-Cookie: sid=new; Path=/" gives
// "sid=new;"; "Set-Cookie: lang=zh" (no ";") gives "lang=zh;".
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

// Exchanges and their outcomes go to the log. The identity is asked for every
// two seconds while the POS service is down: an outcome equal to the one
// before is counted instead of written again, and written once more every
// hundredth time.
std::mutex g_log_mutex;
QString g_last_outcome;
int g_repeats = 0;

void LogOutcome(bool failed, const QString& line) {
    std::lock_guard lock(g_log_mutex);
    if (line == g_last_outcome && ++g_repeats % 100 != 0) return;
    if (line != g_last_outcome && g_repeats > 0)
        qCInfo(LogNet) << "the outcome before came" << g_repeats << "more times";
    if (line != g_last_outcome) g_repeats = 0;
    g_last_outcome = line;
    const QString text = g_repeats ? line + QStringLiteral(" (again)") : line;
    if (failed)
        qCWarning(LogNet).noquote() << text;
    else
        qCInfo(LogNet).noquote() << text;
}

// Method, address (without user and password) and the status, or the phase
// the exchange failed in and libcurl's reason. Never a header, cookie or body.
void LogExchange(const QString& method, const QByteArray& url, bool complete,
                 const Transfer& transfer, CURL* easy) {
    QString line = method + u' ' + QUrl::fromEncoded(url).toString(QUrl::RemoveUserInfo) +
                   QStringLiteral(": ");
    long status = 0;
    if (complete) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (complete) line += QStringLiteral("status ") + QString::number(status);
    if (!complete) line += QStringLiteral("failed in ") + QString::fromUtf8(transfer.failure);
    LogOutcome(!complete, line);
}

}  // namespace

// ---------------------------------------------------------------------------

struct HttpRequestObject::Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    qint64 body_limit = -1;
    // The request the handle is set up for, and what its options point at;
    // none before the first exchange and after a failed one.
    std::optional<RequestInputs> set_up;
    QByteArray url;
    QString method_name;
    bool via_proxy = false;
    HeaderList headers;
    HeaderList proxy_headers;
    QByteArray body;

    void forget_set_up() {
        if (easy) curl_easy_reset(easy);
        set_up.reset();
        headers = HeaderList();
        proxy_headers = HeaderList();
        body.clear();
    }
    ~Handles() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

HttpRequestObject::Handles* RequestObjectHandles(HttpRequestObject& object) {
    return object.handles_.get();
}

HttpRequestObject::HttpRequestObject() : handles_(std::make_unique<Handles>()) {
    platform::InitNetworkLibrary();
    handles_->easy = curl_easy_init();
    handles_->multi = curl_multi_init();
}

HttpRequestObject::~HttpRequestObject() = default;

bool HttpRequestObject::valid() const { return handles_->easy && handles_->multi; }

void HttpRequestObject::set_body_limit(qint64 bytes) { handles_->body_limit = bytes; }

void SetHttpTimeLimits(const HttpTimeLimits& limits) {
    std::lock_guard lock(g_limits_mutex);
    g_limits = limits;
}

HttpTimeLimits CurrentHttpTimeLimits() {
    std::lock_guard lock(g_limits_mutex);
    return g_limits;
}

QString NormaliseAddress(const QString& address) {
    const QString trimmed = TrimBlanks(address);
    if (IndexOfAscii(trimmed, u"http://") >= 0 || IndexOfAscii(trimmed, u"https://") >= 0)
        return trimmed;
    // The trimmed address, not the caller's: " 127.0.0.1/x" must not become
    // "http:// 127.0.0.1/x", which no server can be asked for.
    return QStringLiteral("http://") + trimmed;
}

QString MethodName(unsigned method) {
    static const char* const kNames[] = {"GET",     "POST",  "HEAD",    "PUT",  "DELETE",
                                         "OPTIONS", "TRACE", "CONNECT", "PATCH"};
    return QString::fromLatin1(method < std::size(kNames) ? kNames[method] : "GET");
}

QString HeaderNameCase(const QString& name) {
    if (name.isEmpty()) return name;
    QString result = name;
    for (QChar& c : result) c = QChar(AsciiLower(c.unicode()));
    result[0] = QChar(AsciiUpper(result[0].unicode()));
    return result;
}

QString Base64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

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

namespace {

// The cookie text as it goes out: any "Cookie:" the caller's text carries is
// taken out (the caller gets the text back so).
QString CookieText(const QString& cookies) {
    if (!cookies.isEmpty() && !TrimBlanks(cookies).isEmpty() &&
        IndexOfAscii(cookies, u"Cookie:") >= 0)
        return RemoveAllAscii(cookies, u"Cookie:");
    return cookies;
}

// Sets the handle up for the call's request: everything but the pointers to
// the exchange's own state (PointAt). What the options point at (the header
// lists and the body) is kept in the handles. False when the address is no
// http or https URL or libcurl refuses an option.
bool SetUpRequest(CURL* easy, const RequestInputs& in, HttpRequestObject::Handles& handles) {
    // The address must parse as an http or https URL; libcurl would
    // otherwise speak whatever scheme it names ("ftp://x/?http://y").
    QByteArray url;
    QString scheme_name;
    {
        CURLU* parsed = curl_url();
        if (!parsed) return false;
        char* text = nullptr;
        char* scheme = nullptr;
        const bool ok =
            curl_url_set(parsed, CURLUPART_URL, NormaliseAddress(in.address).toUtf8().constData(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            (qstrcmp(scheme, "http") == 0 || qstrcmp(scheme, "https") == 0) &&
            curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK;
        if (ok) {
            url = text;
            scheme_name = QString::fromLatin1(scheme);
        }
        curl_free(text);
        curl_free(scheme);
        curl_url_cleanup(parsed);
        if (!ok) {
            LogOutcome(true,
                       QStringLiteral("not an http or https address: ") + in.address.left(200));
            return false;
        }
    }
    handles.url = url;
    handles.method_name = MethodName(in.method);
    const QString& method_name = handles.method_name;

    // libcurl's own limits stand behind the ones Perform watches.
    const long connect_ms = static_cast<long>(PositiveOr(in.limits.resolve_ms, 15000)) +
                            PositiveOr(in.limits.connect_ms, 15000);
    const long total_ms =
        connect_ms + PositiveOr(in.limits.send_ms, 15000) + PositiveOr(in.limits.receive_ms, 15000);
    bool ok =
        curl_easy_setopt(easy, CURLOPT_URL, url.constData()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
        // HTTP/1.1 only: over HTTP/2 header names go out in lower case.
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequestReady) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE)) == CURLE_OK &&
        // No proxy bypass list from the environment.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK;
    if (!ok) return false;

    const QString proxy_server = ProxyFor(in.proxy, scheme_name);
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

    // The caller's header lines, then the defaults it lacks.
    QString header_text = in.request_headers;
    const QString defaults[][2] = {
        {QStringLiteral("Accept:"), QStringLiteral("Accept: */*")},
        {QStringLiteral("Referer:"), QStringLiteral("Referer:") + in.address},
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

    HeaderList& headers = handles.headers;
    for (const QString& line : CutLines(header_text)) {
        const qsizetype colon = line.indexOf(u':');
        const QString name = HeaderNameCase(colon < 0 ? QString() : line.left(colon));
        const QString value = colon < 0 ? QString() : TrimBlanks(line.mid(colon + 1));
        if (IsHeaderToken(name))
            headers.append(name, value);  // a line that cannot be sent is left out
    }

    if (!in.cookies.isEmpty()) {
        // A line break would end the Cookie line and start one of the text's
        // own choosing.
        QString value = CookieText(in.cookies);
        value.remove(u'\r').remove(u'\n');
        if (!TrimBlanks(value).isEmpty()) headers.append(QStringLiteral("Cookie"), value);
    }
    // libcurl's own lines, unless the caller's text sends them: none at all
    // ("Accept: */*", "Content-Type: application/x-www-form-urlencoded") or
    // not wanted ("Expect: 100-continue" holds a body back for a second).
    headers.append(QByteArray("Accept:"));
    headers.append(QByteArray("Content-Type:"));
    headers.append(QByteArray("Expect:"));
    if (curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) return false;

    // The body: a text, else the bytes, else none.
    const bool has_body = !in.text_body.isEmpty() || in.byte_body.has_value();
    handles.body =
        !in.text_body.isEmpty() ? in.text_body.toUtf8() : in.byte_body.value_or(QByteArray());
    const QByteArray& body = handles.body;
    const bool sends_body =
        method_name != QLatin1String("HEAD") &&
        (has_body || method_name == QLatin1String("POST") || method_name == QLatin1String("PUT") ||
         method_name == QLatin1String("PATCH"));
    if (method_name == QLatin1String("HEAD")) {
        ok = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
        if (sends_body) {
            ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) ==
                     CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData()) == CURLE_OK;
        } else {
            ok = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        }
        // POST keeps libcurl's own method handling, so that a 301, 302 or 303
        // answer is followed with GET as browsers do; the others are sent by
        // name.
        if (ok && method_name != QLatin1String("POST") &&
            (method_name != QLatin1String("GET") || sends_body))
            ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                  method_name.toLatin1().constData()) == CURLE_OK;
    }
    return ok;
}

// Points the handle's callbacks and error text at one exchange's state, or
// at none once it has ended.
bool PointAt(CURL* easy, Transfer* transfer) {
    return curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer ? transfer->error : nullptr) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer) == CURLE_OK;
}

}  // namespace

QByteArray HttpRequest(const QString& address, unsigned method, const QString& text_body,
                       QString& cookies, QString& response_cookies, const QString& request_headers,
                       QString& response_headers, const std::optional<QByteArray>& byte_body,
                       const QString& proxy, const QString& proxy_user,
                       const QString& proxy_password, HttpRequestObject* request_object) {
    platform::InitNetworkLibrary();
    std::optional<HttpRequestObject> fresh;
    if (!request_object) request_object = &fresh.emplace();
    if (!request_object->valid()) return {};
    HttpRequestObject::Handles& handles = *RequestObjectHandles(*request_object);
    CURL* const easy = handles.easy;

    const HttpTimeLimits limits = CurrentHttpTimeLimits();
    RequestInputs inputs{address, method,     text_body,      cookies, request_headers,   byte_body,
                         proxy,   proxy_user, proxy_password, limits,  handles.body_limit};
    // A request object asked for the request of its last complete exchange
    // again (the identity query every two seconds) finds its handle set up
    // as that exchange left it: the options are the same, and the request
    // goes out byte for byte the same. Anything else is set up anew.
    if (!handles.set_up || !(*handles.set_up == inputs)) {
        handles.forget_set_up();
        if (!SetUpRequest(easy, inputs, handles)) {
            handles.forget_set_up();
            return {};
        }
        handles.set_up = std::move(inputs);
    }
    cookies = CookieText(cookies);

    Transfer transfer;
    transfer.body_limit = handles.body_limit;
    transfer.via_proxy = handles.via_proxy;  // the log never quotes a proxy text (credentials)
    bool complete = false;
    if (PointAt(easy, &transfer)) {
        complete = Perform(easy, handles.multi, transfer, limits);
        LogExchange(handles.method_name, handles.url, complete, transfer, easy);
    }
    PointAt(easy, nullptr);
    // After a failed exchange the next one starts from a fresh set-up; one
    // through a proxy is not kept, so that libcurl holds its credentials no
    // longer than the exchange.
    if (!complete || handles.via_proxy) handles.forget_set_up();
    const bool has_body = !text_body.isEmpty() || byte_body.has_value();
    if (!complete && has_body) return {};

    response_headers = complete ? QString::fromUtf8(transfer.head) : QString();
    response_cookies = ResponseCookies(response_headers);
    MergeCookies(cookies, response_cookies);
    return complete ? transfer.body : QByteArray();
}

QString ResponseBodyText(const QByteArray& body) {
    const qsizetype zero = body.indexOf('\0');
    // A leading byte-order mark stays a character of the text: a POS answer
    // that starts with one is then no JSON and is passed on as it came.
    return platform::DecodeUtf8(QByteArrayView(body).first(zero < 0 ? body.size() : zero));
}

QString HttpRequestText(const QString& address, unsigned method, const QString& text_body,
                        QString& cookies, QString& response_cookies, const QString& request_headers,
                        QString& response_headers, const std::optional<QByteArray>& byte_body,
                        const QString& proxy, const QString& proxy_user,
                        const QString& proxy_password, HttpRequestObject* request_object) {
    const QByteArray body =
        HttpRequest(address, method, text_body, cookies, response_cookies, request_headers,
                    response_headers, byte_body, proxy, proxy_user, proxy_password, request_object);
    return ResponseBodyText(body);
}

QString HttpRequestText(const QString& address, unsigned method, const QString& text_body) {
    QString cookies;
    QString response_cookies;
    QString response_headers;
    return HttpRequestText(address, method, text_body, cookies, response_cookies, QString(),
                           response_headers);
}
