// The browser window on a chain's network, in the real web engine: the web
// application behind a proxy that asks for credentials, over HTTPS under a
// chain's own certificate authority that only the system's store knows, and
// a web application server that is down when the identity arrives. Each test
// runs in a process of its own (the proxy and the authorities are the
// process's).

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <string>
#include <thread>

#include "browser/browser_window.h"
#include "browser_test_support.h"
#include "platform/paths.h"
#include "program_folder.h"
#include "simulator.h"
#include "support/forwarding_proxy.h"
#include "wait.h"

namespace {

using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;

const char kPage[] = "<!DOCTYPE html><title>chain web app</title><p>web app</p>";

// What the program logged while a test ran.
QMutex g_log_mutex;
QStringList g_log;
QtMessageHandler g_previous_handler = nullptr;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        QMutexLocker lock(&g_log_mutex);
        g_log << text;
    }
    if (g_previous_handler) g_previous_handler(type, context, text);
}

bool Logged(const QString& part) {
    QMutexLocker lock(&g_log_mutex);
    for (const QString& line : g_log)
        if (line.contains(part)) return true;
    return false;
}

QString LoadingPageAddress() {
    return QUrl::fromLocalFile(platform::ProgramDirectory() + QStringLiteral("/离线.html"))
        .toString();
}

/// An httplib server on loopback, on a port of its choice or the one given.
class Server {
public:
    explicit Server(const std::function<void(httplib::Server&)>& add, int port = 0) {
        server_.set_keep_alive_max_count(1);
        server_.set_read_timeout(0, 300000);
        add(server_);
        port_ = port ? (server_.bind_to_port("127.0.0.1", port) ? port : 0)
                     : server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Server() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

void ServePage(httplib::Server& server) {
    server.Get("/CL2.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPage, "text/html");
    });
}

/// The POS service answering a clerk's record at once, set as the program's.
class PosService {
public:
    PosService()
        : server_([](httplib::Server& s) {
              simulator::AddPosService(s, {{"pos-answer", "record"}});
          }) {
        qputenv("R27_POS_SERVICE", server_.base().toUtf8());
    }
    ~PosService() { qunsetenv("R27_POS_SERVICE"); }

private:
    Server server_;
};

struct Window {
    rg_LiuLanQiChuangKou window;
    ~Window() { window.destroy(); }
    framework::BrowserControl& page() { return window.browser; }
    /// The engine shows address, loaded.
    bool showing(const QString& address, int timeout_ms) {
        return PumpEventsUntil(
            [&] {
                return page().current_url() == address &&
                       page().run_script_and_wait(QStringLiteral("document.readyState"), 2000) ==
                           QVariant(QStringLiteral("complete"));
            },
            timeout_ms);
    }
    QString title() {
        return page().run_script_and_wait(QStringLiteral("document.title")).toString();
    }
};

// The web application's name resolves only through the proxy, which asks for
// credentials; the POS service on this machine is reached directly all the
// while (the proxy knows no such host).
TEST(WebAppNetwork, ThroughAProxyWithCredentialsAndThePosServiceDirect) {
    PosService pos;
    Server app(ServePage);
    test_support::ForwardingProxy proxy({{"webapp.chain.test", app.port()}}, "till", "s3cret");
    const QString address = QStringLiteral("http://webapp.chain.test:8316/CL2.html");
    qputenv("R27_WEBAPP_SERVER", "http://webapp.chain.test:8316");
    qputenv("R27_PROXY", ("http://till:s3cret@" + proxy.host_and_port()).c_str());
    Window w;
    w.window.open(900, 580);
    EXPECT_TRUE(w.showing(address, 20000));
    EXPECT_EQ(w.title(), QStringLiteral("chain web app"));
    qunsetenv("R27_PROXY");
    qunsetenv("R27_WEBAPP_SERVER");
}

// Credentials the proxy refuses: each attempt fails once (no burst of
// requests), is logged, and the window is back on its loading page.
TEST(WebAppNetwork, ProxyRefusingTheCredentialsFailsOnceAndTheLoadingPageComesBack) {
    PosService pos;
    Server app(ServePage);
    test_support::ForwardingProxy proxy({{"webapp.chain.test", app.port()}}, "till", "s3cret");
    qputenv("R27_WEBAPP_SERVER", "http://webapp.chain.test:8316");
    qputenv("R27_PROXY", ("http://till:wrong-pw-7@" + proxy.host_and_port()).c_str());
    Window w;
    w.window.open(900, 580);
    ASSERT_TRUE(PumpEventsUntil([&] { return proxy.refused() > 0; }, 20000));
    PumpEventsFor(5000);
    // About one attempt every two seconds, each the request without and the
    // one with the credentials.
    EXPECT_LE(proxy.refused(), 12);
    EXPECT_TRUE(Logged(QStringLiteral("refused the credentials")));
    EXPECT_TRUE(Logged(QStringLiteral("web application not loaded")));
    EXPECT_TRUE(Logged(QStringLiteral("(through the proxy %1)")
                           .arg(QString::fromStdString(proxy.host_and_port()))));
    EXPECT_FALSE(Logged(QStringLiteral("wrong-pw-7")));
    EXPECT_TRUE(w.showing(LoadingPageAddress(), 5000));
    qunsetenv("R27_PROXY");
    qunsetenv("R27_WEBAPP_SERVER");
}

/// Runs openssl; true when it ended with 0.
bool OpenSsl(const QString& folder, const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

/// A certificate authority and a server certificate for 127.0.0.1 it signed.
bool MakeAuthorityAndServer(const QString& folder, const QString& name) {
    QFile ext(folder + QLatin1Char('/') + name + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QString ca = name + QStringLiteral("-ca");
    return OpenSsl(folder,
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
                    ca + ".crt", "-days", "30", "-subj", "/CN=" + name + " chain CA"}) &&
           OpenSsl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
                            "-out", name + ".csr", "-subj", "/CN=127.0.0.1"}) &&
           OpenSsl(folder, {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey",
                            ca + ".key", "-CAcreateserial", "-out", name + ".crt", "-days", "30",
                            "-extfile", name + ".ext"});
}

