#pragma once
// Loopback HTTP servers for tests.
//
// TestHttpServer serves the answers a test gives and records every request
// with its header lines exactly as they came over the wire. cpp-httplib does
// the serving, but its parsed headers lose the case and order of the names,
// so the port a test talks to is a small relay: it reads the raw request
// stream, records each request, then passes the bytes on to the cpp-httplib
// server behind it (or, for a raw answer, writes the answer itself).
//
// The other fixtures stand for servers that misbehave: a port that refuses,
// a server that accepts and never answers, a port whose connections never
// complete.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

/// Header fields of an answer, in order; a name may repeat (Set-Cookie).
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

/// One request as the server received it.
struct RecordedRequest {
    std::string method;
    /// The request target as on the request line: path with query.
    std::string target;
    std::string version;
    /// The header lines exactly as received, in order, without their CR LF.
    std::vector<std::string> header_lines;
    /// The body; a chunked body is recorded decoded.
    std::string body;
    /// 0 for the server's first TCP connection, 1 for the next, ...
    int connection = -1;

    /// Value (trimmed) of the first header line whose name equals `name`
    /// ignoring ASCII case; nullopt when there is none.
    std::optional<std::string> header(std::string_view name) const;
    /// The target without its query.
    std::string path() const;
};

/// A server on 127.0.0.1 at a free port, running on its own threads from
/// construction until destruction. Answers are looked up by method and path
/// (the target without its query); a request nobody answers gets 404 with an
/// empty body. HEAD falls back to the GET answer of the path. cpp-httplib
/// routes only GET, HEAD, POST, PUT, PATCH, DELETE and OPTIONS; it answers
/// other methods 400 (they are recorded all the same), unless a raw answer
/// is given for them.
class TestHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const;
    /// "http://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;

    /// Answers `method` `path` with this status, body and header fields
    /// (cpp-httplib adds Content-Length and its connection fields, and writes
    /// the fields sorted by name).
    void answer(const std::string& method, const std::string& path, int status, std::string body,
                HeaderFields headers = {});
    /// Lets `handler` answer `method` `path`, for special answers:
    ///   slow: `wait_for_stop(delay)` before filling the response;
    ///   no Content-Length: `res.set_chunked_content_provider(...)`;
    ///   cut off: `res.set_content_provider(n, type, provider)` whose provider
    ///   writes fewer than n bytes and returns false.
    void on(const std::string& method, const std::string& path, Handler handler);
    /// Writes `bytes` to the socket exactly as given (status line, header
    /// lines, body) and then closes the connection. Gives full control of the
    /// response head, an answer without Content-Length (the body ends with the
    /// connection), or a connection cut in the middle of the head or body.
    void answer_raw(const std::string& method, const std::string& path, std::string bytes);
    /// Requests for `method` `path` are read and never answered; the
    /// connection stays open until the server stops.
    void never_answer(const std::string& method, const std::string& path);

    /// Waits `duration`, returning early (true) when the server is stopping.
    /// Handlers that wait must use this, so that the server can stop.
    bool wait_for_stop(std::chrono::milliseconds duration) const;

    /// The requests received so far, in order of arrival. A request is
    /// recorded once it is complete, before it reaches its answer, so it is
    /// always recorded by the time its client has the response.
    std::vector<RecordedRequest> requests() const;
    /// The number of TCP connections accepted so far.
    int connection_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A loopback port where connections are refused: a socket is bound to it
/// (so no one else takes it) but does not listen.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    std::string base_url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

/// A loopback server that accepts connections and never writes a byte.
/// With `read_requests` it reads (and counts) what clients send; without, it
/// never reads, so a large request body fills the socket buffers and the
/// client's sending stalls.
class SilentServer {
public:
    explicit SilentServer(bool read_requests = true);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const;
    std::string base_url() const;
    int connection_count() const;
    std::size_t bytes_received() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A loopback port whose connection attempts never complete: it listens with
/// an accept queue that is kept full and never accepts, so the kernel drops
/// further connection requests and a client's connect waits until its own
/// time limit.
class UnreachablePort {
public:
    UnreachablePort();
    ~UnreachablePort();
    UnreachablePort(const UnreachablePort&) = delete;
    UnreachablePort& operator=(const UnreachablePort&) = delete;
    int port() const { return port_; }
    std::string base_url() const;

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace test_support
