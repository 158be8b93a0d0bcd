#include "support/forwarding_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

std::string Base64(const std::string& in) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned n =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (i + 1 == in.size()) {
        const unsigned n = (unsigned char)in[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        for (int shift : {18, 12, 6}) out += kAlphabet[(n >> shift) & 63];
        out += '=';
    }
    return out;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
           });
}

int ConnectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

struct ForwardingProxy::Impl {
    std::map<std::string, int> hosts;
    std::string expected_authorization;  // empty: none asked for
    int listener = -1;
    int port = 0;
    int stop_pipe[2] = {-1, -1};
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    int refused = 0;
    std::set<int> sockets;
    std::vector<std::thread> threads;
    std::thread acceptor;

    bool wait_readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN) && fds[0].revents;
    }

    void keep(int fd) {
        std::lock_guard lock(mutex);
        sockets.insert(fd);
    }
    void forget(int fd) {
        {
            std::lock_guard lock(mutex);
            sockets.erase(fd);
        }
        ::close(fd);
    }

    // Bytes both ways until either side closes.
    void relay(int a, int b) {
        char buffer[16384];
        for (;;) {
            pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN)) return;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !SendAll(fds[1 - i].fd, std::string(buffer, static_cast<size_t>(n))))
                    return;
            }
        }
    }

    // The loopback port for "host[:port]", or 0.
    int port_of(std::string authority) {
        if (!authority.empty() && authority.front() == '[') return 0;
        const size_t colon = authority.find(':');
        if (colon != std::string::npos) authority.resize(colon);
        const auto it = hosts.find(authority);
        return it == hosts.end() ? 0 : it->second;
    }

    void serve(int client) {
        std::string pending;
        char buffer[16384];
        for (;;) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                if (!wait_readable(client)) return forget(client);
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return forget(client);
                pending.append(buffer, static_cast<size_t>(n));
            }
            std::string head = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            const std::string request_line = head.substr(0, head.find("\r\n"));
            bool authorised = expected_authorization.empty();
            std::string forwarded_lines;
            size_t at = request_line.size() + 2;
            while (at < head.size()) {
                const size_t line_end = head.find("\r\n", at);
                const std::string line = head.substr(at, line_end - at);
                at = line_end + 2;
                if (StartsWithNoCase(line, "Proxy-Authorization:")) {
                    std::string value = line.substr(20);
                    value.erase(0, value.find_first_not_of(' '));
                    if (!expected_authorization.empty() && value == expected_authorization)
                        authorised = true;
                    continue;
                }
                if (StartsWithNoCase(line, "Proxy-Connection:")) continue;
                forwarded_lines += line + "\r\n";
            }
            {
                std::lock_guard lock(mutex);
                lines.push_back(request_line);
                if (!authorised) ++refused;
            }
            if (!authorised) {
                if (!SendAll(client,
                             "HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"chain\"\r\n"
                             "Content-Length: 0\r\n\r\n"))
                    return forget(client);
                continue;
            }
            const size_t space = request_line.find(' ');
            const size_t space2 = request_line.find(' ', space + 1);
            const std::string method = request_line.substr(0, space);
            std::string target = request_line.substr(space + 1, space2 - space - 1);
            const std::string version = request_line.substr(space2 + 1);
            std::string authority = target;
            std::string origin_form;
            if (method != "CONNECT") {
                const size_t scheme_end = target.find("://");
                if (scheme_end == std::string::npos) break;
                const size_t path = target.find('/', scheme_end + 3);
                authority = target.substr(scheme_end + 3, path - scheme_end - 3);
                origin_form = path == std::string::npos ? "/" : target.substr(path);
            }
            const int server_port = port_of(authority);
            const int server = server_port ? ConnectToLoopback(server_port) : -1;
            if (server < 0) {
                SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            keep(server);
            const bool ok = method == "CONNECT"
                                ? SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                                      (pending.empty() || SendAll(server, pending))
                                : SendAll(server, method + ' ' + origin_form + ' ' + version +
                                                      "\r\n" + forwarded_lines + "\r\n" + pending);
            pending.clear();
            if (ok) relay(client, server);
            forget(server);
            return forget(client);
        }
        forget(client);
    }
};

ForwardingProxy::ForwardingProxy(std::map<std::string, int> hosts, std::string user,
                                 std::string password)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.hosts = std::move(hosts);
    if (!user.empty()) d.expected_authorization = "Basic " + Base64(user + ':' + password);
    if (::pipe2(d.stop_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2() failed");
    d.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (d.listener < 0 || ::bind(d.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
        ::listen(d.listener, 64) ||
        ::getsockname(d.listener, reinterpret_cast<sockaddr*>(&addr), &length))
        throw std::runtime_error("proxy socket not set up");
    d.port = ntohs(addr.sin_port);
    d.acceptor = std::thread([&d] {
        while (d.wait_readable(d.listener)) {
            const int client = ::accept4(d.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            d.keep(client);
            std::lock_guard lock(d.mutex);
            d.threads.emplace_back([&d, client] { d.serve(client); });
        }
    });
}

ForwardingProxy::~ForwardingProxy() {
    Impl& d = *impl_;
    (void)!::write(d.stop_pipe[1], "x", 1);
    d.acceptor.join();
    {
        std::lock_guard lock(d.mutex);
        for (int fd : d.sockets) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : d.threads) t.join();
    ::close(d.listener);
    ::close(d.stop_pipe[0]);
    ::close(d.stop_pipe[1]);
}

int ForwardingProxy::port() const { return impl_->port; }

std::string ForwardingProxy::host_and_port() const {
    return "127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<std::string> ForwardingProxy::request_lines() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lines;
}

int ForwardingProxy::refused() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refused;
}

}  // namespace test_support
