#include "util/environment_settings.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

TEST(EnvironmentSettings, BlanksAroundAValueAreTakenOff) {
    qputenv("R27_UPDATE_SERVER", " \thttp://updates.example:8315 \r\n");
    EXPECT_EQ(environment_settings::UpdateServer(), QStringLiteral("http://updates.example:8315"));
    // Blanks only: the compiled-in default, as for an empty value.
    qputenv("R27_UPDATE_SERVER", "   ");
    EXPECT_EQ(environment_settings::UpdateServer(), QStringLiteral("http://127.0.0.1:8315"));
    qunsetenv("R27_UPDATE_SERVER");
    qputenv("R27_PROXY", " http://proxy.example:3128 ");
    EXPECT_EQ(environment_settings::Proxy(), QStringLiteral("http://proxy.example:3128"));
    qunsetenv("R27_PROXY");
    EXPECT_EQ(environment_settings::Proxy(), QString());
}

TEST(EnvironmentSettings, BaseAndPathAreJoinedWithOneSlash) {
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"http://host:8315", "http://host:8315/CL/CLconfig.txt"},
        {"http://host:8315/", "http://host:8315/CL/CLconfig.txt"},
        {"http://host:8315//", "http://host:8315/CL/CLconfig.txt"},
        {"http://host/prefix/", "http://host/prefix/CL/CLconfig.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            environment_settings::JoinAddress(QString::fromLatin1(c.base), u"/CL/CLconfig.txt"),
            QString::fromLatin1(c.expected))
            << c.base;
    }
}

}  // namespace
