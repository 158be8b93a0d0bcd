/*
 * Checks the HTTP helper by real exchanges with a server on loopback: the exact lines and bytes
 * that go out, what comes back, how cookies are merged, and what a failure, a time limit or a stop
 * leaves behind. A test scripts the server's answers first, sends a Call through Exchange, and
 * compares the Outcome and the requests the server recorded. Those records pile up during a test,
 * so loops note their number before each exchange and look only at what was added. Time limits are
 * set apart from the calls, so the fixture sets them before each test and puts the defaults back
 * afterwards. Address normalising and cookie merging are also tested directly, without a server.
 */
#include "net/http_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_stop.h"
#include "support/http_server.h"

namespace {

using test_support::RecordedRequest;
using test_support::TestHttpServer;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Compared character by character with what the server receives, so a change to the helper's
// default has to be made here too.
const std::string kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.102 Safari/537.36";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The default lines as they go out, after the Host line, in order.
Lines DefaultLines(const std::string& referer) {
    // The order matters, as whole lists are compared. HeaderTextCases also picks lines by
    // position: 2 is the language, 3 the user agent and 4 the content type.
    return {"Accept: */*", "Referer: " + referer, "Accept-language: zh-CN,zh;q=0.9,en;q=0.8",
            "User-agent: " + kUserAgent, "Content-type: application/x-www-form-urlencoded"};
}

// The first list is taken by value, so the caller's own list, often the shared defaults, stays as
// it was.
Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Holds the arguments of one HttpRequest, so that a test names only those that matter to it.
// Designated initialisers must follow the order of the fields. An absent byte_body and an empty
// one are different things: an empty one still counts as a body, which changes how a failure ends.
struct Call {
    QString address{};
    unsigned method = 0;
    QString text_body{};
    QString cookies{};
    QString headers{};
    std::optional<QByteArray> byte_body{};
    QString proxy{};
    QString proxy_user{};
    QString proxy_password{};
    HttpRequestObject* object = nullptr;
};

// Everything an exchange gives back. The cookies go both ways: they start as the call's text and
// end as the merged text.
struct Outcome {
    QByteArray body;
    QString cookies;
    QString response_cookies;
    QString response_headers;
};

// No scripted answer sends this cookie, so finding it afterwards means that the helper did not
// write the parameter, while an empty string means that it wrote an empty result.
const QString kStale = QStringLiteral("stale=1;");

// Out-parameters start with a wrong value, so that one left unwritten shows.
Outcome Exchange(const Call& c) {
    // The cookies are copied because HttpRequest changes them in place, while the Call is const
    // and may be sent several times.
    Outcome o{{}, c.cookies, kStale, kStale};
    o.body = HttpRequest(c.address, c.method, c.text_body, o.cookies, o.response_cookies, c.headers,
                         o.response_headers, c.byte_body, c.proxy, c.proxy_user, c.proxy_password,
                         c.object);
    return o;
}

// GoogleTest builds a new fixture for each test, so every test has its own server whose request
// and connection counts start at zero.
class HttpRequestTest : public ::testing::Test {
protected:
    // Generous limits: no exchange here should come near them, but a fault
    // must not hold a test for 15 s per phase either.
    void SetUp() override { SetHttpTimeLimits({5000, 5000, 5000, 5000}); }
    // The limits would otherwise stay in force for whatever runs next, and some tests set them as
    // low as 200 ms.
    void TearDown() override { SetHttpTimeLimits(HttpTimeLimits{}); }

    // The one request the server received; fails the test when there are more.
    RecordedRequest Only() const {
        const auto requests = server.requests();
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. With nothing
        // received, an empty record is returned, so the caller's checks fail instead of reading
        // past the end.
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.back();
    }
    // The header lines after libcurl's Host line, which must come first.
    Lines AfterHost(const RecordedRequest& r) const {
        // Without this, front() would be called on an empty list when no request came in.
        if (r.header_lines.empty()) return {};
        EXPECT_EQ(r.header_lines.front(), "Host: 127.0.0.1:" + std::to_string(server.port()));
        return Lines(r.header_lines.begin() + 1, r.header_lines.end());
    }
    // Has no scheme on purpose: it serves as a proxy address and as an address the helper must
    // complete itself.
    std::string hostport() const { return "127.0.0.1:" + std::to_string(server.port()); }

