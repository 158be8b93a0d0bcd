// The real program from the logo to the web application: copied into a
// program folder of its own, against the simulator's POS service and web
// application on loopback, on the test desktop; what the browser window shows
// is read from the screen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <mutex>
#include <string>

#include "browser_test_support.h"
#include "platform/desktop.h"
#include "program_folder.h"
#include "simulator.h"

namespace {

using browser_testing::Served;
using browser_testing::Shown;
using browser_testing::ShownIn;
using browser_testing::WaitUntil;
using testing_support::ProgramFolder;
using testing_support::RunCommand;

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
    browser_testing::Pump(500);  // the logo takes its saved place first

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
        EXPECT_TRUE(WaitUntil([&] { return ShownIn(browser()) == Shown::LoadingPage; }, 5000));

        // The POS service gives nothing usable yet: the loading page stays.
        browser_testing::Pump(2500);
        EXPECT_EQ(ShownIn(browser()), Shown::LoadingPage);

        // It answers: the web application shows within one tick. (The page
        // asks for the identity at once; its answer and first paint must not
        // wait for the engine, which once kept the page white for seconds.)
        SetPosMode(pos, "record");
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(WaitUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 4000));
        EXPECT_LE(clock.elapsed(), 2600);

        // A double-click on the logo closes the browser window.
        SetPosMode(pos, "empty");
        DoubleClick(logo);
        EXPECT_TRUE(WaitUntil(
            [&] { return ProgramFolder::FindWindows(kBrowserTitle, pid).empty(); }, 5000));
    }
}

/// Xft.dpi on the shared test desktop for as long as it lives; the resources
/// the desktop had are put back afterwards.
class DesktopDpi {
public:
    explicit DesktopDpi(int dpi) {
        saved_ = RunCommand(QStringLiteral("xrdb"), {QStringLiteral("-query")});
        Load({QStringLiteral("-merge")}, QStringLiteral("Xft.dpi: %1\n").arg(dpi).toUtf8());
    }
    ~DesktopDpi() {
        if (saved_.isEmpty()) {
            RunCommand(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
        } else {
            Load({QStringLiteral("-load")}, saved_.toUtf8() + '\n');
        }
    }

private:
    static void Load(const QStringList& how, const QByteArray& resources) {
        QProcess xrdb;
        xrdb.start(QStringLiteral("xrdb"), how + QStringList{QStringLiteral("-")});
        xrdb.write(resources);
        xrdb.closeWriteChannel();
        xrdb.waitForFinished(5000);
    }

    QString saved_;
};

/// Client size of an X window (what a page can fill), from xdotool.
QSize ClientSize(quint64 window) {
    QSize size;
    const QString shell = RunCommand(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("WIDTH="))) size.setWidth(line.mid(6).toInt());
        if (line.startsWith(QStringLiteral("HEIGHT="))) size.setHeight(line.mid(7).toInt());
    }
    return size;
}

/// What a page reported of itself: innerWidth, innerHeight, devicePixelRatio.
struct PageView {
    int width = 0;
    int height = 0;
    double ratio = 0;
};

PageView ParseView(const QString& text) {
    // "<width>x<height>@<ratio>"
    PageView view;
    const qsizetype x = text.indexOf(QLatin1Char('x'));
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (x < 0 || at < x) return view;
    view.width = text.left(x).toInt();
    view.height = text.mid(x + 1, at - x - 1).toInt();
    view.ratio = text.mid(at + 1).toDouble();
    return view;
}

// At Xft.dpi 192 the program's scale factor is 2: the logo doubles, and so do
// pages, in the browser window and in the payment window alike. A page sees
// the factor as its devicePixelRatio and fills its control in CSS pixels of
// that size. The web application's page reports itself through the bridge
// (action "2" makes it the browser window's title) and opens the payment
// window, whose page reports itself to the server.
TEST(ProgramRoad, PagesTakeTheProgramsScaleFactor) {
    const DesktopDpi dpi(192);
    static const char kReport[] = "innerWidth + 'x' + innerHeight + '@' + devicePixelRatio";
    std::mutex mutex;
    std::string payment_view;
    Served web_app([&](httplib::Server& s) {
        s.Get("/CL2.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<!doctype html><body><script>"
                                        "const post = () => window.chrome.webview.postMessage("
                                        "{action: '2', params: [") +
                                kReport +
                                "]});"
                                "post(); addEventListener('resize', post);"
                                "window.chrome.webview.postMessage({action: '3', params: "
                                "[location.origin + '/pay.html']});"
                                "</script></body>",
                            "text/html");
        });
        s.Get("/pay.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<!doctype html><body><script>"
                                        "const report = () => fetch('/report?view=' + "
                                        "encodeURIComponent(") +
                                kReport +
                                "));"
                                "report(); addEventListener('resize', report);"
                                "</script></body>",
                            "text/html");
        });
        s.Get("/report", [&](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard lock(mutex);
            payment_view = req.get_param_value("view");
            res.set_content("", "text/plain");
        });
    });
    Served pos([](httplib::Server& s) { simulator::AddPosService(s, {{"pos-answer", "record"}}); });
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    const qint64 pid = folder.start()->processId();
    const quint64 logo = ProgramFolder::WaitForWindow(kLogoTitle, 15000, pid);
    ASSERT_NE(logo, 0u);
    platform::Rect logo_rect;
    ASSERT_TRUE(platform::GetWindowRect(logo, &logo_rect));
    EXPECT_EQ(logo_rect.right - logo_rect.left, 96) << "the scale factor is not 2";
    browser_testing::Pump(500);
    DoubleClick(logo);

    // The browser window's title is the page's report, once it has loaded
    // and taken its zoom (which makes it report again).
    quint64 browser = 0;
    PageView view;
    QSize client;
    const QRegularExpression report(QStringLiteral("^\\d+x\\d+@[0-9.]+$"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const platform::TopLevelWindow& w : platform::ListTopLevelWindows()) {
                if (w.pid == static_cast<quint32>(pid) && w.visible &&
                    report.match(w.title).hasMatch()) {
                    browser = w.window;
                    view = ParseView(w.title);
                    client = ClientSize(browser);
                    return view.ratio == 2.0 && std::abs(view.width * 2 - client.width()) <= 1 &&
                           std::abs(view.height * 2 - client.height()) <= 1;
                }
            }
            return false;
        },
        15000))
        << view.width << "x" << view.height << "@" << view.ratio << " in a client area of "
        << client.width() << "x" << client.height();

    const QString payment_title = QStringLiteral("支付宝扫一扫 兑换奖金");
    quint64 payment = 0;
    PageView paid;
    ASSERT_TRUE(WaitUntil(
        [&] {
            payment = ProgramFolder::WaitForWindow(payment_title, 0, pid);
            const std::lock_guard lock(mutex);
            paid = ParseView(QString::fromStdString(payment_view));
            return payment != 0 && paid.ratio > 0;
        },
        10000));
    EXPECT_EQ(paid.ratio, 2.0);
    // 30 pixels of the control are above the client area.
    const QSize pay_client = ClientSize(payment);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::lock_guard lock(mutex);
            paid = ParseView(QString::fromStdString(payment_view));
            return std::abs(paid.width * 2 - pay_client.width()) <= 1 &&
                   std::abs(paid.height * 2 - (pay_client.height() + 30)) <= 1;
        },
        5000))
        << payment_view << " in a client area of " << pay_client.width() << "x"
        << pay_client.height();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);  // reads the screen
    return RUN_ALL_TESTS();
}
