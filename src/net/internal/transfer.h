#pragma once
// Internal to net/: no other folder includes this header.
// One exchange's run on libcurl: what its callbacks learn, and the loop that
// watches each phase's time limit and the calling thread's stop token.

#include <curl/curl.h>

#include <QByteArray>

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
