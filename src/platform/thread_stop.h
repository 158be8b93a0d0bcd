#pragma once
// A stop request that reaches the work a thread is doing. The owner of a
// thread hands it a stop token for the thread's life; work that can wait long
// on an outside peer (an HTTP exchange with a service that holds its answer)
// looks at the calling thread's token and gives up once a stop is requested,
// without every caller in between passing the token on.

#include <stop_token>

namespace platform {

/// The calling thread's stop token: the one of the innermost ThreadStopScope
/// alive on this thread, or a token no stop can be requested on.
std::stop_token ThreadStopToken();

/// Makes a token the calling thread's stop token while the scope lives; the
/// token before comes back when it ends.
class ThreadStopScope {
public:
    explicit ThreadStopScope(std::stop_token token);
    ~ThreadStopScope();
    ThreadStopScope(const ThreadStopScope&) = delete;
    ThreadStopScope& operator=(const ThreadStopScope&) = delete;

private:
    std::stop_token previous_;
};

}  // namespace platform
