#include "net/program_proxy.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

const char* const kVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                  "ALL_PROXY",  "no_proxy",    "NO_PROXY",    "HTTP_PROXY"};

TEST(ProgramProxyFor, SettingThenSessionThenDirect) {
    const struct {
        const char* name;
        const char* address;
        const char* configured;
        std::vector<std::pair<const char*, const char*>> environment;
        const char* expected;  // nullptr: direct
        const char* user = "";
        const char* password = "";
    } cases[] = {
        {"nothing set", "http://updates.chain.test/CL", "", {}, nullptr},
        {"http_proxy",
         "http://updates.chain.test/CL",
         "",
         {{"http_proxy", "proxy.chain:3128"}},
         "http://proxy.chain:3128"},
        {"https_proxy for https only",
         "http://updates.chain.test/CL",
         "",
         {{"https_proxy", "proxy.chain:3128"}},
         nullptr},
        {"HTTPS_PROXY",
         "https://updates.chain.test/CL",
         "",
         {{"HTTPS_PROXY", "p:8080"}},
         "http://p:8080"},
        {"all_proxy for either",
         "https://updates.chain.test/CL",
         "",
         {{"all_proxy", "p:8080"}},
         "http://p:8080"},
        {"upper-case HTTP_PROXY is left out",
         "http://updates.chain.test/CL",
         "",
         {{"HTTP_PROXY", "p:8080"}},
         nullptr},
        {"no_proxy names the host",
         "http://updates.chain.test/CL",
         "",
         {{"http_proxy", "p:8080"}, {"no_proxy", "localhost, updates.chain.test"}},
         nullptr},
        {"no_proxy names the domain",
         "http://updates.chain.test/CL",
         "",
         {{"http_proxy", "p:8080"}, {"no_proxy", ".chain.test"}},
         nullptr},
        {"no_proxy names another domain",
         "http://updates.chain.test/CL",
         "",
         {{"http_proxy", "p:8080"}, {"no_proxy", "ain.test,other.test"}},
         "http://p:8080"},
        {"no_proxy *",
         "http://updates.chain.test/CL",
         "",
         {{"http_proxy", "p:8080"}, {"no_proxy", "*"}},
         nullptr},
        {"the setting wins over the session",
         "https://updates.chain.test/CL",
         "http://chain-proxy:3128",
         {{"https_proxy", "p:8080"}, {"no_proxy", "updates.chain.test"}},
         "http://chain-proxy:3128"},
        {"credentials, percent-decoded",
         "http://updates.chain.test/CL",
         "till:s%40cret%3Ax@chain-proxy:3128",
         {},
         "http://chain-proxy:3128",
         "till",
         "s@cret:x"},
        {"no port: libcurl's 1080",
         "http://updates.chain.test/CL",
         "chain-proxy",
         {},
         "http://chain-proxy:1080"},
        {"the POS service is always direct",
         "http://127.0.0.1:8314/pda",
         "http://p:8080",
         {},
         nullptr},
        {"localhost is direct",
         "http://localhost:8316/CL2.html",
         "",
         {{"http_proxy", "p:8080"}},
         nullptr},
        {"::1 is direct", "http://[::1]:8316/CL2.html", "http://p:8080", {}, nullptr},
        {"an unreadable proxy means direct",
         "http://updates.chain.test/CL",
         "http://p:8080/path",
         {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* variable : kVariables) qunsetenv(variable);
        for (const auto& [name, value] : c.environment) qputenv(name, value);
        const std::optional<ProxyServer> proxy =
            ProgramProxyFor(QString::fromLatin1(c.address), QString::fromLatin1(c.configured));
        if (!c.expected) {
            EXPECT_FALSE(proxy.has_value()) << proxy->address.toStdString();
            continue;
        }
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->address, QString::fromLatin1(c.expected));
        EXPECT_EQ(proxy->user, QString::fromLatin1(c.user));
        EXPECT_EQ(proxy->password, QString::fromLatin1(c.password));
    }
    for (const char* variable : kVariables) qunsetenv(variable);
}

}  // namespace