    TestHttpServer server;
};

// ---------------------------------------------------------------------------
// Address and method

TEST(NormaliseAddress, Cases) {
    const struct {
        const char* address;
        const char* expected;
    } cases[] = {
        {"127.0.0.1:8314/path", "http://127.0.0.1:8314/path"},
        {"HTTPS://example.test/x", "HTTPS://example.test/x"},
        {"hTtP://example.test/", "hTtP://example.test/"},
        // The scheme may stand anywhere, as long as it is there.
        {"example.test/?next=https://other.test/", "example.test/?next=https://other.test/"},
        {" \t http://example.test/ \u3000", "http://example.test/"},
        // Trimmed before the scheme is put in front.
        {"\u3000 127.0.0.1/x \r\n", "http://127.0.0.1/x"},
        {"https:/one-slash.test", "http://https:/one-slash.test"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.expected))
            << c.address;
}

TEST_F(HttpRequestTest, AddressWithoutSchemeIsAskedOverHttpAndNamedAsGivenInReferer) {
    // The answer is registered for the path alone and still serves the request with "?q=1".
    server.answer("GET", "/path", 200, "ok");
    const std::string address = "  " + hostport() + "/path?q=1";
    const Outcome o = Exchange({.address = Q(address)});
    EXPECT_EQ(o.body, "ok");
    const RecordedRequest r = Only();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/path?q=1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    // The Referer line holds the caller's text; its blanks are trimmed as
    // those of any header value.
    EXPECT_EQ(AfterHost(r), DefaultLines(hostport() + "/path?q=1"));
    EXPECT_EQ(r.body, "");
}

// Numbers 0 to 8 each have a method, and any number beyond them falls back to GET, tried with 9
// and the largest unsigned value. No answers are scripted, as only the recorded request counts.
TEST_F(HttpRequestTest, MethodNumbers) {
    const struct {
        unsigned number;
        const char* method;
    } cases[] = {
        {0, "GET"},   {1, "POST"},    {2, "HEAD"},  {3, "PUT"}, {4, "DELETE"},     {5, "OPTIONS"},
        {6, "TRACE"}, {7, "CONNECT"}, {8, "PATCH"}, {9, "GET"}, {UINT_MAX, "GET"},
    };
    for (const auto& c : cases) {
        const std::string path = "/m" + std::to_string(c.number);
        Exchange({.address = Q(server.base_url() + path), .method = c.number});
        const auto requests = server.requests();
        // back() on an empty list is undefined, hence the ASSERT. The path carries the number, so
        // the target check below shows that the record is this case's and not the one before it.
        ASSERT_FALSE(requests.empty()) << c.method;
        EXPECT_EQ(requests.back().method, c.method) << c.number;
        EXPECT_EQ(requests.back().target, path) << c.number;
    }
}

TEST_F(HttpRequestTest, AddressesThatAreNotHttpAreNotAsked) {
    const std::string cases[] = {
        // Names the scheme, so nothing is put in front; libcurl must not go
        // on to speak FTP to the server.
        "ftp://" + hostport() + "/?http://x",
        "http://" + hostport() + "/a b",
        "http://" + hostport() + "/a\r\nX-Injected: 1",
    };
    for (const std::string& address : cases) {
        const Outcome o = Exchange({.address = Q(address), .cookies = "a=1; b=2"});
        EXPECT_TRUE(o.body.isEmpty()) << address;
        // Nothing was asked: the out-parameters keep what they held.
        EXPECT_EQ(o.response_headers, kStale) << address;
        EXPECT_EQ(o.response_cookies, kStale) << address;
        // The blank after the semicolon is still there: a refused address ends the call before the
        // cookies are merged, which would have given "a=1;b=2;".
        EXPECT_EQ(o.cookies, "a=1; b=2") << address;
    }
    // Stronger than having no requests: the helper must not even have connected.
    EXPECT_EQ(server.connection_count(), 0);
}

// ---------------------------------------------------------------------------
// Request header lines, as the server receives them

TEST_F(HttpRequestTest, HeaderTextCases) {
    const std::string referer = "Referer: " + server.base_url() + "/h";
    const Lines defaults = DefaultLines(server.base_url() + "/h");
    // The caller's lines go out first, in their own order, followed by the defaults that the text
    // does not suppress. Names get a capital first letter and small letters after it, so "X-TIME:
    // 12:30:05" becomes "X-time: 12:30:05", split at the first colon only.
    const struct {
        const char* name;
        const char* text;
        Lines expected;
    } cases[] = {
        {"none", "", defaults},
        {"a lower-case accept replaces the default and is sent as Accept",
         "accept: text/html",
         {"Accept: text/html", referer, defaults[2], defaults[3], defaults[4]}},
        {"names go out in one case; values keep every colon after the first",
         "X-TIME: 12:30:05\r\nCONTENT-TYPE: application/json",
         {"X-time: 12:30:05", "Content-type: application/json", defaults[0], referer, defaults[2],
          defaults[3]}},
        {"CR LF at the start, blank and blank-padded lines, lone CR and LF",
         "\r\n\r\n  X-A:  1 \r\n \t \r\nX-B:2\rX-C:3\n\n\u3000X-D: 4\u3000",
         Concat({"X-a: 1", "X-b: 2", "X-c: 3", "X-d: 4"}, defaults)},
        // ... and libcurl must not add its own Accept line then either.
        {"a default's name anywhere in the text, even in a value, suppresses it",
         "X-Note: see Referer: and accept:",
         {"X-note: see Referer: and accept:", defaults[2], defaults[3], defaults[4]}},
        {"a line without a name sends nothing; an empty value is sent empty",
         "no colon here\r\n: no name\r\nBad Name: x\r\nX-Empty:", Concat({"X-empty:"}, defaults)},
    };
    for (const auto& c : cases) {
        server.answer("GET", "/h", 200, "ok");
        // The number of earlier requests, so that exactly one new one can be demanded before
        // back() is taken as this case's.
        const size_t before = server.requests().size();
        const Outcome o = Exchange(
            {.address = Q(server.base_url() + "/h"), .headers = QString::fromUtf8(c.text)});
        EXPECT_EQ(o.body, "ok") << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        EXPECT_EQ(AfterHost(requests.back()), c.expected) << c.name;
    }
}

TEST_F(HttpRequestTest, BodiesGoOutWithTheirLengthAndNothingElse) {
    // The length has to be given: the data starts with a zero byte, and without the 6 the array
    // would be empty.
    QByteArray binary("\x00\x01\xff\r\n\x00", 6);
    // A Content-Length is expected even for a POST without a body, where it is 0, but not for
    // HEAD, whose text is dropped altogether.
    const struct {
        const char* name;
        unsigned method;
        QString text;
        std::optional<QByteArray> bytes;
        std::string expected_body;
        bool has_length;
    } cases[] = {
        {"text as UTF-8", 1, QStringLiteral("名字=张三&x=1"), std::nullopt, "名字=张三&x=1", true},
        {"bytes as they are", 3, QString(), binary, binary.toStdString(), true},
        {"the text wins over the bytes", 8, QStringLiteral("t"), QByteArray("bytes"), "t", true},
        {"POST without a body", 1, QString(), std::nullopt, "", true},
        {"GET with a text body", 0, QStringLiteral("q=1"), std::nullopt, "q=1", true},
        {"HEAD never sends a body", 2, QStringLiteral("q=1"), std::nullopt, "", false},
        // Large enough for libcurl to ask for "100 Continue" first, unless told not to.
        {"a large body", 1, QString(), QByteArray(2 * 1024 * 1024, 'b'),
         std::string(2 * 1024 * 1024, 'b'), true},
    };
    for (const auto& c : cases) {
        const size_t before = server.requests().size();
        Exchange({.address = Q(server.base_url() + "/b"),
                  .method = c.method,
                  .text_body = c.text,
                  .byte_body = c.bytes});
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.body, c.expected_body) << c.name;
        // No "Expect: 100-continue", no second Content-Type: the defaults,
        // then libcurl's length when there is a body.
        Lines expected = DefaultLines(server.base_url() + "/b");
        // The length counts bytes, not characters: "名字=张三&x=1" has 9 characters but takes 17 bytes
        // in UTF-8, so the line must say 17.
        if (c.has_length)
            expected.push_back("Content-Length: " + std::to_string(c.expected_body.size()));
        EXPECT_EQ(AfterHost(r), expected) << c.name;
    }
}

