// The real program from the logo to the web application: copied into a
// program folder of its own, against the simulator's POS service and web
// application on loopback, on the test desktop; what the browser window shows
// is read from the screen.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "platform/desktop.h"
#include "program_folder.h"
#include "simulator.h"
#include "wait.h"

namespace {

using browser_testing::PixelOf;
using browser_testing::Served;
using browser_testing::Shown;
using browser_testing::ShownIn;
using test_support::ProgramFolder;
using test_support::PumpEventsUntil;
using test_support::RunCommand;

const QString kLogoTitle = QStringLiteral("我的主窗口");
const QString kBrowserTitle = QStringLiteral("体彩兑奖R27");

// The browser window of the program pid, looked up afresh (its native window
// is made anew once it hosts the engine's view); 0 when it has none.
quint64 BrowserWindowOf(qint64 pid) {
    const std::vector<quint64> found = ProgramFolder::FindWindows(kBrowserTitle, pid);
    return found.empty() ? quint64(0) : found.back();
}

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

// How many identity requests the simulator's POS service has received.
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

// Whether the GL driver (Mesa's, whose llvmpipe renders GL on the CPU under
// the test desktop's Xvfb) is mapped into the process.
bool GlDriverLoaded(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = maps.readAll();
    return text.contains("_dri.so") || text.contains("libLLVM");
}

void SimulatorWebApp(httplib::Server& s) { simulator::AddWebApp(s, {}); }

// The simulator's web application and POS service on loopback, and a program
// folder of its own whose program they serve. What a test adds to the
// folder's environment or settings goes in before the start.
class Road {
public:
    /// pos_answer: how the POS service answers at first ("record", "empty",
    /// ...), more_pos_options: its further options; add_web_app: the web
    /// application's routes, the simulator's by default.
    explicit Road(const std::string& pos_answer, const simulator::Options& more_pos_options = {},
                  const std::function<void(httplib::Server&)>& add_web_app = SimulatorWebApp)
        : web_app(add_web_app), pos([&](httplib::Server& s) {
              simulator::Options options = more_pos_options;
              options["pos-answer"] = pos_answer;
              simulator::AddPosService(s, options);
          }) {
        folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
        folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    }

    /// The settings file beside the program.
    QString settings_file() const { return folder.program_dir() + QStringLiteral("/Mconfig.ini"); }
    /// Whether the settings file could be written.
    bool WriteSettings(const QByteArray& text) const {
        QFile settings(settings_file());
        return settings.open(QIODevice::WriteOnly) && settings.write(text) == text.size();
    }

    QProcess* Start(const QStringList& arguments = {}) {
        program_ = folder.start(arguments);
        pid_ = program_->processId();
        return program_;
    }
    /// Starts the program and waits for its logo, which then has half a
    /// second to take its saved place; the logo's window, 0 when none showed.
    quint64 StartToLogo() {
        Start();
        const quint64 logo = ProgramFolder::WaitForWindow(kLogoTitle, 15000, pid_);
        if (logo != 0) test_support::PumpEventsFor(500);
        return logo;
    }

    QProcess* program() const { return program_; }
    /// The started program's process id, kept after it has ended.
    qint64 pid() const { return pid_; }
    quint64 browser() const { return BrowserWindowOf(pid_); }
    quint64 WaitForBrowser(int timeout_ms) const {
        return ProgramFolder::WaitForWindow(kBrowserTitle, timeout_ms, pid_);
    }
    /// Whether the browser window shows `what` within timeout_ms.
    bool Shows(Shown what, int timeout_ms) const {
        return PumpEventsUntil([&] { return ShownIn(browser()) == what; }, timeout_ms);
    }
    QByteArray log() const { return test_support::ReadFileBytes(folder.log_file()); }