/// openssl's own HTTPS server, serving the folder's files.
class HttpsServer {
public:
    HttpsServer(const QString& folder, const QString& name) {
        port_ = test_support::RefusedPort();
        process_.setWorkingDirectory(folder);
        process_.start(QStringLiteral("openssl"),
                       {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port_), "-cert",
                        name + ".crt", "-key", name + ".key", "-WWW"});
        // It says ACCEPT once it listens.
        QByteArray said;
        while (!said.contains("ACCEPT") && process_.waitForReadyRead(5000))
            said += process_.readAllStandardOutput();
    }
    ~HttpsServer() {
        process_.kill();
        process_.waitForFinished();
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

private:
    QProcess process_;
    int port_ = 0;
};

// The chain's authority is in the system's store (here SSL_CERT_FILE, as
// update-ca-certificates would put it into the store the transfer library
// reads) and nowhere in the engine's own: its web application loads. One
// under an authority the store does not hold is refused and logged, and the
// window stays on its loading page.
TEST(WebAppNetwork, HttpsUnderTheSystemsAuthoritiesOnly) {
    QTemporaryDir folder;
    ASSERT_TRUE(MakeAuthorityAndServer(folder.path(), QStringLiteral("trusted")));
    ASSERT_TRUE(MakeAuthorityAndServer(folder.path(), QStringLiteral("stranger")));
    {
        QFile page(folder.filePath(QStringLiteral("CL2.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(kPage);
    }
    const QString bundle = folder.filePath(QStringLiteral("trusted-ca.crt"));
    qputenv("SSL_CERT_FILE", bundle.toUtf8());
    PosService pos;
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "stranger");
        HttpsServer server(folder.path(),
                           trusted ? QStringLiteral("trusted") : QStringLiteral("stranger"));
        qputenv("R27_WEBAPP_SERVER", server.base().toUtf8());
        Window w;
        w.window.open(900, 580);
        const QString address = server.base() + QStringLiteral("/CL2.html");
        if (trusted) {
            EXPECT_TRUE(w.showing(address, 20000));
            EXPECT_EQ(w.title(), QStringLiteral("chain web app"));
            continue;
        }
        EXPECT_TRUE(PumpEventsUntil(
            [] { return Logged(QStringLiteral("certificate of 127.0.0.1 refused")); }, 20000));
        EXPECT_TRUE(w.showing(LoadingPageAddress(), 5000));
        PumpEventsFor(3000);
        EXPECT_NE(w.page().current_url(), address);
    }
    qunsetenv("R27_WEBAPP_SERVER");
    qunsetenv("SSL_CERT_FILE");
}

// The web application's server is down when the identity arrives: the window
// goes back to its loading page and asks again, and once the server is up the
// web application opens by itself.
TEST(WebAppNetwork, OutageAtTheIdentityEndsByItself) {
    PosService pos;
    const int port = test_support::RefusedPort();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    qputenv("R27_WEBAPP_SERVER", base.toUtf8());
    Window w;
    w.window.open(900, 580);
    ASSERT_TRUE(PumpEventsUntil([] { return Logged(QStringLiteral("web application not loaded")); },
                                20000));
    EXPECT_TRUE(w.showing(LoadingPageAddress(), 5000));
    EXPECT_EQ(w.window.identity_timer.interval(), 2000);
    Server app(ServePage, port);
    ASSERT_EQ(app.port(), port);
    EXPECT_TRUE(w.showing(base + QStringLiteral("/CL2.html"), 15000));
    EXPECT_EQ(w.title(), QStringLiteral("chain web app"));
    // A page that loaded stays, whatever its status.
    EXPECT_EQ(w.window.identity_timer.interval(), 0);
    qunsetenv("R27_WEBAPP_SERVER");
}

// A web application that answers with an error status has loaded: its page
// stays, and the identity is not asked for again.
TEST(WebAppNetwork, PageWithAnErrorStatusStays) {
    PosService pos;
    Server app([](httplib::Server& s) {
        s.Get("/CL2.html", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content(kPage, "text/html");
        });
    });
    qputenv("R27_WEBAPP_SERVER", app.base().toUtf8());
    Window w;
    w.window.open(900, 580);
    const QString address = app.base() + QStringLiteral("/CL2.html");
    ASSERT_TRUE(w.showing(address, 20000));
    PumpEventsFor(3000);
    EXPECT_EQ(w.page().current_url(), address);
    EXPECT_EQ(w.window.identity_timer.interval(), 0);
    EXPECT_FALSE(Logged(QStringLiteral("web application not loaded")));
    qunsetenv("R27_WEBAPP_SERVER");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const browser_testing::TemporaryHome home;
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "R27_PROXY"}) qunsetenv(v);
    QApplication app(argc, argv);
    g_previous_handler = qInstallMessageHandler(Collect);
    const browser_testing::LoadingPageBesideProgram loading_page;
    return RUN_ALL_TESTS();
}