// The short form takes no cookies, headers or proxy, yet must send the same default lines as the
// long one. The body {"a":1} is 7 bytes long, and the answer is decoded from UTF-8.
TEST_F(HttpRequestTest, ShortFormSendsTheDefaultsAndReturnsText) {
    server.answer("POST", "/pda/q", 200, "{\"storeCode\":\"门店1\"}");
    EXPECT_EQ(HttpRequestText(Q(server.base_url() + "/pda/q"), 1, QStringLiteral("{\"a\":1}")),
              QStringLiteral("{\"storeCode\":\"门店1\"}"));
    const RecordedRequest r = Only();
    EXPECT_EQ(r.body, "{\"a\":1}");
    EXPECT_EQ(AfterHost(r),
              Concat(DefaultLines(server.base_url() + "/pda/q"), {"Content-Length: 7"}));
}

// ---------------------------------------------------------------------------
// Responses

TEST_F(HttpRequestTest, BodyIsReturnedWhateverTheStatus) {
    // An error status is no failure for the helper: the caller gets the body of a 404 or 503 just
    // like that of a 200. Each status has its own path, so no answer can stand in for another.
    for (int status : {200, 201, 404, 500, 503}) {
        const std::string path = "/s" + std::to_string(status);
        server.answer("GET", path, status, "body of " + std::to_string(status));
        EXPECT_EQ(Exchange({.address = Q(server.base_url() + path)}).body,
                  QByteArray::fromStdString("body of " + std::to_string(status)));
    }
}

TEST_F(HttpRequestTest, TextStopsAtTheFirstZeroByte) {
    // The literal is in two pieces because "\xffc" would be read as one longer hex escape. The 9
    // counts 4 bytes before the zero, the zero itself and the 4 of "tail"; without it the string
    // would end at the zero.
    const std::string body(
        "ab\xff"
        "c\0tail",
        9);
    server.answer("GET", "/z", 200, body);
    QString cookies, response_cookies, response_headers;
    // The byte 0xFF is not valid UTF-8 and becomes U+FFFD, and the text ends before the zero byte.
    // The byte form, checked next, returns all 9 bytes of the same answer.
    EXPECT_EQ(HttpRequestText(Q(server.base_url() + "/z"), 0, QString(), cookies, response_cookies,
                              QString(), response_headers),
              QStringLiteral("ab\uFFFDc"));
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/z")}).body,
              QByteArray::fromStdString(body));
    server.answer("GET", "/lead", 200, std::string("\0rest", 5));
    // With the zero byte in front, nothing is left of the text, although the body has 5 bytes.
    EXPECT_EQ(HttpRequestText(Q(server.base_url() + "/lead"), 0), QString());
}