    Served web_app;
    Served pos;
    ProgramFolder folder;

private:
    QProcess* program_ = nullptr;
    qint64 pid_ = 0;
};

// How the engine composites: on the test desktop, whose X server offers no
// direct rendering, in software, with nothing of the GL driver loaded; with
// QT_XCB_GL_INTEGRATION given, with the OpenGL it names.
struct Compositing {
    const char* name;
    const char* gl_integration;  // nullptr: unset
    bool gl_driver_loaded;
};

void PrintTo(const Compositing& c, std::ostream* os) { *os << c.name; }

class ProgramMainRoad : public ::testing::TestWithParam<Compositing> {};

TEST_P(ProgramMainRoad, LogoToLoadingPageToWebApplication) {
    // When the program last asked the web application server for its page.
    std::atomic<std::int64_t> page_asked_ms{0};
    const auto now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    Road road("empty", {}, [&](httplib::Server& s) {
        simulator::AddWebApp(s, {});
        s.set_logger([&](const httplib::Request& req, const httplib::Response&) {
            if (req.path == "/CL2.html") page_asked_ms = now_ms();
        });
    });
    const Served& pos = road.pos;
    if (GetParam().gl_integration)
        road.folder.set_env(QStringLiteral("QT_XCB_GL_INTEGRATION"),
                            QString::fromLatin1(GetParam().gl_integration));
    else
        road.folder.unset_env(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);
    const qint64 pid = road.pid();

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening == 1 ? "first opening" : "opened again");
        DoubleClick(logo);
        ASSERT_NE(road.WaitForBrowser(10000), 0u);
        EXPECT_TRUE(road.Shows(Shown::LoadingPage, 5000));
        EXPECT_EQ(GlDriverLoaded(pid), GetParam().gl_driver_loaded);

        // The POS service gives nothing usable yet: the loading page stays.
        test_support::PumpEventsFor(2500);
        EXPECT_EQ(ShownIn(road.browser()), Shown::LoadingPage);

        // It answers: the program asks for the web application in the same
        // tick, and the page shows. (The page asks for the identity at once;
        // its answer and first paint must not wait for the engine, which once
        // kept the page white for seconds.) The bound runs between two events
        // the program causes — its first request that gets an answer and its
        // request for the page — so neither the phase of the 2 s timer nor a
        // loaded machine's slow paint counts. (The count is read after the
        // switch: a request between the two only starts the clock later.)
        page_asked_ms = 0;
        SetPosMode(pos, "record");
        const int answered_before = PosRequestCount(pos);
        ASSERT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) > answered_before; }, 4000));
        const std::int64_t answered_ms = now_ms();
        ASSERT_TRUE(PumpEventsUntil([&] { return page_asked_ms != 0; }, 4000));
        EXPECT_LT(page_asked_ms - answered_ms, 2000);
        EXPECT_TRUE(road.Shows(Shown::WebApp, 10000))
            << "windows " << ProgramFolder::FindWindows(kBrowserTitle, pid).size() << ", pixel "
            << PixelOf(road.browser(), 20, 20).name().toStdString();

        if (opening == 1) {
            // The renderer is killed: the page comes again and asks the
            // bridge again (the timer has stopped, so only the page asks).
            const int asked = PosRequestCount(pos);
            ASSERT_GE(browser_testing::KillRenderers(pid), 1);
            EXPECT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) > asked; }, 8000));
            EXPECT_TRUE(road.Shows(Shown::WebApp, 4000));
        }

        // A double-click on the logo closes the browser window.
        SetPosMode(pos, "empty");
        DoubleClick(logo);
        EXPECT_TRUE(PumpEventsUntil(
            [&] { return ProgramFolder::FindWindows(kBrowserTitle, pid).empty(); }, 5000));
    }
}

