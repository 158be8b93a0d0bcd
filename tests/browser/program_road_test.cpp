// The real program from the logo to the web application: copied into a
// program folder of its own, against the simulator's POS service and web
// application on loopback, on the test desktop; what the browser window shows
// is read from the screen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "browser_test_support.h"
#include "wait.h"
#include "platform/desktop.h"
#include "program_folder.h"
#include "simulator.h"

namespace {

using browser_testing::Served;
using browser_testing::Shown;
using browser_testing::ShownIn;
using test_support::ProgramFolder;
using test_support::PumpEventsUntil;
using test_support::RunCommand;

const QString kLogoTitle = QStringLiteral("我的主窗口");
const QString kBrowserTitle = QStringLiteral("体彩兑奖R27");

void DoubleClick(quint64 window) {
    platform::Rect r;
    ASSERT_TRUE(platform::GetWindowRect(window, &r));
    const QString x = QString::number((r.left + r.right) / 2);
    const QString y = QString::number((r.top + r.bottom) / 2);
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), x, y, QStringLiteral("click"),
                QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                QStringLiteral("80"), QStringLiteral("1")});
}

// How many identity requests the simulator's POS service has answered.
int PosRequestCount(const Served& pos) {
    httplib::Client client("127.0.0.1", pos.port());
    const auto res = client.Get("/simulator/pos/last-request");
    if (!res) return -1;
    const std::string& body = res->body;
    const std::string key = "count: ";
    const size_t at = body.find(key);
    return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + key.size());
}

void SetPosMode(const Served& pos, const std::string& mode) {
    httplib::Client client("127.0.0.1", pos.port());
    ASSERT_TRUE(
        client.Post("/simulator/pos/answer", "mode=" + mode, "application/x-www-form-urlencoded"));
}

TEST(ProgramRoad, LogoToLoadingPageToWebApplication) {
    Served web_app([](httplib::Server& s) { simulator::AddWebApp(s, {}); });
    Served pos([](httplib::Server& s) { simulator::AddPosService(s, {{"pos-answer", "empty"}}); });
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    const qint64 pid = folder.start()->processId();
    const quint64 logo = ProgramFolder::WaitForWindow(kLogoTitle, 15000, pid);
    ASSERT_NE(logo, 0u);
    test_support::PumpEventsFor(500);  // the logo takes its saved place first

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening == 1 ? "first opening" : "opened again");
        DoubleClick(logo);
        ASSERT_NE(ProgramFolder::WaitForWindow(kBrowserTitle, 10000, pid), 0u);
        // Looked up afresh each time: the window's native window is made anew
        // once it hosts the engine's view, so an early id goes stale.
        const auto browser = [&] {
            const std::vector<quint64> found = ProgramFolder::FindWindows(kBrowserTitle, pid);
            return found.empty() ? quint64(0) : found.back();
        };
        EXPECT_TRUE(
            PumpEventsUntil([&] { return ShownIn(browser()) == Shown::LoadingPage; }, 5000));

        // The POS service gives nothing usable yet: the loading page stays.
        test_support::PumpEventsFor(2500);
        EXPECT_EQ(ShownIn(browser()), Shown::LoadingPage);

        // It answers: the web application shows before the next tick. (The
        // page asks for the identity at once; its answer and first paint must
        // not wait for the engine, which once kept the page white for
        // seconds.) The clock starts at the program's first request that gets
        // an answer, not at the switch, so the phase of the 2 s timer and a
        // loaded machine do not count.
        // (Read after the switch: a request between the two then only
        // starts the clock later, never early.)
        SetPosMode(pos, "record");
        const int answered_before = PosRequestCount(pos);
        ASSERT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) > answered_before; }, 4000));
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(PumpEventsUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 4000));
        EXPECT_LT(clock.elapsed(), 2000);

        // A double-click on the logo closes the browser window.
        SetPosMode(pos, "empty");
        DoubleClick(logo);
        EXPECT_TRUE(PumpEventsUntil(
            [&] { return ProgramFolder::FindWindows(kBrowserTitle, pid).empty(); }, 5000));
    }
}

// What support reads after a clerk's call: the start, the manifest exchange
// that failed and why, the decision, the identity query's outcome; never the
// identity itself, though the page got it.
TEST(ProgramRoad, LogTellsWhatHappenedAndNothingOfTheIdentity) {
    const std::string shop = "LOGMARK便利店";
    const std::string code = "73519246";
    Served web_app([](httplib::Server& s) { simulator::AddWebApp(s, {}); });
    Served pos([&](httplib::Server& s) {
        simulator::AddPosService(
            s, {{"pos-answer", "record"}, {"pos-store-name", shop}, {"pos-store-code", code}});
    });
    ProgramFolder folder;
    const QString update_server =
        QStringLiteral("http://127.0.0.1:%1").arg(test_support::RefusedPort());
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), update_server);
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    const qint64 pid = folder.start()->processId();
    const quint64 logo = ProgramFolder::WaitForWindow(kLogoTitle, 15000, pid);
    ASSERT_NE(logo, 0u);
    test_support::PumpEventsFor(500);
    DoubleClick(logo);
    ASSERT_NE(ProgramFolder::WaitForWindow(kBrowserTitle, 10000, pid), 0u);
    const auto browser = [&] {
        const std::vector<quint64> found = ProgramFolder::FindWindows(kBrowserTitle, pid);
        return found.empty() ? quint64(0) : found.back();
    };
    // The web application shows once the identity came; it asks for it again
    // at once (action 1), so the identity has gone to the page.
    ASSERT_TRUE(PumpEventsUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 10000));
    test_support::PumpEventsFor(1000);

    const QByteArray log = test_support::ReadFileBytes(folder.log_file());
    const QByteArray update = update_server.toUtf8();
    const QByteArray expected[] = {
        "r27.app: start: version \"1.0\" program \"" + folder.program_path().toUtf8() + '"',
        "update server \"" + update + '"',
        "r27.net: GET " + update + "/CL/CLconfig.txt: failed in connect: ",
        "r27.app: update manifest: version \"\"",
        "-> main window",
        "r27.net: POST " + pos.base().toUtf8() + "/pda/systemadmin/querysvrversion: status 200",
        "r27.pos: identity query: record",
    };
    for (const QByteArray& line : expected)
        EXPECT_TRUE(log.contains(line)) << line.constData() << "\nnot in\n" << log.constData();
    EXPECT_FALSE(log.contains("LOGMARK")) << log.constData();
    EXPECT_FALSE(log.contains(code.c_str())) << log.constData();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);  // reads the screen
    return RUN_ALL_TESTS();
}