TEST_F(HttpRequestTest, RawAnswers) {
    // The raw text is the whole answer, status line included, so malformed and cut-off answers can
    // be scripted. In the case cut off in the body, 3 of 10 announced bytes arrive, and they are
    // dropped: a partial body is never returned as if it were complete.
    const struct {
        const char* name;
        std::string raw;
        QByteArray body;
        QString headers;
    } cases[] = {
        {"header lines exactly as sent, without the status line",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nx-Mixed-CASE:  v \r\nServer: t\r\n\r\nok", "ok",
         "Content-Length: 2\r\nx-Mixed-CASE:  v \r\nServer: t\r\n\r\n"},
        {"no Content-Length: the body ends with the connection",
         "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nuntil the end", "until the end", "X-A: 1\r\n\r\n"},
        {"an interim answer is not part of the headers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
         "gone", "Content-Length: 4\r\n\r\n"},
        // A failure: empty result, and without a body to send, empty headers.
        {"cut off in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "", ""},
        {"cut off in the head", "HTTP/1.1 200 OK\r\nContent-Le", "", ""},
        {"closed without an answer", "", "", ""},
    };
    for (const auto& c : cases) {
        server.answer_raw("GET", "/raw", c.raw);
        const Outcome o = Exchange({.address = Q(server.base_url() + "/raw")});
        // A failed exchange and an answer with an empty body look the same in the result, so the
        // headers are compared as well: a complete answer leaves at least the blank line that
        // closes them.
        EXPECT_EQ(o.body, c.body) << c.name;
        EXPECT_EQ(o.response_headers, c.headers) << c.name;
        EXPECT_EQ(o.response_cookies, "") << c.name;
    }
}

TEST_F(HttpRequestTest, RedirectsAreFollowed) {
    // The first answer sets a cookie and has a body of its own, so that anything kept from it
    // would show in the checks below.
    server.answer("GET", "/old", 302, "moved", {{"Location", "/new"}, {"Set-Cookie", "hop=1"}});
    server.answer("GET", "/new", 200, "here", {{"X-Final", "yes"}});
    // Status 303 asks for the new address with GET whatever the first method was, so the form's
    // POST must be followed by a GET.
    server.answer("POST", "/form", 303, "", {{"Location", "/new"}});
    const Outcome o = Exchange({.address = Q(server.base_url() + "/old")});
    EXPECT_EQ(o.body, "here");
    // The headers, and so the cookies, are the final answer's.
    EXPECT_TRUE(o.response_headers.contains(QStringLiteral("X-Final: yes\r\n")));
    EXPECT_FALSE(o.response_headers.contains(QStringLiteral("Location")));
    EXPECT_EQ(o.response_cookies, "");

    EXPECT_EQ(
        Exchange({.address = Q(server.base_url() + "/form"), .method = 1, .text_body = "a=1"}).body,
        "here");
    const auto requests = server.requests();
    // Two exchanges of two requests each: /old, /new, /form, /new. Positions 1 and 3 are therefore
    // the followed ones.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].target, "/new");
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[3].target, "/new");
}

// ---------------------------------------------------------------------------
// Cookies