INSTANTIATE_TEST_SUITE_P(Compositing, ProgramMainRoad,
                         ::testing::Values(Compositing{"software", nullptr, false},
                                           Compositing{"opengl", "xcb_glx", true}),
                         [](const ::testing::TestParamInfo<Compositing>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProgramRoad, PosServiceThatHoldsItsAnswerLeavesTheProgramFree) {
    Road road("empty");
    const Served& pos = road.pos;
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);

    // Accepts and never answers; answers a byte a second.
    for (const std::string mode : {"hang", "trickle"}) {
        SCOPED_TRACE(mode);
        SetPosMode(pos, mode);
        const int asked = PosRequestCount(pos);
        DoubleClick(logo);
        ASSERT_NE(road.WaitForBrowser(10000), 0u);
        ASSERT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) > asked; }, 4000));
        test_support::PumpEventsFor(300);

        // The query is out: the logo still answers at once.
        DoubleClick(logo);
        EXPECT_TRUE(PumpEventsUntil([&] { return road.browser() == 0; }, 1000));
        DoubleClick(logo);
        ASSERT_NE(road.WaitForBrowser(3000), 0u);
        EXPECT_TRUE(road.Shows(Shown::LoadingPage, 5000));

        // The service answers again: the web application follows by itself
        // (the next tick, then a page load, which takes seconds on a loaded
        // machine).
        SetPosMode(pos, "record");
        EXPECT_TRUE(road.Shows(Shown::WebApp, 12000));
        DoubleClick(logo);
        ASSERT_TRUE(PumpEventsUntil([&] { return road.browser() == 0; }, 3000));
    }
}

// Entries of the log (one may span several lines: the engine's report of
// its set-up does).
int LogEntryCount(const QByteArray& log) {
    static const QRegularExpression entry(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d"),
                                          QRegularExpression::MultilineOption);
    int count = 0;
    for (auto it = entry.globalMatch(QString::fromUtf8(log)); it.hasNext(); it.next()) ++count;
    return count;
}

// Renderers killed three times within a minute: the browser window falls
// back to its loading page, which asks for the identity again, and once
// renderers live the web application is back by itself, in the same process.
TEST(ProgramRoad, ThreeRendererEndsInAMinuteThenTheWebApplicationComesBackByItself) {
    Road road("record");
    const Served& pos = road.pos;
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);
    const qint64 pid = road.pid();
    DoubleClick(logo);
    ASSERT_TRUE(road.Shows(Shown::WebApp, 10000));

    for (int kill = 1; kill <= 2; ++kill) {
        SCOPED_TRACE(kill);
        // Loaded again, the page asks the bridge for the identity again.
        const int asked = PosRequestCount(pos);
        ASSERT_GE(browser_testing::KillRenderers(pid), 1);
        EXPECT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) > asked; }, 10000));
        EXPECT_TRUE(road.Shows(Shown::WebApp, 10000));
    }
    ASSERT_GE(browser_testing::KillRenderers(pid), 1);
    EXPECT_TRUE(road.Shows(Shown::LoadingPage, 10000));
    const int asked = PosRequestCount(pos);
    EXPECT_TRUE(road.Shows(Shown::WebApp, 15000));
    EXPECT_GT(PosRequestCount(pos), asked);
    EXPECT_FALSE(ProgramFolder::FindWindows(kLogoTitle, pid).empty());  // no restart
    const QByteArray log = road.log();
    EXPECT_FALSE(log.contains("restarts itself")) << log.constData();
}

