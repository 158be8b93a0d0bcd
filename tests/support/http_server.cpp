/*
 * Provides local HTTP endpoints for client tests: one that gives prepared answers and records
 * requests, and others that refuse, stay silent or cannot be reached. In TestHttpServer an accept
 * thread starts one relay thread per client connection; the relay cuts the byte stream into
 * requests, records them and forwards their bytes to a cpp-httplib backend, or answers itself.
 * Prepared answers, records and open sockets are shared under one mutex. Teardown needs its order:
 * mark stopping and shut the sockets, join the accept thread, then the relays, then stop the
 * backend.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// Folds just A to Z, whatever the locale. The size check comes first because std::equal takes no
// end for b.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string LoopbackUrl(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// A TCP socket bound to 127.0.0.1 at a port the system picks; throws when the
// system refuses, since no test can run without it.
int BoundLoopbackSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() on 127.0.0.1 failed");
    }
    *port = ntohs(addr.sin_port);
    // The caller owns the descriptor. Bound but not listening, the port is reserved and refuses
    // connections.
    return fd;
}

int ListeningLoopbackSocket(int* port, int backlog) {
    const int fd = BoundLoopbackSocket(port);
    if (::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("listen() failed");
    }
    return fd;
}

// Reports failure as -1 instead of throwing, because it is called on a relay thread, where an
// uncaught exception would end the process.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may accept just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would kill the test process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A pipe whose read end becomes readable, for good, when the owner stops:
// every thread polls it beside its sockets.
struct StopSignal {
    int fds[2] = {-1, -1};
    StopSignal() {
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe() failed");
    }
    ~StopSignal() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // No thread reads the byte back, so a single one keeps the pipe readable for every poll.
    void raise() const { [[maybe_unused]] const ssize_t n = ::write(fds[1], "x", 1); }
    int fd() const { return fds[0]; }
};

// Splits the client's byte stream into requests. Nothing of a request is
// passed on before its head is complete, so that a request answered by the
// relay itself never reaches the cpp-httplib server, not even in part.
// Requests are expected with CR LF line ends, as HTTP clients send them.
class RequestReader {
public:
    // forward leaves the request to the backend, raw sends prepared bytes from the relay, and
    // never records the request but sends no answer.
    enum class Disposition { forward, raw, never };
    struct Decision {
        Disposition kind = Disposition::forward;
        std::string raw;
    };
    using Classify = std::function<Decision(const RecordedRequest&)>;
    struct Output {
        std::string forward;
        std::vector<RecordedRequest> done;
        // Set when a completed request is answered by the relay itself; the
        // reader then ignores everything that follows on the connection.
        std::optional<Decision> final;
    };

    RequestReader(int connection, Classify classify)
        : connection_(connection), classify_(std::move(classify)) {}

    // Takes any slice of the stream. Unfinished input stays in pending_, and the loop steps
    // through the states until one needs more bytes, so two requests arriving together are both
    // handled in a single call.
    void feed(std::string_view data, Output& out) {
        pending_.append(data);
        for (;;) {
            switch (state_) {
            case State::passthrough:
                out.forward += pending_;
                pending_.clear();
                return;
            case State::finished:
                pending_.clear();
                return;
            case State::head: {
                // Looks for the blank line that ends the head; a head split across reads is found
                // once the rest has arrived. When more than 1048576 bytes hold none, waiting ends
                // and the stream is no longer split or recorded.
                const size_t end = pending_.find("\r\n\r\n");
                if (end == std::string::npos) {
                    // Not HTTP as we know it: pass it on unparsed.
                    if (pending_.size() > (1u << 20))
                        state_ = State::passthrough;
                    else
                        return;
                    break;
                }
                if (!parse_head(std::string_view(pending_).substr(0, end))) {
                    state_ = State::passthrough;
                    break;
                }
                // The decision is made before a byte of the request moves, since take consults it.
                decision_ = classify_(current_);
                take(end + 4, out);
                start_body(out);
                break;
            }
            case State::body:
            case State::chunk_data: {
                const size_t n = std::min(remaining_, pending_.size());
                if (n == 0) return;
                // Must come before take, which erases these bytes. For a chunked request the
                // recorded body is the joined chunk data, while the forwarded bytes keep the chunk
                // framing.
                current_.body.append(pending_, 0, n);
                remaining_ -= n;
                take(n, out);
                if (remaining_ == 0) {
                    if (state_ == State::body)
                        complete(out);
                    else
                        state_ = State::chunk_end;
                }
                break;
            }
            case State::chunk_end:
                if (pending_.size() < 2) return;
                take(2, out);
                state_ = State::chunk_size;
                break;
            case State::chunk_size: {
                const size_t end = pending_.find("\r\n");
                if (end == std::string::npos) return;
                remaining_ = std::strtoull(pending_.substr(0, end).c_str(), nullptr, 16);
                take(end + 2, out);
                state_ = remaining_ == 0 ? State::trailer : State::chunk_data;
                break;
            }
            case State::trailer: {
                const size_t end = pending_.find("\r\n");
                if (end == std::string::npos) return;
                take(end + 2, out);
                // An empty line ends the trailer; lines before it are passed on but not recorded.
                if (end == 0) complete(out);
                break;
            }
            }
        }
    }

private:
    // A request goes from head to body, or through chunk_size, chunk_data and chunk_end until a
    // chunk of size 0 leads to trailer. passthrough and finished are not left again.
    enum class State {
        head,
        body,
        chunk_size,
        chunk_data,
        chunk_end,
        trailer,
        passthrough,
        finished
    };

    // Splits at the first and the last space: in GET /a HTTP/1.1 they are at 3 and 6, so the
    // target has 6 - 3 - 1 = 2 characters, /a. With fewer than two spaces the line is no request
    // and the result is false.
    bool parse_head(std::string_view head) {
        current_ = RecordedRequest{};
        current_.connection = connection_;
        size_t line_end = head.find("\r\n");
        const std::string_view request_line = head.substr(0, line_end);
        const size_t sp1 = request_line.find(' ');
        const size_t sp2 = request_line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return false;
        current_.method = request_line.substr(0, sp1);
        current_.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        current_.version = request_line.substr(sp2 + 1);
        while (line_end != std::string_view::npos) {
            const size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            current_.header_lines.emplace_back(head.substr(start, line_end == std::string_view::npos
                                                                      ? std::string_view::npos
                                                                      : line_end - start));
        }
        return true;
    }

    // Chunked framing goes before Content-Length. Without either, or with length 0, there is no
    // body and the request is complete at once.
    void start_body(Output& out) {
        const auto te = current_.header("Transfer-Encoding");
        if (te && te->find("chunked") != std::string::npos) {
            state_ = State::chunk_size;
            return;
        }
        const auto length = current_.header("Content-Length");
        remaining_ = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
        if (remaining_ > 0)
            state_ = State::body;
        else
            complete(out);
    }

    // Moves the first n pending bytes on to the cpp-httplib server, or drops
    // them when the relay answers this request itself.
    void take(size_t n, Output& out) {
        if (decision_.kind == Disposition::forward) out.forward.append(pending_, 0, n);
        pending_.erase(0, n);
    }

    // Runs after the last take of the request, because decision_ must still hold for its final
    // bytes and is reset here. A forwarded request makes room for the next head; another one ends
    // the reader.
    void complete(Output& out) {
        out.done.push_back(std::move(current_));
        current_ = RecordedRequest{};
        if (decision_.kind != Disposition::forward) {
            out.final = std::move(decision_);
            state_ = State::finished;
        } else {
            state_ = State::head;
        }
        decision_ = Decision{};
    }

    const int connection_;
    const Classify classify_;
    std::string pending_;
    State state_ = State::head;
    RecordedRequest current_;
    Decision decision_;
    size_t remaining_ = 0;
};

}  // namespace

// The first matching line wins. The result is a copy; nullopt means no such header, empty text a
// header without a value.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const std::string& line : header_lines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (EqualsIgnoringAsciiCase(TrimSpaces(std::string_view(line).substr(0, colon)), name))
            return std::string(TrimSpaces(std::string_view(line).substr(colon + 1)));
    }
    return std::nullopt;
}

// Without a question mark find gives npos and the whole target is returned; /a?b=1 gives /a.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

// ---------------------------------------------------------------------------

struct TestHttpServer::Impl {
    struct Answer {
        RequestReader::Disposition kind = RequestReader::Disposition::forward;
        int status = 200;
        std::string body;
        HeaderFields headers;
        Handler handler;
        std::string raw;
    };

    // Guards stopping, answers, recorded, connections and open_sockets, and the growth of relays;
    // mutable so that const methods can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable stop_cv;
    bool stopping = false;
    std::map<std::string, Answer> answers;
    std::vector<RecordedRequest> recorded;
    int connections = 0;
    std::set<int> open_sockets;

    httplib::Server backend;
    int backend_port = 0;
    std::thread backend_thread;

    StopSignal stop_signal;
    int listen_fd = -1;
    int port = 0;
    std::thread accept_thread;
    std::vector<std::thread> relays;

    static std::string Key(const std::string& method, const std::string& path) {
        return method + ' ' + path;
    }

    // Returns a copy, so the lock is free before a handler runs or bytes are sent, and a test may
    // replace the answer meanwhile. A HEAD request with no entry of its own uses the GET one.
    std::optional<Answer> find(const std::string& method, const std::string& path) const {
        std::lock_guard lock(mutex);
        auto it = answers.find(Key(method, path));
        if (it == answers.end() && method == "HEAD") it = answers.find(Key("GET", path));
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }

    // Runs on the backend's threads. A handler has full charge of the response; the status,
    // headers and body of the entry apply when none is set.
    void serve(const httplib::Request& req, httplib::Response& res) const {
        const std::optional<Answer> answer = find(req.method, req.path);
        if (!answer) {
            res.status = 404;
            return;
        }
        if (answer->handler) {
            answer->handler(req, res);
            return;
        }
        res.status = answer->status;
        for (const auto& [name, value] : answer->headers) res.headers.emplace(name, value);
        res.body = answer->body;
    }

    // An unknown request is forwarded as well, and the backend answers it with 404.
    RequestReader::Decision classify(const RecordedRequest& request) const {
        const std::optional<Answer> answer = find(request.method, request.path());
        if (!answer || answer->kind == RequestReader::Disposition::forward) return {};
        return {answer->kind, answer->raw};
    }

    void track(int fd) {
        std::lock_guard lock(mutex);
        open_sockets.insert(fd);
    }
    void close_tracked(int fd) {
        if (fd < 0) return;
        {
            std::lock_guard lock(mutex);
            // Erased before closing: once closed, the number can be given to a new socket, which
            // the destructor would then shut down by mistake.
            open_sockets.erase(fd);
        }
        ::close(fd);
    }

    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{stop_signal.fd(), POLLIN, 0}, {listen_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents) return;
            if (!(fds[1].revents & POLLIN)) continue;
            const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The lock spans the check and the insert. Either this loop sees stopping and closes
            // the client, or the destructor finds the socket in open_sockets and shuts it down.
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(client);
                return;
            }
            open_sockets.insert(client);
            const int index = connections++;
            relays.emplace_back([this, client, index] { relay(client, index); });
        }
    }

    // Carries one client connection: records its requests and passes them to
    // the cpp-httplib server (connected on the first request that needs it),
    // and its answers back; or answers a request itself.
    void relay(int client, int index) {
        RequestReader reader(index, [this](const RecordedRequest& r) { return classify(r); });
        int backend_fd = -1;
        bool client_done = false;  // client closed its side, or is answered
        bool answered = false;     // the relay answered or will never answer
        std::string buffer(64 * 1024, '\0');
        for (;;) {
            // poll skips an entry whose descriptor is negative, which covers a finished client
            // side and a backend not yet connected.
            pollfd fds[3] = {{stop_signal.fd(), POLLIN, 0},
                             {client_done ? -1 : client, POLLIN, 0},
                             {backend_fd, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) break;
            if (fds[1].revents) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    // With no backend there is no answer left to carry. Otherwise the backend
                    // learns that the input has ended, and its remaining answer still goes to the
                    // client.
                    if (backend_fd < 0) break;
                    ::shutdown(backend_fd, SHUT_WR);
                    // A closed side stays readable, so polling it on would spin the loop.
                    client_done = true;
                } else if (!answered) {
                    RequestReader::Output out;
                    reader.feed(std::string_view(buffer.data(), static_cast<size_t>(n)), out);
                    if (!out.done.empty()) {
                        // Recorded before forwarding, so a test that has its answer finds the
                        // request in requests().
                        std::lock_guard lock(mutex);
                        for (auto& r : out.done) recorded.push_back(std::move(r));
                    }
                    if (!out.forward.empty()) {
                        if (backend_fd < 0) {
                            backend_fd = ConnectLoopback(backend_port);
                            if (backend_fd < 0) break;
                            track(backend_fd);
                        }
                        if (!SendAll(backend_fd, out.forward)) break;
                    }
                    if (out.final) {
                        // From here client input is read and dropped. For never the connection
                        // stays open without an answer until the client closes it or the server
                        // stops.
                        answered = true;
                        if (out.final->kind == RequestReader::Disposition::raw) {
                            if (!SendAll(client, out.final->raw)) break;
                            // Half-close and keep reading until the client
                            // closes: closing with unread input would reset
                            // the connection and could lose the answer.
                            ::shutdown(client, SHUT_WR);
                        }
                    }
                }
            }
            if (backend_fd >= 0 && fds[2].revents) {
                const ssize_t n = ::recv(backend_fd, buffer.data(), buffer.size(), 0);
                if (n <= 0 ||
                    !SendAll(client, std::string_view(buffer.data(), static_cast<size_t>(n))))
                    break;
            }
        }
        close_tracked(backend_fd);
        close_tracked(client);
    }
};

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    const Handler serve = [&d](const httplib::Request& req, httplib::Response& res) {
        d.serve(req, res);
    };
    // cpp-httplib gives HEAD requests to the Get handlers as well.
    d.backend.Get(".*", serve);
    d.backend.Post(".*", serve);
    d.backend.Put(".*", serve);
    d.backend.Patch(".*", serve);
    d.backend.Delete(".*", serve);
    d.backend.Options(".*", serve);
    d.backend_port = d.backend.bind_to_any_port("127.0.0.1");
    if (d.backend_port <= 0) throw std::runtime_error("cpp-httplib could not bind");
    d.backend_thread = std::thread([&d] { d.backend.listen_after_bind(); });
    // stop() before the accept loop runs would be lost; wait for it.
    while (!d.backend.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Opened after the backend runs, so the first relay finds something to connect to.
    d.listen_fd = ListeningLoopbackSocket(&d.port, 64);
    d.accept_thread = std::thread([&d] { d.accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
    Impl& d = *impl_;
    {
        // stopping is set under the lock so that a handler in wait_for_stop cannot check it and
        // then miss the wake-up.
        std::lock_guard lock(d.mutex);
        d.stopping = true;
        // Unblocks relays that are stuck sending to a peer that does not read.
        for (int fd : d.open_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    // Frees handlers that wait in wait_for_stop; the backend could not finish while one is held.
    d.stop_cv.notify_all();
    d.stop_signal.raise();
    d.accept_thread.join();
    // No relay is added once the accept loop has ended.
    for (std::thread& t : d.relays) t.join();
    ::close(d.listen_fd);
    d.backend.stop();
    d.backend_thread.join();
}

int TestHttpServer::port() const { return impl_->port; }

std::string TestHttpServer::base_url() const { return LoopbackUrl(impl_->port); }

void TestHttpServer::answer(const std::string& method, const std::string& path, int status,
                            std::string body, HeaderFields headers) {
    Impl::Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    std::lock_guard lock(impl_->mutex);
    impl_->answers[Impl::Key(method, path)] = std::move(a);
}

// The handler is called on a backend thread, so what it shares with the test needs its own
// protection.
void TestHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
    Impl::Answer a;
    a.handler = std::move(handler);
    std::lock_guard lock(impl_->mutex);
    impl_->answers[Impl::Key(method, path)] = std::move(a);
}

// The bytes go out exactly as given, status line and headers included, so malformed answers are
// possible too. The relay then ends its sending side and ignores further requests on that
// connection.
void TestHttpServer::answer_raw(const std::string& method, const std::string& path,
                                std::string bytes) {
    Impl::Answer a;
    a.kind = RequestReader::Disposition::raw;
    a.raw = std::move(bytes);
    std::lock_guard lock(impl_->mutex);
    impl_->answers[Impl::Key(method, path)] = std::move(a);
}

void TestHttpServer::never_answer(const std::string& method, const std::string& path) {
    Impl::Answer a;
    a.kind = RequestReader::Disposition::never;
    std::lock_guard lock(impl_->mutex);
    impl_->answers[Impl::Key(method, path)] = std::move(a);
}

// True means that the server is stopping, false that the duration has passed. A handler that
// delays its answer with this does not hold up the destructor. The predicate covers a stop that
// came before the wait.
bool TestHttpServer::wait_for_stop(std::chrono::milliseconds duration) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->stop_cv.wait_for(lock, duration, [this] { return impl_->stopping; });
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// Counts accepted connections, including those that send no request, so a test can tell reuse from
// reconnecting.
int TestHttpServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

// ---------------------------------------------------------------------------

RefusingPort::RefusingPort() { fd_ = BoundLoopbackSocket(&port_); }

// Until here the socket stays bound without listening: the system refuses connection attempts, and
// the port is not handed to another program.
RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::base_url() const { return LoopbackUrl(port_); }

// ---------------------------------------------------------------------------

struct SilentServer::Impl {
    // When false, clients are accepted but not read, so sent data fills the system's buffers and a
    // large request stalls.
    bool read_requests = true;
    StopSignal stop_signal;
    int listen_fd = -1;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    int connections = 0;
    std::size_t bytes = 0;

    void run() {
        std::vector<int> clients;
        std::string buffer(64 * 1024, '\0');
        for (;;) {
            // Rebuilt each round because clients changes; the clients start at index 2.
            std::vector<pollfd> fds = {{stop_signal.fd(), POLLIN, 0}, {listen_fd, POLLIN, 0}};
            if (read_requests)
                for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients.push_back(c);
                    std::lock_guard lock(mutex);
                    ++connections;
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    std::lock_guard lock(mutex);
                    bytes += static_cast<size_t>(n);
                } else {
                    ::close(fds[i].fd);
                    // Changes clients but not fds, so the loop's indices stay right.
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                }
            }
        }
        for (int c : clients) ::close(c);
    }
};

SilentServer::SilentServer(bool read_requests) : impl_(std::make_unique<Impl>()) {
    impl_->read_requests = read_requests;
    impl_->listen_fd = ListeningLoopbackSocket(&impl_->port, 64);
    // Started last, so the thread sees listen_fd and read_requests already set.
    impl_->thread = std::thread([d = impl_.get()] { d->run(); });
}

SilentServer::~SilentServer() {
    impl_->stop_signal.raise();
    impl_->thread.join();
    ::close(impl_->listen_fd);
}

int SilentServer::port() const { return impl_->port; }

std::string SilentServer::base_url() const { return LoopbackUrl(impl_->port); }

int SilentServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

std::size_t SilentServer::bytes_received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bytes;
}

// ---------------------------------------------------------------------------

UnreachablePort::UnreachablePort() {
    fd_ = ListeningLoopbackSocket(&port_, 0);
    // With a backlog of 0 the accept queue holds one connection; once a
    // filler sits in it, the kernel drops every further connection request.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The connect above does not block; the filler becoming writable shows that the attempt has
    // finished.
    pollfd pfd{filler, POLLOUT, 0};
    if (::poll(&pfd, 1, 2000) != 1) throw std::runtime_error("could not fill the accept queue");
    // Kept open until the destructor, since it holds the single place in the queue.
    fillers_.push_back(filler);
}

UnreachablePort::~UnreachablePort() {
    for (int f : fillers_) ::close(f);
    ::close(fd_);
}

std::string UnreachablePort::base_url() const { return LoopbackUrl(port_); }

}  // namespace test_support