TEST(MergeCookies, Cases) {
    // The merged text starts with the response's cookies, followed by those of the request whose
    // names the response does not mention. For "sid=old; lang=zh" and "sid=new;" that gives
    // "sid=new;lang=zh;". A response value that is empty or "deleted" drops the cookie from both
    // sides.
    const struct {
        const char* request;
        const char* response;
        const char* merged;
        const char* response_after;
    } cases[] = {
        {"sid=old; lang=zh", "sid=new;", "sid=new;lang=zh;", "sid=new;"},
        {"sid=old; lang=zh", "sid=deleted;", "lang=zh;", "sid=deleted;"},
        {"lang=zh", "sid=deleted;", "lang=zh;", "sid=deleted;"},
        // An emptied cookie removes the request's one of the same name.
        {"sid=1; lang=zh", "sid=;", "lang=zh;", "sid=;"},
        // Pieces without a value: ending with "=" (after the last "="), or
        // without "=" at all.
        {"a=; b; c=x=; d=x=y", "", "d=x=y;", ""},
        // A name repeated in the request is taken from its first piece.
        {"a=1; a=2; b=3", "", "a=1;b=3;", ""},
        // A name the response sets twice takes its last piece, in the place
        // of its first: the name goes out once, with the newest value.
        {"lang=zh; k=1", "lang=a;x=1;lang=b;", "lang=b;x=1;k=1;", "lang=a;x=1;lang=b;"},
        {"sid=old", "sid=new;sid=deleted;", "", "sid=new;sid=deleted;"},
        // Names compare with their case; "deleted" only in lower case.
        {"A=1", "a=2;", "a=2;A=1;", "a=2;"},
        {"", "x=DELETED;", "x=DELETED;", "x=DELETED;"},
        // Blanks go wherever they stand, U+3000 and control characters too.
        {" s i d = 1 ;\u3000k=2\r\n", "n = \t v ;", "n=v;sid=1;k=2;", "n=v;"},
        {";;", ";a=1;;", "a=1;", ";a=1;;"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // Both texts are changed in place, so each case needs variables of its own.
        QString request = QString::fromUtf8(c.request);
        QString response = QString::fromUtf8(c.response);
        EXPECT_EQ(MergeCookies(request, response), QString::fromUtf8(c.merged)) << c.request;
        // The merged text is returned and also left in the request argument, and both must agree.
        // The response argument only loses its blanks: empty pieces, repeated names and "deleted"
        // values stay in it.
        EXPECT_EQ(request, QString::fromUtf8(c.merged)) << c.request;
        EXPECT_EQ(response, QString::fromUtf8(c.response_after)) << c.request;
    }
}

TEST_F(HttpRequestTest, CookiesGoOutAndComeBackMerged) {
    // The cookie text is sent nearly as given, and blanks are removed only when it is merged
    // afterwards. That is why the received line and the merged text differ in each case that sends
    // cookies.
    const struct {
        const char* name;
        const char* cookies;
        std::string set_cookie_lines;
        std::optional<std::string> cookie_line;  // as received; nullopt: none sent
        const char* response_cookies;
        const char* merged;
    } cases[] = {
        {"a new value replaces the old one", "sid=old; lang=zh", "Set-Cookie: sid=new; Path=/\r\n",
         "Cookie: sid=old; lang=zh", "sid=new;", "sid=new;lang=zh;"},
        {"deleted removes the cookie the request carried", "sid=old; lang=zh",
         "Set-Cookie: sid=deleted; Expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n",
         "Cookie: sid=old; lang=zh", "sid=deleted;", "lang=zh;"},
        {"Set-Cookie in any case, with or without attributes; other names not", "",
         "set-cookie: a=1\r\nSET-COOKIE: b=2; HttpOnly\r\nSet-Cookie2: c=3\r\nX-Set-Cookie: "
         "d=4\r\n",
         std::nullopt, "a=1;b=2;", "a=1;b=2;"},
        {"the caller's Cookie: words are removed before sending", "Cookie: sid=1; cookie:lang=zh",
         "", "Cookie:  sid=1; lang=zh", "", "sid=1;lang=zh;"},
        {"a blank cookie text sends no line", "  ", "", std::nullopt, "", ""},
        {"a line break in the cookie text cannot start a line of its own", "a=1\r\nX-Injected: 1",
         "", "Cookie: a=1X-Injected: 1", "", "a=1X-Injected:1;"},
    };
    for (const auto& c : cases) {
        // The scripted lines are put between the status line and the length as raw text, so their
        // spelling reaches the helper unchanged.
        server.answer_raw("GET", "/c",
                          "HTTP/1.1 200 OK\r\n" + c.set_cookie_lines + "Content-Length: 0\r\n\r\n");
        const size_t before = server.requests().size();
        const Outcome o = Exchange(
            {.address = Q(server.base_url() + "/c"), .cookies = QString::fromUtf8(c.cookies)});
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        const RecordedRequest& r = requests.back();
        std::optional<std::string> cookie_line;
        for (const std::string& line : r.header_lines)
            if (line.rfind("Cookie:", 0) == 0) cookie_line = line;
        // Both sides are optional, so "no Cookie line" and "an empty Cookie line" are told apart.
        // The two blanks in "Cookie:  sid=1; lang=zh" are the one the helper writes and the one
        // that stood after the removed word.
        EXPECT_EQ(cookie_line, c.cookie_line) << c.name;
        EXPECT_FALSE(r.header("X-Injected")) << c.name;
        EXPECT_EQ(o.response_cookies, QString::fromUtf8(c.response_cookies)) << c.name;
        EXPECT_EQ(o.cookies, QString::fromUtf8(c.merged)) << c.name;
    }
}

TEST_F(HttpRequestTest, CookieTextCarriesCookiesToTheNextRequest) {
    server.answer_raw("GET", "/login",
                      "HTTP/1.1 200 OK\r\nSet-Cookie: sid=s1; Path=/\r\nContent-Length: 0\r\n\r\n");
    server.answer("GET", "/page", 200, "page");
    // One variable goes through both calls, as a caller would keep it. The login answer turns
    // "lang=zh" into "sid=s1;lang=zh;", which the second request must send.
    QString cookies = QStringLiteral("lang=zh");
    QString response_cookies, response_headers;
    HttpRequest(Q(server.base_url() + "/login"), 0, QString(), cookies, response_cookies, QString(),
                response_headers);
    HttpRequest(Q(server.base_url() + "/page"), 0, QString(), cookies, response_cookies, QString(),
                response_headers);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Cookie"), "sid=s1;lang=zh;");
    // The page sets no cookie, and merging an already merged text with nothing leaves it as it is.
    EXPECT_EQ(cookies, "sid=s1;lang=zh;");
}

// ---------------------------------------------------------------------------
// Failures and time limits

TEST_F(HttpRequestTest, FailedExchangeLeavesOutputsAsDescribed) {
    // Connections to this port are refused, so the failure comes at once and no time limit is
    // involved.
    test_support::RefusingPort refusing;
    const QString address = Q(refusing.base_url() + "/x");
    // Without a body the response is taken as empty: empty headers and
    // response cookies, and the request cookies merged with nothing.
    Outcome o = Exchange({.address = address, .cookies = "Cookie: a=1; b="});
    EXPECT_TRUE(o.body.isEmpty());
    EXPECT_EQ(o.response_headers, "");
    EXPECT_EQ(o.response_cookies, "");
    // The merge still runs, with an empty response: the "Cookie:" word and the blanks go, and b is
    // dropped because it has no value.
    EXPECT_EQ(o.cookies, "a=1;");
    // A body that could not be sent ends the exchange at once: only the
    // "Cookie:" words are gone.
    for (const Call& call :
         {Call{.address = address, .method = 1, .text_body = "t", .cookies = "Cookie: a=1; b="},
          Call{.address = address,
          .method = 3,
          .cookies = "Cookie: a=1; b=",
          .byte_body = QByteArray()}}) {
        // The second call's byte body is present but empty, and must end like the one with text.
        // No merge takes place, so the blank after "Cookie:" and the empty b are both still there.
        o = Exchange(call);
        EXPECT_TRUE(o.body.isEmpty());
        EXPECT_EQ(o.response_headers, kStale);
        EXPECT_EQ(o.response_cookies, kStale);
        EXPECT_EQ(o.cookies, " a=1; b=");
    }
}

TEST_F(HttpRequestTest, EachPhaseEndsAfterItsOwnLimit) {
    // Far above the 10 s allowed below, so if a phase were ended by any limit but its own, the
    // case would fail on time.
    constexpr int kLong = 60000;
    constexpr int kShort = 300;
    test_support::RefusingPort refusing;
    test_support::SilentServer not_reading(false);
    test_support::UnreachablePort unreachable;
    // The server records this request but holds its answer back, which leaves the exchange in the
    // receive phase.
    server.never_answer("POST", "/never");
    const QByteArray large(32 * 1024 * 1024, 'x');  // more than the loopback buffers hold

    // The limits stand in the order resolve, connect, send, receive. Each case shortens only the
    // one for the phase it gets stuck in; the refused connection has no short limit and must end
    // without waiting.
    const struct {
        const char* name;
        std::string url;
        unsigned method;
        std::optional<QByteArray> bytes;
        HttpTimeLimits limits;
        int at_least_ms;
    } cases[] = {
        {"refused at once",
         refusing.base_url() + "/",
         0,
         std::nullopt,
         {kLong, kLong, kLong, kLong},
         0},
        // Its own limit: the resolve limit is not added to it.
        {"connection never completes: connect",
         unreachable.base_url() + "/",
         0,
         std::nullopt,
         {kLong, kShort, kLong, kLong},
         kShort},
        {"body never taken: send",
         not_reading.base_url() + "/",
         1,
         large,
         {kLong, kLong, kShort, kLong},
         kShort},
        {"request read, never answered: receive",
         server.base_url() + "/never",
         1,
         QByteArray("a=1"),
         {kLong, kLong, kLong, kShort},
         kShort},
    };
    for (const auto& c : cases) {
        // Replaces the fixture's 5 s limits for this case; TearDown restores the defaults after
        // the last one.
        SetHttpTimeLimits(c.limits);
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = Exchange({.address = Q(c.url), .method = c.method, .byte_body = c.bytes});
        // Compared below with nine tenths of the short limit, 270 ms of 300, which leaves room for
        // timers that fire slightly early.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(o.body.isEmpty()) << c.name;
        // Ended by the short limit, not one of the long ones.
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.at_least_ms) * 9 / 10) << c.name;
        EXPECT_LT(elapsed, 10s) << c.name;
    }
    // Only the "/never" case uses this server; the count shows that its request was fully read, so
    // it was the answer that was being waited for.
    EXPECT_EQ(server.requests().size(), 1u);
    // The large body did get a connection, so that case ended while sending and not while
    // connecting.
    EXPECT_EQ(not_reading.connection_count(), 1);
}