// The helper process the engine forks every renderer from is killed, then
// the renderers: no renderer can start in that process again, so the program
// restarts itself, keeps its logo where it was, opens its browser window again
// and shows the web application — quietly and cheaply, leaving no zombie and
// no engine process of the old program behind.
TEST(ProgramRoad, EngineThatCanStartNoRendererRestartsTheProgramWithItsBrowserWindow) {
    Road road("record");
    ASSERT_TRUE(road.WriteSettings("[位置]\nx=300\ny=200\n"));
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);
    const qint64 pid = road.pid();
    // Dragged elsewhere by the clerk: the place to keep is this one, not the
    // saved one.
    platform::Rect logo_rect;
    ASSERT_TRUE(platform::GetWindowRect(logo, &logo_rect));
    const int grab_x = (logo_rect.left + logo_rect.right) / 2;
    const int grab_y = (logo_rect.top + logo_rect.bottom) / 2;
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(grab_x), QString::number(grab_y),
                QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                QString::number(grab_x + 60), QString::number(grab_y + 30),
                QStringLiteral("mousemove"), QString::number(grab_x + 120),
                QString::number(grab_y + 60), QStringLiteral("mouseup"), QStringLiteral("1")});
    const int dragged_left = logo_rect.left + 120;
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return platform::GetWindowRect(logo, &logo_rect) && logo_rect.left == dragged_left; },
        3000))
        << logo_rect.left;
    DoubleClick(logo);
    ASSERT_TRUE(road.Shows(Shown::WebApp, 10000));
    test_support::PumpEventsFor(1000);

    const browser_testing::RendererZygote zygote = browser_testing::FindRendererZygote(pid);
    ASSERT_NE(zygote.pid, 0);
    ASSERT_FALSE(zygote.renderers.empty());
    const std::vector<qint64> old_tree = browser_testing::ProcessTree(pid);
    const int log_lines_before = LogEntryCount(road.log());
    double cpu_before = 0;
    for (const qint64 p : old_tree) cpu_before += std::max(0.0, browser_testing::CpuSeconds(p));
    QElapsedTimer clock;
    clock.start();

    ::kill(static_cast<pid_t>(zygote.pid), SIGKILL);
    // Collected by the program at once: no zombie while it still runs.
    EXPECT_TRUE(
        PumpEventsUntil([&] { return browser_testing::ProcessState(zygote.pid) == 0; }, 3000))
        << browser_testing::ProcessState(zygote.pid);
    for (const qint64 renderer : zygote.renderers) ::kill(static_cast<pid_t>(renderer), SIGKILL);

    // The old program's CPU time is read while it lives, the new one's at
    // the end (a process's own times include everything it has used).
    std::map<qint64, double> cpu;
    qint64 fresh = 0;
    const auto sample = [&] {
        for (const qint64 p : old_tree)
            if (const double t = browser_testing::CpuSeconds(p);
                t >= 0 && browser_testing::ProcessState(p) != 'Z')
                cpu[p] = t;
        for (const platform::TopLevelWindow& w : platform::ListTopLevelWindows())
            if (w.visible && w.title == kLogoTitle && w.pid != static_cast<quint32>(pid) &&
                browser_testing::ProcessState(w.pid) != 0 &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(w.pid)).symLinkTarget() ==
                    road.folder.program_path())
                fresh = w.pid;
    };
    struct EndFresh {
        const qint64& pid;
        ~EndFresh() {
            if (pid <= 0) return;
            for (const qint64 p : browser_testing::ProcessTree(pid))
                ::kill(static_cast<pid_t>(p), SIGKILL);
        }
    } end_fresh{fresh};
    const bool shown = PumpEventsUntil(
        [&] {
            sample();
            return fresh != 0 && ShownIn(BrowserWindowOf(fresh)) == Shown::WebApp;
        },
        60000);
    ASSERT_TRUE(shown) << "a new program " << fresh;
    const int log_lines_shown = LogEntryCount(road.log());
    // The CPU time is taken over 20 s at least, the new program's start
    // included, so that it bounds a loop rather than a start's cost.
    PumpEventsUntil([&] { return clock.elapsed() >= 20000; }, 20000);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    EXPECT_FALSE(ProgramFolder::FindWindows(kLogoTitle, pid).size());

    const QByteArray log = road.log();
    const QByteArray since = log.mid(log.indexOf("the web engine's helper process"));
    EXPECT_LT(log_lines_shown - log_lines_before, 20) << since.constData();
    EXPECT_TRUE(since.contains("r27.windows: the web engine can start no page renderer"))
        << since.constData();
    EXPECT_TRUE(since.contains("restarts itself")) << since.constData();

    double cpu_used = -cpu_before;
    for (const auto& [p, t] : cpu) cpu_used += t;
    for (const qint64 p : browser_testing::ProcessTree(fresh))
        cpu_used += std::max(0.0, browser_testing::CpuSeconds(p));
    EXPECT_LT(cpu_used, elapsed / 3) << cpu_used << " s of CPU in " << elapsed << " s";

    // The logo where it was; nothing of the old program left, and no zombie
    // below the new one.
    platform::Rect fresh_rect;
    const quint64 fresh_logo = ProgramFolder::WaitForWindow(kLogoTitle, 0, fresh);
    ASSERT_TRUE(platform::GetWindowRect(fresh_logo, &fresh_rect));
    EXPECT_EQ(fresh_rect.left, logo_rect.left)
        << test_support::ReadFileBytes(road.settings_file()).constData();
    EXPECT_EQ(fresh_rect.top, logo_rect.top);
    for (const qint64 p : old_tree)
        EXPECT_TRUE(PumpEventsUntil([&] { return browser_testing::ProcessState(p) == 0; }, 5000))
            << p << " " << browser_testing::ProcessState(p);
    for (const qint64 p : browser_testing::ProcessTree(fresh))
        EXPECT_NE(browser_testing::ProcessState(p), 'Z') << p;
}

