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

using Clock = std::chrono::steady_clock;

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

}  // namespace net::internal
