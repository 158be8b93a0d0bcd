// Figures of the browser window, against the simulator's POS service and web
// application on loopback, on a test desktop (the page bridge's round trip is
// measured against a bare engine program in bench_bridge):
//
//   browser_open_to_loading_page_ms: the real program: double-click on the
//     logo until the loading page is on the screen; median of 7 fresh starts
//     (each the first browser window of its process, so the web engine loads)
//   browser_open_pss_mb: the real program with the web application shown:
//     proportional memory of the program and all its engine processes; median
//   browser_renderer_kill_to_page_ms: the real program with the web
//     application shown: its renderer killed until the page shows again and
//     has asked the bridge for the identity; median of 7, each the first end
//     in an opening of the browser window
//   browser_open_close_growth_mb_per_100: the real program: the browser
//     window opened to its loading page and closed 40 times, after 5 such
//     openings; growth of the process tree's proportional memory, per 100

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browser_test_support.h"
#include "platform/desktop.h"
#include "program_folder.h"
#include "simulator.h"
#include "wait.h"

using browser_testing::Median;
using browser_testing::Served;
using browser_testing::Shown;
using browser_testing::ShownIn;
using test_support::ProgramFolder;
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;
using test_support::RunCommand;

namespace {

void SetPosMode(const Served& pos, const std::string& mode) {
    httplib::Client client("127.0.0.1", pos.port());
    client.Post("/simulator/pos/answer", "mode=" + mode, "application/x-www-form-urlencoded");
}

quint64 WindowOf(qint64 pid, const QString& title) {
    for (const platform::TopLevelWindow& w : platform::ListTopLevelWindows())
        if (w.pid == pid && w.visible && w.title == title) return w.window;
    return 0;
}

int PosRequestCount(const Served& pos) {
    httplib::Client client("127.0.0.1", pos.port());
    const auto res = client.Get("/simulator/pos/last-request");
    if (!res) return -1;
    const size_t at = res->body.find("count: ");
    return at == std::string::npos ? -1 : std::atoi(res->body.c_str() + at + 7);
}

void DoubleClick(quint64 window) {
    platform::Rect r;
    platform::GetWindowRect(window, &r);
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number((r.left + r.right) / 2),
                QString::number((r.top + r.bottom) / 2), QStringLiteral("click"),
                QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                QStringLiteral("60"), QStringLiteral("1")});
}

// Starts the folder's program against the two servers and waits for its logo,
// which then has a second to take its place (the balloon shows); the logo's
// window, 0 when none showed.
quint64 StartToLogo(ProgramFolder& folder, const Served& web_app, const Served& pos, qint64* pid) {
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    *pid = folder.start()->processId();
    quint64 logo = 0;
    if (!PumpEventsUntil([&] { return (logo = WindowOf(*pid, QStringLiteral("我的主窗口"))) != 0; },
                         15000))
        return 0;
    PumpEventsFor(1000);
    return logo;
}

struct OpenFigures {
    double to_loading_page_ms = -1;
    double pss_mb = -1;
};

OpenFigures OpenInProgram(const Served& web_app, const Served& pos) {
    OpenFigures figures;
    SetPosMode(pos, "empty");
    ProgramFolder folder;
    qint64 pid = 0;
    const quint64 logo = StartToLogo(folder, web_app, pos, &pid);
    if (logo == 0) return figures;

    // The clock starts as the double-click completes: xdotool returns right
    // after it has sent the second click.
    QElapsedTimer clock;
    DoubleClick(logo);
    clock.start();
    // Looked up afresh each time: the window's native window is made anew
    // once it hosts the engine's view, so an early id goes stale.
    const auto browser = [&] { return WindowOf(pid, QStringLiteral("体彩兑奖R27")); };
    const bool painted =
        PumpEventsUntil([&] { return ShownIn(browser()) == Shown::LoadingPage; }, 10000);
    if (!painted) return figures;
    figures.to_loading_page_ms = clock.nsecsElapsed() / 1e6;

    SetPosMode(pos, "record");
    if (!PumpEventsUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 6000)) return figures;
    PumpEventsFor(1500);  // let the engine settle
    figures.pss_mb = bench_support::ProcessTreePssMb(pid);
    return figures;
}