// Started by its own restart after an engine failure (and so with its
// browser window open), the program does not restart again within 10
// minutes: the browser window stays, asking for the identity, and the log
// says why, once.
TEST(ProgramRoad, EngineFailureSoonAfterAnEngineRestartKeepsTheLoadingPageAndItsPoll) {
    Road road("record");
    const Served& pos = road.pos;
    QProcess* const program =
        road.Start({QStringLiteral("--engine-restart"), QStringLiteral("--open-browser")});
    const qint64 pid = road.pid();
    ASSERT_TRUE(road.Shows(Shown::WebApp, 20000));
    test_support::PumpEventsFor(1000);

    const browser_testing::RendererZygote zygote = browser_testing::FindRendererZygote(pid);
    ASSERT_NE(zygote.pid, 0);
    ::kill(static_cast<pid_t>(zygote.pid), SIGKILL);
    test_support::PumpEventsFor(500);
    for (const qint64 renderer : zygote.renderers) ::kill(static_cast<pid_t>(renderer), SIGKILL);
    ASSERT_TRUE(PumpEventsUntil([&] { return road.log().contains("does not again now"); }, 10000))
        << road.log().constData();

    // The poll runs (the web application it opens cannot get a renderer),
    // and the program stays, quietly.
    const int asked = PosRequestCount(pos);
    EXPECT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) > asked + 1; }, 10000));
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_NE(road.browser(), 0u);
    EXPECT_FALSE(road.log().contains("restarts itself")) << road.log().constData();
    EXPECT_EQ(road.log().count("does not again now"), 1);
}

// The session ends (SIGTERM) while the POS service holds the browser window's
// identity query: the exchange is abandoned, so the program ends at once with
// its position saved, and its single-instance lock is free for the next start,
// instead of living on without windows until the HTTP limits end the query.
TEST(ProgramRoad, SessionEndWhileThePosServiceHoldsItsAnswerEndsAtOnce) {
    Road road("hang");
    const Served& pos = road.pos;
    // A held request keeps the simulator's server from stopping: released at
    // the end, whatever failed before.
    struct Release {
        const Served& pos;
        ~Release() {
            httplib::Client("127.0.0.1", pos.port())
                .Post("/simulator/pos/answer", "mode=empty", "application/x-www-form-urlencoded");
        }
    } release{pos};
    ASSERT_TRUE(road.WriteSettings("[位置]\nx=+300\ny=200\n"));
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);
    QProcess* const program = road.program();
    const qint64 pid = road.pid();
    DoubleClick(logo);
    ASSERT_NE(road.WaitForBrowser(10000), 0u);
    ASSERT_TRUE(PumpEventsUntil([&] { return PosRequestCount(pos) >= 1; }, 4000));
    test_support::PumpEventsFor(300);

    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // Held, the query would last until the 15 s receive limit.
    ASSERT_TRUE(program->waitForFinished(30000));
    EXPECT_LT(ending.elapsed(), 2000);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    // Read with C's number rules, written back as plain decimals.
    EXPECT_EQ(test_support::ReadFileBytes(road.settings_file()), "[位置]\nx=300\ny=200\n");
    const QByteArray log = road.log();
    const QByteArray abandoned = "r27.net: POST " + pos.base().toUtf8() +
                                 "/pda/systemadmin/querysvrversion: failed in receive: abandoned";
    EXPECT_TRUE(log.contains(abandoned)) << log.toStdString();
}