TEST_F(HttpRequestTest, ReceiveLimitIsOnSilenceNotOnTheWholeAnswer) {
    // Five pieces 150 ms apart: 750 ms in all, never 400 ms without a byte.
    server.on("GET", "/trickle", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                             // The offset is the number of bytes written so far.
                                             // Each call writes one byte, so it also counts the
                                             // pieces, and at 5 the answer is closed properly.
                                             if (offset >= 5) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // Used as a sleep that a stopping server can cut
                                             // short, so ending the test does not have to wait for
                                             // it.
                                             server.wait_for_stop(150ms);
                                             sink.write("x", 1);
                                             return true;
                                         });
    });
    // The receive limit of 400 ms lies between the 150 ms gaps and the 750 ms total: it would
    // strike if it were applied to the whole answer.
    SetHttpTimeLimits({5000, 5000, 5000, 400});
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/trickle")}).body, "xxxxx");
}

// A byte every 100 ms keeps every phase alive; the exchange still ends when
// the four limits together (800 ms) are over.
TEST_F(HttpRequestTest, NoExchangeOutlastsTheFourLimitsTogether) {
    server.on("GET", "/forever", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
            // This answer has no end of its own, so the provider has to give up when the server
            // stops; returning false breaks the answer off.
            if (server.wait_for_stop(100ms)) return false;
            return sink.write("x", 1);
        });
    });
    SetHttpTimeLimits({200, 200, 200, 200});
    const auto start = std::chrono::steady_clock::now();
    // Several bytes have arrived by then, but an answer that was cut short counts as a failure and
    // gives an empty body.
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/forever")}).body, "");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the 200 ms receive limit alone did not end the exchange; it stays
    // a little under 800 ms to allow for timer tolerance.
    EXPECT_GE(elapsed, 750ms);
    EXPECT_LT(elapsed, 3s);
}