struct EngineFigures {
    std::vector<double> kill_to_page_ms;
    double growth_mb_per_100 = 0;
    bool growth_measured = false;
};

EngineFigures RendererKillsAndOpenings(const Served& web_app, const Served& pos) {
    EngineFigures figures;
    ProgramFolder folder;
    qint64 pid = 0;
    const quint64 logo = StartToLogo(folder, web_app, pos, &pid);
    if (logo == 0) return figures;
    const auto browser = [&] { return WindowOf(pid, QStringLiteral("体彩兑奖R27")); };
    const auto close = [&] {
        DoubleClick(logo);
        return PumpEventsUntil([&] { return browser() == 0; }, 5000);
    };
    for (int kill = 0; kill < 7; ++kill) {
        SetPosMode(pos, "record");
        DoubleClick(logo);
        if (!PumpEventsUntil([&] { return ShownIn(browser()) == Shown::WebApp; }, 15000)) break;
        PumpEventsFor(1000);
        const int asked = PosRequestCount(pos);
        QElapsedTimer clock;
        clock.start();
        if (browser_testing::KillRenderers(pid) < 1) break;
        if (!PumpEventsUntil(
                [&] { return PosRequestCount(pos) > asked && ShownIn(browser()) == Shown::WebApp; },
                10000))
            break;
        figures.kill_to_page_ms.push_back(clock.nsecsElapsed() / 1e6);
        SetPosMode(pos, "empty");
        if (!close()) break;
    }
    SetPosMode(pos, "empty");
    const auto open_and_close = [&] {
        DoubleClick(logo);
        return PumpEventsUntil([&] { return ShownIn(browser()) == Shown::LoadingPage; }, 10000) &&
               close();
    };
    for (int opening = 0; opening < 5; ++opening)
        if (!open_and_close()) return figures;
    PumpEventsFor(2000);
    const double before = bench_support::ProcessTreePssMb(pid);
    constexpr int kOpenings = 40;
    for (int opening = 0; opening < kOpenings; ++opening)
        if (!open_and_close()) return figures;
    PumpEventsFor(2000);
    figures.growth_mb_per_100 = (bench_support::ProcessTreePssMb(pid) - before) * 100 / kOpenings;
    figures.growth_measured = true;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toUtf8());
    QApplication app(argc, argv);
    Served web_app([](httplib::Server& s) { simulator::AddWebApp(s, {}); });
    Served pos([](httplib::Server& s) { simulator::AddPosService(s, {{"pos-answer", "record"}}); });

    std::vector<double> open_times;
    std::vector<double> pss;
    for (int run = 0; run < 7; ++run) {
        const OpenFigures f = OpenInProgram(web_app, pos);
        if (f.to_loading_page_ms < 0) {
            std::fprintf(stderr, "run %d: the loading page did not show\n", run);
            continue;
        }
        open_times.push_back(f.to_loading_page_ms);
        if (f.pss_mb > 0) pss.push_back(f.pss_mb);
    }
    std::printf("browser_open_to_loading_page_ms: %.1f ms\n", Median(open_times));
    std::printf("browser_open_pss_mb: %.1f MB\n", Median(pss));
    const EngineFigures engine = RendererKillsAndOpenings(web_app, pos);
    std::printf("browser_renderer_kill_to_page_ms: %.1f ms\n", Median(engine.kill_to_page_ms));
    std::printf("browser_open_close_growth_mb_per_100: %.1f MB\n", engine.growth_mb_per_100);
    return !open_times.empty() && !pss.empty() && !engine.kill_to_page_ms.empty() &&
                   engine.growth_measured
               ? 0
               : 1;
}