// What support reads after a clerk's call: the start, the manifest exchange
// that failed and why, the decision, the identity query's outcome; never the
// identity itself, though the page got it.
TEST(ProgramRoad, LogTellsWhatHappenedAndNothingOfTheIdentity) {
    const std::string shop = "LOGMARK便利店";
    const std::string code = "73519246";
    Road road("record", {{"pos-store-name", shop}, {"pos-store-code", code}});
    const QString update_server =
        QStringLiteral("http://127.0.0.1:%1").arg(test_support::RefusedPort());
    road.folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), update_server);
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);
    DoubleClick(logo);
    ASSERT_NE(road.WaitForBrowser(10000), 0u);
    // The web application shows once the identity came; it asks for it again
    // at once (action 1), so the identity has gone to the page.
    ASSERT_TRUE(road.Shows(Shown::WebApp, 10000));
    test_support::PumpEventsFor(1000);

    const QByteArray log = road.log();
    const QByteArray update = update_server.toUtf8();
    std::vector<QByteArray> expected = {
        "r27.app: start: version \"1.0\" program \"" + road.folder.program_path().toUtf8() + '"',
        "update server \"" + update + '"',
        "r27.net: GET " + update + "/CL/CLconfig.txt: failed in connect: ",
        "r27.app: update manifest: version \"\"",
        "-> main window",
        "r27.net: POST " + road.pos.base().toUtf8() +
            "/pda/systemadmin/querysvrversion: status 200",
        "r27.pos: identity query: record",
    };
    // The program chooses how pages are composited unless the environment
    // names the OpenGL integration (the instrumented runs name none).
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        expected.push_back("r27.framework: the X display offers no direct rendering");
    for (const QByteArray& line : expected)
        EXPECT_TRUE(log.contains(line)) << line.constData() << "\nnot in\n" << log.constData();
    EXPECT_FALSE(log.contains("LOGMARK")) << log.constData();
    EXPECT_FALSE(log.contains(code.c_str())) << log.constData();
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
    Road road("record", {}, [&](httplib::Server& s) {
        s.Get("/CL2.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<!doctype html><body><script>"
                                        "const post = () => window.chrome.webview.postMessage("
                                        "{action: '2', params: [") +
                                kReport +
                                "]});"
                                "post(); addEventListener('resize', post); setInterval(post, 250);"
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
                                "setInterval(report, 250);"
                                "</script></body>",
                            "text/html");
        });
        s.Get("/report", [&](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard lock(mutex);
            payment_view = req.get_param_value("view");
            res.set_content("", "text/plain");
        });
    });
    const quint64 logo = road.StartToLogo();
    ASSERT_NE(logo, 0u);
    const qint64 pid = road.pid();
    platform::Rect logo_rect;
    ASSERT_TRUE(platform::GetWindowRect(logo, &logo_rect));
    EXPECT_EQ(logo_rect.right - logo_rect.left, 96) << "the scale factor is not 2";
    DoubleClick(logo);

    // The browser window's title is the page's report, once it has loaded
    // and taken its zoom (which makes it report again).
    quint64 browser = 0;
    PageView view;
    QSize client;
    const QRegularExpression report(QStringLiteral("^\\d+x\\d+@[0-9.]+$"));
    EXPECT_TRUE(PumpEventsUntil(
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
    // A new renderer may lay the page out once at 1.0 before the zoom
    // reaches it, and a zoom that arrives later fires no resize event: the
    // pages report their view every 250 ms as well.
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            payment = ProgramFolder::WaitForWindow(payment_title, 0, pid);
            const std::lock_guard lock(mutex);
            paid = ParseView(QString::fromStdString(payment_view));
            return payment != 0 && paid.ratio == 2.0;
        },
        10000))
        << payment_view;
    // 30 pixels of the control are above the client area.
    const QSize pay_client = ClientSize(payment);
    EXPECT_TRUE(PumpEventsUntil(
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
