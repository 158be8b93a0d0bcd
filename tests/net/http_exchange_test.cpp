// The exchange driven by the event loop, against real loopback servers: what
// it answers and sends (the blocking exchange's request, byte for byte), its
// time limits with the loop running on, and its end with its owner.

#include "net/http_exchange.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "net/http_request.h"
#include "support/http_server.h"
#include "wait.h"

namespace {

using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;
using test_support::TestHttpServer;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class HttpExchangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "http_exchange_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    void SetUp() override { SetHttpTimeLimits({5000, 5000, 5000, 5000}); }
    void TearDown() override { SetHttpTimeLimits(HttpTimeLimits{}); }

    // Starts an exchange and runs the loop until it has answered (nullopt
    // when it has not within the time).
    static std::optional<QByteArray> Answer(HttpExchange& exchange, const std::string& address,
                                            unsigned method = 1,
                                            const QString& body = QStringLiteral("a=1")) {
        std::optional<QByteArray> answer;
        bool inside_start = true;
        exchange.start(Q(address), method, body, [&](QByteArray b) {
            EXPECT_FALSE(inside_start);
            answer = std::move(b);
        });
        inside_start = false;
        EXPECT_TRUE(exchange.busy());
        PumpEventsUntil([&] { return answer.has_value(); }, 8000);
        EXPECT_FALSE(exchange.busy());
        return answer;
    }

    TestHttpServer server;
};

TEST_F(HttpExchangeTest, AnswersAsTheBlockingExchangeAndSendsTheSameRequest) {
    server.answer("POST", "/id", 200, "{\"storeCode\":\"1\"}");
    server.answer("POST", "/missing", 404, "not here");
    const struct {
        const char* name;
        std::string address;
        QByteArray body;
        bool asked;  // the server got a request
    } cases[] = {
        {"answer", server.base_url() + "/id", "{\"storeCode\":\"1\"}", true},
        {"another status: the body all the same", server.base_url() + "/missing", "not here", true},
        {"not http", "ftp://127.0.0.1/x", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        HttpExchange exchange;
        EXPECT_EQ(Answer(exchange, c.address), c.body);
        ASSERT_EQ(server.requests().size(), before + (c.asked ? 1 : 0));
        if (!c.asked) continue;
        QString cookies, response_cookies, response_headers;
        EXPECT_EQ(HttpRequest(Q(c.address), 1, QStringLiteral("a=1"), cookies, response_cookies,
                              QString(), response_headers),
                  c.body);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 2);
        const test_support::RecordedRequest& ours = requests[before];
        const test_support::RecordedRequest& blocking = requests[before + 1];
        EXPECT_EQ(ours.method, blocking.method);
        EXPECT_EQ(ours.target, blocking.target);
        EXPECT_EQ(ours.header_lines, blocking.header_lines);
        EXPECT_EQ(ours.body, blocking.body);
    }
}

TEST_F(HttpExchangeTest, ConnectionIsKeptFromOneExchangeToTheNext) {
    server.answer("POST", "/id", 200, "ok");
    HttpExchange exchange;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Answer(exchange, server.base_url() + "/id"), "ok");
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connection_count(), 1);
}

// The loop runs on while the peer keeps the exchange waiting, until the
// phase's limit ends it.
TEST_F(HttpExchangeTest, EachWaitEndsAtItsLimitWithTheLoopRunning) {
    server.never_answer("POST", "/held");
    test_support::UnreachablePort unreachable;
    const struct {
        const char* name;
        std::string address;
        HttpTimeLimits limits;
    } cases[] = {
        {"accepted and never answered: receive",
         server.base_url() + "/held",
         {5000, 5000, 5000, 400}},
        {"connection never completes: connect",
         unreachable.base_url() + "/",
         {5000, 400, 5000, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHttpTimeLimits(c.limits);
        HttpExchange exchange;
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(Answer(exchange, c.address), QByteArray());
        EXPECT_GE(waited.elapsed(), 380);
        EXPECT_LT(waited.elapsed(), 2000);
        EXPECT_GE(ticks, 10);
    }
}

QStringList net_lines;
void KeepNetLines(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (QByteArray(context.category) == "r27.net") net_lines << text;
}

TEST_F(HttpExchangeTest, OwnersEndEndsTheExchangeAndNothingIsAnsweredAfter) {
    server.never_answer("POST", "/held");
    bool answered = false;
    net_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepNetLines);
    {
        HttpExchange exchange;
        exchange.start(Q(server.base_url() + "/held"), 1, QStringLiteral("a=1"),
                       [&](QByteArray) { answered = true; });
        ASSERT_TRUE(PumpEventsUntil([&] { return !server.requests().empty(); }, 5000));
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(net_lines.filter(QStringLiteral("abandoned")),
              QStringList{QStringLiteral("POST %1/held: failed in receive: abandoned, "
                                         "its owner is ending")
                              .arg(Q(server.base_url()))});
    PumpEventsFor(200);
    EXPECT_FALSE(answered);
    // Over before the connection's end, and nothing left waiting: the next
    // exchange is answered.
    server.answer("POST", "/id", 200, "ok");
    HttpExchange next;
    EXPECT_EQ(Answer(next, server.base_url() + "/id"), "ok");
}

}  // namespace