// A worker that ends requests a stop on its thread's token: the exchange in
// flight ends at once, in whatever phase, instead of after its limit (5 s
// here, 15 s in the program). Libcurl's wait is woken, not merely left to
// time out: that wait lasts up to a second.
TEST_F(HttpRequestTest, StopOnTheThreadsTokenEndsTheExchangeAtOnce) {
    test_support::UnreachablePort unreachable;
    server.never_answer("POST", "/held");
    // Says when the stop comes: before the exchange begins, after the server has recorded the
    // request, or while the connection is still pending.
    enum class Stop { kBefore, kOnceReadByTheServer, kWhileConnecting };
    const struct {
        const char* name;
        std::string url;
        Stop stop;
    } cases[] = {
        {"answer held: receive", server.base_url() + "/held", Stop::kOnceReadByTheServer},
        {"connection never completes: connect", unreachable.base_url() + "/",
         Stop::kWhileConnecting},
        {"stopped before it starts", server.base_url() + "/held", Stop::kBefore},
    };
    for (const auto& c : cases) {
        const size_t read_before = server.requests().size();
        std::stop_source stop;
        if (c.stop == Stop::kBefore) stop.request_stop();
        // Written by the exchange thread and read here only after join, so neither this nor the
        // end time needs a lock.
        Outcome o;
        std::chrono::steady_clock::time_point ended;
        std::thread exchange([&] {
            // The token belongs to the thread that runs the exchange, so the scope has to be
            // opened inside that thread and stay open during the call.
            const platform::ThreadStopScope scope(stop.get_token());
            o = Exchange({.address = Q(c.url), .method = 1, .text_body = QStringLiteral("a=1")});
            ended = std::chrono::steady_clock::now();
        });
        if (c.stop == Stop::kOnceReadByTheServer) {
            // Bounded at 3 s, so a request that never arrives fails the checks below instead of
            // holding the test forever.
            const auto until = std::chrono::steady_clock::now() + 3s;
            while (server.requests().size() == read_before &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
        }
        // Well into libcurl's wait.
        if (c.stop != Stop::kBefore) std::this_thread::sleep_for(200ms);
        const auto stopped = std::chrono::steady_clock::now();
        // In the case stopped beforehand this second request has no effect, as a stop source can
        // be stopped only once.
        stop.request_stop();
        exchange.join();
        // Half a second is less than the second libcurl may wait by itself, so only a real wake-up
        // passes. In the case stopped beforehand the exchange may have ended before the time was
        // taken; the difference is then negative and passes too.
        EXPECT_LT(ended - stopped, 500ms) << c.name;
        EXPECT_TRUE(o.body.isEmpty()) << c.name;
        // Failed with a body: the outputs keep what they held.
        EXPECT_EQ(o.response_headers, kStale) << c.name;
        // Only the held answer's request reaches the server. The one stopped before it starts must
        // not be sent, although it uses the same address.
        const size_t read = c.stop == Stop::kOnceReadByTheServer ? read_before + 1 : read_before;
        EXPECT_EQ(server.requests().size(), read) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Proxy and request object

TEST_F(HttpRequestTest, BodyLimitOfTheRequestObject) {
    // The limit is inclusive: an answer of exactly 1048576 bytes is returned whole, and one byte
    // more gives an empty result, not a shortened one.
    constexpr qint64 kLimit = 1024 * 1024;
    server.answer("GET", "/at", 200, std::string(kLimit, 'a'));
    server.answer("GET", "/over", 200, std::string(kLimit + 1, 'a'));
    HttpRequestObject object;
    object.set_body_limit(kLimit);
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/at"), .object = &object}).body.size(),
              kLimit);
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/over"), .object = &object}).body, "");
    // A negative limit lifts the restriction on the same object, so the answer refused just before
    // now comes through.
    object.set_body_limit(-1);
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/over"), .object = &object}).body.size(),
              kLimit + 1);
}

TEST_F(HttpRequestTest, ProxyGetsTheRequestWithItsAuthorisation) {
    // The expected value is the Base64 form of user, colon and password in UTF-8. With both empty
    // the colon alone remains, which gives "Og==", so a proxy request carries the line even
    // without credentials.
    const struct {
        const char* user;
        const char* password;
        const char* expected;
    } cases[] = {
        {"", "", "Basic Og=="},
        {"", "pw", "Basic OnB3"},
        {"user", "", "Basic dXNlcjo="},
        {"user", "pass", "Basic dXNlcjpwYXNz"},
        {"张三", "密码", "Basic 5byg5LiJOuWvhueggQ=="},
    };
    for (const auto& c : cases) {
        const size_t before = server.requests().size();
        // The test server plays the proxy, so the name origin.test never has to be resolved: the
        // proxy is given the full address in the request line.
        Exchange({.address = "origin.test/p?q=1",
                  .proxy = Q(hostport()),
                  .proxy_user = QString::fromUtf8(c.user),
                  .proxy_password = QString::fromUtf8(c.password)});
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.user;
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.target, "http://origin.test/p?q=1");
        // The Host line names the origin and not the proxy, so AfterHost, which expects the
        // server's own address, cannot be used and the whole list is compared.
        Lines expected = {"Host: origin.test"};
        expected = Concat(expected, DefaultLines("origin.test/p?q=1"));
        expected.push_back(std::string("Proxy-Authorization: ") + c.expected);
        EXPECT_EQ(r.header_lines, expected) << c.user;
    }
}

