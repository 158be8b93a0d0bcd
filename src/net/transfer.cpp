#include "net/internal/transfer.h"

#include <algorithm>
#include <chrono>
#include <stop_token>

#include "net/internal/time_limits.h"
#include "platform/thread_stop.h"

namespace net::internal {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Returning less than was given ends the transfer as failed.
    if (t->body_limit >= 0 && t->body.size() + qint64(size * count) > t->body_limit) return 0;
    t->body.append(data, static_cast<qsizetype>(size * count));
    t->response_bytes += static_cast<curl_off_t>(size * count);
    return size * count;
}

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

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point then, Clock::time_point now) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
}

}  // namespace

PhaseWatch::PhaseWatch(CURL* easy, const Transfer& transfer, const HttpTimeLimits& limits)
    : easy_(easy),
      transfer_(transfer),
      resolve_ms_(PositiveOr(limits.resolve_ms, 15000)),
      connect_ms_(PositiveOr(limits.connect_ms, 15000)),
      send_ms_(PositiveOr(limits.send_ms, 15000)),
      receive_ms_(PositiveOr(limits.receive_ms, 15000)),
      start_(Clock::now()),
      deadline_(start_ +
                std::chrono::milliseconds(resolve_ms_ + connect_ms_ + send_ms_ + receive_ms_)),
      phase_start_(start_),
      last_progress_(start_) {}

QByteArray PhaseWatch::phase() const {
    if (!ready_) return resolved_ ? "connect" : "resolve";
    curl_off_t uploaded = 0;
    curl_off_t upload_size = -1;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_size);
    const bool sent =
        transfer_.response_started || uploaded >= std::max<curl_off_t>(upload_size, 0);
    return sent ? "receive" : "send";
}

QByteArray PhaseWatch::Step(long& wait_ms) {
    curl_off_t uploaded = 0;
    curl_off_t upload_size = -1;
    curl_off_t lookup = 0;
    long redirects = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_size);
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
    // Summed over the requests of a redirect chain, so it moves once per
    // lookup.
    curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) return phase() + ": the exchange's four limits together are over";
    Observe(now, uploaded, lookup, redirects);
    const bool sent =
        transfer_.response_started || uploaded >= std::max<curl_off_t>(upload_size, 0);
    const QByteArray failure = LimitLeft(now, sent, wait_ms);
    if (failure.isEmpty()) wait_ms = std::max(1L, std::min(wait_ms, -MsSince(deadline_, now)));
    return failure;
}

// Moves the phase on from libcurl's counters.
void PhaseWatch::Observe(Clock::time_point now, curl_off_t uploaded, curl_off_t lookup,
                         long redirects) {
    if (transfer_.requests_ready != seen_requests_) {
        ready_ = true;
    } else if (redirects != seen_redirects_) {
        // Following a redirect: the next request resolves and connects
        // anew, until it is ready.
        ready_ = false;
        resolved_ = false;
        phase_start_ = now;
    }
    if (!ready_ && !resolved_ && lookup != seen_lookup_) {
        resolved_ = true;
        phase_start_ = now;
    }
    seen_lookup_ = lookup;
    if (uploaded != seen_uploaded_ || transfer_.response_bytes != seen_response_ ||
        transfer_.requests_ready != seen_requests_ || redirects != seen_redirects_) {
        last_progress_ = now;
    }
    seen_uploaded_ = uploaded;
    seen_response_ = transfer_.response_bytes;
    seen_requests_ = transfer_.requests_ready;
    seen_redirects_ = redirects;
}

// The failure when the present phase's limit is over; else empty, and
// `wait_ms` is at most what is left of it.
QByteArray PhaseWatch::LimitLeft(Clock::time_point now, bool sent, long& wait_ms) const {
    wait_ms = 1000;
    if (ready_) {
        const long limit = sent ? receive_ms_ : send_ms_;
        const long idle = MsSince(last_progress_, now);
        if (idle >= limit)
            return phase() + ": nothing moved for " + QByteArray::number(limit) + " ms";
        wait_ms = std::min(wait_ms, limit - idle);
    } else {
        const long limit = resolved_ ? connect_ms_ : resolve_ms_;
        const long spent = MsSince(phase_start_, now);
        if (spent >= limit)
            return phase() + ": not done within " + QByteArray::number(limit) + " ms";
        // Resolving ends without a socket event to wake the poll.
        wait_ms = std::min(wait_ms, resolved_ ? limit - spent : std::min(limit - spent, 50L));
    }
    return {};
}

bool TakeEnd(CURL* easy, CURLM* multi, Transfer& transfer, const PhaseWatch& watch,
             bool& complete) {
    int left = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            done = true;
            complete = msg->data.result == CURLE_OK;
            if (!complete)
                transfer.failure = watch.phase() + ": " +
                                   (transfer.error[0] && !transfer.via_proxy
                                        ? QByteArray(transfer.error)
                                        : QByteArray(curl_easy_strerror(msg->data.result)));
        }
    }
    return done;
}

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
    PhaseWatch watch(easy, transfer, limits);
    bool complete = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (TakeEnd(easy, multi, transfer, watch, complete) || running == 0) break;
        if (stop.stop_requested()) {
            transfer.failure = watch.phase() + abandoned;
            break;
        }
        long wait_ms = 0;
        const QByteArray failure = watch.Step(wait_ms);
        if (!failure.isEmpty()) {
            transfer.failure = failure;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr) != CURLM_OK)
            break;
    }
    if (!complete && transfer.failure.isEmpty())
        transfer.failure = watch.phase() + ": libcurl stopped";
    curl_multi_remove_handle(multi, easy);
    return complete;
}

}  // namespace net::internal
