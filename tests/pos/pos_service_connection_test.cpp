// The identity query's exchanges with the POS service: consecutive queries
// of a thread go over the connection the service keeps open, each with the
// same request, and a service that drops the connection is simply asked
// again on a new one.

#include <gtest/gtest.h>

#include <string>

#include "http_server.h"
#include "pos/pos_terminal.h"
#include "pos_fixtures.h"

namespace {

using pos_testing::ScopedEnv;

const std::string kPath = "/pda/systemadmin/querysvrversion";
const std::string kAnswer = R"({"storeCode":"12345678","storeName":"朝阳店"})";

QString Query() {
    return pos::query_identity([] { return QStringLiteral("1002"); });
}

TEST(PosServiceConnection, KeptOpenReusedAndDroppedAskedAgain) {
    test_support::TestHttpServer server;
    server.answer("POST", kPath, 200, kAnswer, {{"Content-Type", "application/json"}});
    const ScopedEnv service("R27_POS_SERVICE", QString::fromStdString(server.base_url()));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Query().contains(QStringLiteral("\"storeName\":\"朝阳店\""))) << i;
    // Now the service closes every connection after its answer, without
    // saying so in the answer: the next query finds the kept connection gone.
    server.answer_raw("POST", kPath,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(kAnswer.size()) + "\r\n\r\n" + kAnswer);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Query().contains(QStringLiteral("\"userId\":\"1002\""))) << i;

    const std::vector<test_support::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const test_support::RecordedRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, kPath);
        EXPECT_EQ(r.header_lines, requests[0].header_lines);
        EXPECT_EQ(r.body, requests[0].body);
    }
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(requests[2].connection, requests[0].connection);
    EXPECT_NE(requests[4].connection, requests[3].connection);
    EXPECT_NE(requests[5].connection, requests[4].connection);
}

}  // namespace
