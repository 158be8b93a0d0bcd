// The recording relay of the test server, fed by a raw socket client so that
// the bytes on the wire are exactly the test's.

#include "support/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::RecordedRequest;
using test_support::TestHttpServer;

// One turn of a conversation: bytes to send, and the text of the answer to
// wait for before the next turn.
struct Turn {
    std::string send;
    std::string until;
};

// Plays the turns on one connection, sending each all at once or one byte per
// write, and returns all the server wrote; a turn's wait ends when its text
// has come, the server closes, or 5 s pass.
std::string Converse(int port, const std::vector<Turn>& turns, bool byte_by_byte) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string received;
    for (const Turn& turn : turns) {
        const std::string& bytes = turn.send;
        const size_t step = byte_by_byte ? 1 : bytes.size();
        for (size_t i = 0; i < bytes.size(); i += step)
            EXPECT_GT(::send(fd, bytes.data() + i, std::min(step, bytes.size() - i), MSG_NOSIGNAL),
                      0);
        const size_t from = received.size();
        char buffer[4096];
        while (received.find(turn.until, from) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return received;
}

TEST(TestHttpServer, RecordsRequestsAsReceivedAndPassesThemOn) {
    const std::string raw_answer = "HTTP/1.1 299 Raw\r\nX-Raw: 1\r\n\r\nraw";
    const struct {
        const char* name;
        std::vector<Turn> turns;
        std::vector<RecordedRequest> expected;  // connection left out
    } cases[] = {
        {"chunked body",
         {{"POST /c?x=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nx-CASE:  MiXeD "
           "\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
           "posted"}},
         {{"POST",
           "/c?x=1",
           "HTTP/1.1",
           {"Host: h", "Transfer-Encoding: chunked", "x-CASE:  MiXeD "},
           "abcde"}}},
        {"two requests on one connection",
         {{"GET /a HTTP/1.1\r\nHost: h\r\n\r\n", "got a"},
          {"PUT /a HTTP/1.1\r\nhost:h\r\nContent-Length: 2\r\n\r\nhi", "put a"}},
         {{"GET", "/a", "HTTP/1.1", {"Host: h"}, ""},
          {"PUT", "/a", "HTTP/1.1", {"host:h", "Content-Length: 2"}, "hi"}}},
        {"answered by the relay itself, after one passed on",
         {{"GET /a HTTP/1.1\r\nHost: h\r\n\r\n", "got a"},
          {"GET /raw HTTP/1.1\r\nHost: h\r\n\r\n", raw_answer}},
         {{"GET", "/a", "HTTP/1.1", {"Host: h"}, ""},
          {"GET", "/raw", "HTTP/1.1", {"Host: h"}, ""}}},
    };
    for (bool byte_by_byte : {false, true}) {
        for (const auto& c : cases) {
            TestHttpServer server;
            server.answer("POST", "/c", 200, "posted");
            server.answer("GET", "/a", 200, "got a");
            server.answer("PUT", "/a", 200, "put a");
            server.answer_raw("GET", "/raw", raw_answer);
            const std::string answer = Converse(server.port(), c.turns, byte_by_byte);
            for (const Turn& turn : c.turns)
                EXPECT_NE(answer.find(turn.until), std::string::npos) << c.name << "\n" << answer;
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), c.expected.size()) << c.name;
            for (size_t i = 0; i < requests.size(); ++i) {
                EXPECT_EQ(requests[i].method, c.expected[i].method) << c.name;
                EXPECT_EQ(requests[i].target, c.expected[i].target) << c.name;
                EXPECT_EQ(requests[i].version, c.expected[i].version) << c.name;
                EXPECT_EQ(requests[i].header_lines, c.expected[i].header_lines) << c.name;
                EXPECT_EQ(requests[i].body, c.expected[i].body) << c.name;
                EXPECT_EQ(requests[i].connection, 0) << c.name;
            }
            EXPECT_EQ(server.connection_count(), 1) << c.name;
        }
    }
}

TEST(TestHttpServer, StopsWhileHandlersWaitAndRequestsGoUnanswered) {
    auto server = std::make_unique<TestHttpServer>();
    // The handler may run while the server is being destroyed: by then the
    // unique_ptr is already empty, the object not yet gone.
    TestHttpServer* const raw = server.get();
    server->on("GET", "/slow", [raw](const httplib::Request&, httplib::Response& res) {
        raw->wait_for_stop(std::chrono::hours(1));
        res.body = "late";
    });
    server->never_answer("GET", "/never");
    std::vector<std::thread> clients;
    for (const char* path : {"/slow", "/never"}) {
        clients.emplace_back([port = server->port(), path] {
            Converse(port, {{std::string("GET ") + path + " HTTP/1.1\r\nHost: h\r\n\r\n", "late"}},
                     false);
        });
    }
    while (server->requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.reset();  // must return, and end both conversations
    for (std::thread& t : clients) t.join();
}

}  // namespace
