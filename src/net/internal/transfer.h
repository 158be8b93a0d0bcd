#pragma once
// Internal to net/: no other folder includes this header.
// One exchange's run on libcurl: what its callbacks learn, and the loop that
// watches each phase's time limit and the calling thread's stop token.

#include <curl/curl.h>

#include <QByteArray>
#include <chrono>

#include "net/http_request.h"

namespace net::internal {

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

// libcurl's callbacks; `user` is the exchange's Transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user);
// Called once per header line with its line end. Every head (an interim 1xx
// answer, a redirect, a proxy's tunnel answer) starts with a status line, so
// a status line starts the text anew and the final head is what remains.
size_t OnHeader(char* data, size_t size, size_t count, void* user);
int OnRequestReady(void* user, char*, char*, int, int);

// The phase of one exchange and its time limits, as its driver sees them
// between libcurl's steps (the phases are those Perform names). Made when the
// exchange starts.
class PhaseWatch {
public:
    PhaseWatch(CURL* easy, const Transfer& transfer, const HttpTimeLimits& limits);

    // "resolve", "connect", "send" or "receive".
    QByteArray phase() const;

    // Takes in what libcurl has done since the step before. The failure, when
    // a limit has ended the exchange; else empty, and `wait_ms` says how long
    // libcurl may wait for its next event before the next step.
    QByteArray Step(long& wait_ms);

private:
    using Clock = std::chrono::steady_clock;
    void Observe(Clock::time_point now, curl_off_t uploaded, curl_off_t lookup, long redirects);
    QByteArray LimitLeft(Clock::time_point now, bool sent, long& wait_ms) const;

    CURL* const easy_;
    const Transfer& transfer_;
    const long resolve_ms_;
    const long connect_ms_;
    const long send_ms_;
    const long receive_ms_;
    const Clock::time_point start_;
    const Clock::time_point deadline_;
    bool ready_ = false;     // connected, the request on its way or answered
    bool resolved_ = false;  // the address of the present request is known
    Clock::time_point phase_start_;
    curl_off_t seen_lookup_ = 0;
    curl_off_t seen_uploaded_ = -1;
    curl_off_t seen_response_ = -1;
    long seen_requests_ = 0;
    long seen_redirects_ = 0;
    Clock::time_point last_progress_;
};

// Reads libcurl's messages after a step: true when the exchange has ended,
// `complete` then saying whether with a complete response (else the failure
// is in the transfer).
bool TakeEnd(CURL* easy, CURLM* multi, Transfer& transfer, const PhaseWatch& watch, bool& complete);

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
bool Perform(CURL* easy, CURLM* multi, Transfer& transfer, const HttpTimeLimits& limits);

}  // namespace net::internal
