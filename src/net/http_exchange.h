#pragma once
// An HTTP exchange run by the calling thread's event loop: it starts, the
// thread goes on with its events, and the body comes back from the loop once
// the exchange has ended. The thread never waits on the peer, so it may be the
// UI thread, and no other thread is involved.
//
// The request, its time limits and its log line are those of `HttpRequest`
// (http_request.h) with no cookies, no header lines of the caller's, no proxy
// and no byte body; what the two have in common is set up and checked by the
// same code. The exchange object keeps its libcurl handles, and with them the
// open connection, from one exchange to the next.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class HttpExchange {
public:
    /// The response body, whatever the status; empty on any failure (as
    /// `HttpRequest`'s).
    using Done = std::function<void(QByteArray body)>;

    HttpExchange();
    /// An exchange in flight ends at once (the log says it was abandoned);
    /// its done is never called.
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    /// The largest response body taken, in bytes; a longer one fails the
    /// exchange as soon as it grows beyond it. Negative: no limit.
    void set_body_limit(qint64 bytes);

    /// Starts an exchange of `HttpRequest`'s address, method and text body
    /// rules. done is called once, from the calling thread's event loop (a
    /// zero-interval timer, never from inside start): with the body when the
    /// exchange has ended, or with the empty body when it could not start
    /// (a bad address; or one exchange is out already: one at a time).
    void start(const QString& address, unsigned method, const QString& text_body, Done done);

    /// True from start until done is called.
    bool busy() const;

    struct Run;

private:
    std::unique_ptr<Run> run_;
};