TEST_F(HttpRequestTest, ProxyListPicksTheEntryForTheScheme) {
    test_support::RefusingPort refusing;
    const std::string here = hostport();
    // An entry that leads here fails at once, so picking the wrong one shows as a request missing
    // from the server.
    const std::string nowhere = "127.0.0.1:" + std::to_string(refusing.port());
    // The server is both the target and the working proxy, and the request line tells the two
    // routes apart: a full address came through the proxy, a bare "/d" came directly. An entry
    // without a scheme serves any scheme, and the first fitting entry is taken.
    const struct {
        std::string proxy;
        const char* target;  // as the server received it; empty: nothing received
    } cases[] = {
        {"http=" + here + ";https=" + nowhere, "http://127.0.0.1:PORT/d"},
        {" https=" + nowhere + " ; " + here + " ", "http://127.0.0.1:PORT/d"},
        {"HTTP=" + here, "http://127.0.0.1:PORT/d"},
        {"https=" + nowhere, "/d"},  // no entry for http: direct
        {nowhere + ";" + here, ""},  // the first entry for every scheme
    };
    for (const auto& c : cases) {
        const size_t before = server.requests().size();
        Exchange({.address = Q(server.base_url() + "/d"), .proxy = Q(c.proxy)});
        const auto requests = server.requests();
        std::string target = c.target;
        // The port is known only at run time, so the table holds a placeholder that is filled in
        // here.
        if (const size_t at = target.find("PORT"); at != std::string::npos)
            target.replace(at, 4, std::to_string(server.port()));
        if (target.empty()) {
            EXPECT_EQ(requests.size(), before) << c.proxy;
        } else {
            ASSERT_EQ(requests.size(), before + 1) << c.proxy;
            EXPECT_EQ(requests.back().target, target) << c.proxy;
        }
    }
}

TEST_F(HttpRequestTest, NoProxyMeansDirectWhateverTheEnvironmentSays) {
    test_support::RefusingPort refusing;
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // The variables point to a port that refuses connections, so an exchange that heeded any of
    // them would come back empty.
    for (const char* name : names) setenv(name, (refusing.base_url() + "/").c_str(), 1);
    server.answer("GET", "/d", 200, "direct");
    const QByteArray body = Exchange({.address = Q(server.base_url() + "/d")}).body;
    // Environment variables belong to the whole process and would reach the tests that follow, so
    // they are removed before the result is checked.
    for (const char* name : names) unsetenv(name);
    EXPECT_EQ(body, "direct");
}

// A kept object asked for its last request again sends it as the first time;
// what differs between calls (body, header text, cookies) takes effect and is
// gone again in the call after; a failed exchange in between changes nothing.
TEST_F(HttpRequestTest, RequestAskedForAgainGoesOutTheSame) {
    server.answer("POST", "/q", 200, "ok");
    HttpRequestObject object;
    // The copies made from this call below share its object pointer, so all seven exchanges go
    // through the same request object.
    const Call post{
        .address = Q(server.base_url() + "/q"), .method = 1, .text_body = "b=1", .object = &object};
    Call other = post;
    other.text_body = "b=2";
    other.headers = "X-A: 1";
    other.cookies = "k=v;";
    Call failing = post;
    // A refused connection leaves no record at the server, so only six of the seven exchanges are
    // counted below.
    failing.address = QStringLiteral("http://127.0.0.1:1/q");  // refused

    EXPECT_EQ(Exchange(post).body, "ok");
    EXPECT_EQ(Exchange(post).body, "ok");
    EXPECT_EQ(Exchange(other).body, "ok");
    EXPECT_EQ(Exchange(post).body, "ok");
    EXPECT_EQ(Exchange(failing).body, "");
    EXPECT_EQ(Exchange(post).body, "ok");
    EXPECT_EQ(Exchange(post).body, "ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    // Position 2 is the call that differs. 1 follows an equal call, 3 follows the different one, 4
    // follows the failed one and 5 an equal one again, so each kind of predecessor is covered.
    for (const size_t i : {1u, 3u, 4u, 5u}) {
        EXPECT_EQ(requests[i].target, requests[0].target) << i;
        EXPECT_EQ(requests[i].header_lines, requests[0].header_lines) << i;
        EXPECT_EQ(requests[i].body, "b=1") << i;
    }
    EXPECT_EQ(requests[2].body, "b=2");
    EXPECT_EQ(requests[2].header("X-A"), "1");
    EXPECT_EQ(requests[2].header("Cookie"), "k=v;");
    // The first request has neither line, and the others were just compared with it, so neither
    // has leaked into a later request.
    EXPECT_FALSE(requests[0].header("X-A") || requests[0].header("Cookie"));
}

TEST_F(HttpRequestTest, RequestObjectIsUsedAndKeepsItsConnection) {
    // Only GET is scripted for this path, which is why the POST in the middle is expected to
    // return an empty body.
    server.answer("GET", "/o", 200, "ok");
    HttpRequestObject object;
    ASSERT_TRUE(object.valid());
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/o"), .object = &object}).body, "ok");
    // Options do not carry over from one exchange to the next.
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/o"),
                        .method = 1,
                        .text_body = "b",
                        .object = &object})
                  .body,
              "");
    EXPECT_EQ(Exchange({.address = Q(server.base_url() + "/o"), .object = &object}).body, "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "POST");
    // The method and the body set for the POST must both be gone again in the GET that follows on
    // the same object.
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].body, "");
    // Three exchanges over one connection: it is kept open between calls, even across a change of
    // method.
    EXPECT_EQ(server.connection_count(), 1);
    // Fresh objects, fresh connections.
    Exchange({.address = Q(server.base_url() + "/o")});
    // Without an object from the caller, the exchange cannot use the kept connection, so the count
    // rises by one.
    EXPECT_EQ(server.connection_count(), 2);
}

}  // namespace
