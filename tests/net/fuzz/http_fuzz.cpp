// libFuzzer target: the HTTP helper's header, cookie and proxy handling in
// real exchanges with a server on loopback, which also acts as the proxy.
//
// The input is cut at zero bytes into: the caller's request header text, the
// cookies, the Set-Cookie lines and other header lines of the response, the
// proxy list, the proxy user and password; its last byte picks the method.
// The proxy list is spelt from pieces (schemes, "=", ";", blanks and the
// server's own address) so that no exchange ever leaves this machine.
//
// Besides crashes, the target stops on a broken promise of the helper:
//  - every header line that reaches the server is "Name: value" with a token
//    name and no line break inside, and there is at most one Cookie line;
//  - the proxy's credentials go to a proxy only: a request sent through the
//    proxy carries exactly the "Proxy-Authorization" the user and password
//    make, a request to the server directly carries none;
//  - the cookies after the exchange hold no blanks, every piece ends with
//    ";", no name comes twice, and merging them with nothing changes nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSet>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_request.h"

namespace {

void Fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "http_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One connection at a time: reads the request head (and as much body as it
// announces, briefly), keeps the head, answers with the current response and
// closes.
class LoopbackServer {
public:
    LoopbackServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_fd_, 16) != 0)
            Fail("no loopback server");
        socklen_t length = sizeof address;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    int port() const { return port_; }
    void set_response(const std::string& response) {
        std::lock_guard lock(mutex_);
        response_ = response;
        heads_.clear();
    }
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void Serve() {
        for (;;) {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            char buffer[4096];
            size_t head_end = std::string::npos;
            while (head_end == std::string::npos && Readable(fd, 1000)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
                head_end = request.find("\r\n\r\n");
            }
            // The body the head announces, as far as it comes quickly, so that
            // closing does not reset the connection under the response.
            const std::string head = Lower(request.substr(0, head_end));
            size_t wanted = 0;
            const size_t length_at = head.find("\r\ncontent-length:");
            if (length_at != std::string::npos)
                wanted = std::strtoul(head.c_str() + length_at + 17, nullptr, 10);
            const bool chunked = head.find("chunked") != std::string::npos;
            std::string body = head_end == std::string::npos ? "" : request.substr(head_end + 4);
            while ((body.size() < wanted ||
                    (chunked && body.find("0\r\n\r\n") == std::string::npos)) &&
                   body.size() < (1u << 20) && Readable(fd, 200)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                body.append(buffer, static_cast<size_t>(n));
            }
            std::string response;
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(request.substr(0, head_end));
                response = response_;
            }
            ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            Readable(fd, 50);
            ::close(fd);
        }
    }
    static bool Readable(int fd, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) > 0;
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string response_;
    std::vector<std::string> heads_;
};

bool IsToken(const std::string& name) {
    if (name.empty()) return false;
    for (const unsigned char c : name) {
        if (!(std::isalnum(c) ||
              std::string("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string::npos))
            return false;
    }
    return true;
}

void CheckCookies(const QString& cookies) {
    QSet<QString> names;
    for (const QChar c : cookies) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x3000)
            Fail("a blank in the cookies", cookies.toStdString());
    }
    if (!cookies.isEmpty() && !cookies.endsWith(u';'))
        Fail("cookies do not end with ;", cookies.toStdString());
    for (const QString& piece : cookies.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(u'=');
        const QString name = eq < 0 ? QString() : piece.left(eq);
        if (names.contains(name)) Fail("a cookie name twice", cookies.toStdString());
        names.insert(name);
    }
    if (cookies.contains(QStringLiteral(";;")))
        Fail("an empty cookie piece", cookies.toStdString());
    QString again = cookies;
    QString none;
    if (MergeCookies(again, none) != cookies)
        Fail("merging with nothing changed the cookies", cookies.toStdString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LoopbackServer* server = [] {
        SetHttpTimeLimits({1000, 1000, 1000, 1000});
        return new LoopbackServer;
    }();
    if (size == 0) return 0;
    const unsigned method = data[size - 1] % 10;
    QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size - 1))
            .split('\0');
    while (parts.size() < 6) parts.push_back(QByteArray());
    const QString request_headers = QString::fromUtf8(parts[0]);
    QString cookies = QString::fromUtf8(parts[1]);
    const QString user = QString::fromUtf8(parts[4]);
    const QString password = QString::fromUtf8(parts[5]);

    const std::string self = "127.0.0.1:" + std::to_string(server->port());
    static const char* const kPieces[] = {"http=", "https=", "HTTP=", ";", " ", "=", "", ""};
    QString proxy;
    for (const char c : parts[3]) {
        const unsigned pick = static_cast<unsigned char>(c) % 8;
        proxy += QString::fromStdString(pick >= 6 ? self : kPieces[pick]);
    }

    // The response: the input's header lines, each ended by CR LF, none empty.
    std::string response = "HTTP/1.1 200 OK\r\n";
    for (const QByteArray& line : parts[2].split('\n')) {
        QByteArray kept = line;
        kept.replace('\r', "");
        if (kept.isEmpty() || kept.startsWith("HTTP/")) continue;
        response += kept.toStdString() + "\r\n";
    }
    response += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    server->set_response(response);

    QString response_cookies;
    QString response_headers;
    const QString address = QString::fromStdString("http://" + self + "/fuzz");
    HttpRequest(address, method, QString(), cookies, response_cookies, request_headers,
                response_headers, std::nullopt, proxy, user, password);
    CheckCookies(cookies);

    const bool caller_sends_proxy_line =
        Lower(request_headers.toStdString()).find("proxy-authorization") != std::string::npos;
    const std::string expected_credentials =
        "Basic " + (user + u':' + password).toUtf8().toBase64().toStdString();
    for (const std::string& head : server->heads()) {
        const size_t first_end = head.find("\r\n");
        const std::string request_line = head.substr(0, first_end);
        const bool through_proxy = request_line.find(" http://") != std::string::npos;
        int cookie_lines = 0;
        int proxy_lines = 0;
        size_t at = first_end == std::string::npos ? head.size() : first_end + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(at, end - at);
            at = end + 2;
            if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos)
                Fail("a line break inside a header line", head);
            const size_t colon = line.find(':');
            if (colon == std::string::npos || !IsToken(line.substr(0, colon)))
                Fail("a header line without a token name", head);
            const std::string name = Lower(line.substr(0, colon));
            if (name == "cookie") ++cookie_lines;
            if (name == "proxy-authorization") {
                ++proxy_lines;
                const size_t value = line.find_first_not_of(' ', colon + 1);
                if (through_proxy && !caller_sends_proxy_line &&
                    line.substr(value == std::string::npos ? line.size() : value) !=
                        expected_credentials)
                    Fail("the proxy got other credentials", head);
            }
        }
        const bool caller_sends_cookie_line =
            Lower(request_headers.toStdString()).find("cookie") != std::string::npos;
        if (cookie_lines > 1 && !caller_sends_cookie_line) Fail("more than one Cookie line", head);
        if (caller_sends_proxy_line) continue;
        if (through_proxy && proxy_lines != 1)
            Fail("a proxy request without its credentials", head);
        if (!through_proxy && proxy_lines != 0) Fail("proxy credentials sent to the server", head);
    }
    return 0;
}
