// The real program from the logo to the web application: copied into a
// program folder of its own, against the simulator's POS service and web
// application on loopback, on the test desktop; what the browser window shows
// is read from the screen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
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

        // It answers: the web application shows within one tick. (The page
        // asks for the identity at once; its answer and first paint must not
        // wait for the engine, which once kept the page white for seconds.)
        SetPosMode(pos, "record");
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(PumpEventsUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 4000));
        EXPECT_LE(clock.elapsed(), 2600);

        // A double-click on the logo closes the browser window.
        SetPosMode(pos, "empty");
        DoubleClick(logo);
        EXPECT_TRUE(PumpEventsUntil(
            [&] { return ProgramFolder::FindWindows(kBrowserTitle, pid).empty(); }, 5000));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);  // reads the screen
    return RUN_ALL_TESTS();
}
