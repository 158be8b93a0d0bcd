// The page bridge against a bare Qt WebEngine program (bare_engine), both
// showing the simulator's web application from one server, run in turns in
// one run on a test desktop:
//
//   bridge_roundtrip_ms       the real program: the page posts action "1"
//                             until its onNativeResult is called (the POS
//                             service answering), as the page measures it;
//                             mean of the middle half of all trips of all
//                             turns
//   bridge_roundtrip_bare_ms  the same page in the bare program, answered by
//                             its own QWebChannel host at once
//   bridge_vs_bare_engine     the first divided by the second
//   footprint_mb              physical memory of the program's process tree
//                             with the web application shown, each page
//                             counted once; median of the turns
//   footprint_bare_mb         the same for the bare program
//   footprint_vs_bare_engine  the first divided by the second
//
//   bench_bridge [TURNS [TRIPS]]    defaults 4 turns of 40 trips each

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "platform/desktop.h"
#include "program_folder.h"
#include "simulator.h"
#include "wait.h"

using browser_testing::Median;
using browser_testing::Served;
using test_support::ProgramFolder;
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;
using test_support::RunCommand;

namespace {

// The mean of the middle half: as robust as the median against outliers, but
// finer than the page's clock, which counts in steps of 0.1 ms.
double MiddleMean(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t from = values.size() / 4;
    const size_t to = values.size() - values.size() / 4;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += values[i];
    return sum / static_cast<double>(to - from);
}

// Runs after the page's own script: once the page has its first answer, it
// asks TRIPS more times, one at a time and 20 ms apart, timing each from the
// post to the call of onNativeResult, and posts the times to /bench/trips.
std::string TrialScript(int trips) {
    return R"JS(<script>
(() => {
  const trips = )JS" +
           std::to_string(trips) + R"JS(, times = [];
  const answer = window.onNativeResult;
  let start = 0, answered = null;
  window.onNativeResult = (text) => {
    const ms = performance.now() - start;
    answer(text);
    if (answered) { const done = answered; answered = null; done(ms); }
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  (async () => {
    while (window.receivedResults.length < 1) await sleep(10);
    await sleep(500);
    for (let i = 0; i < trips; ++i) {
      await sleep(20);
      const ms = await new Promise((resolve) => {
        answered = resolve;
        start = performance.now();
        window.chrome.webview.postMessage({action: '1'});
      });
      times.push(ms);
    }
    fetch('/bench/trips', {method: 'POST', body: JSON.stringify(times)});
  })();
})();
</script>
)JS";
}

struct Trips {
    std::mutex mutex;
    std::string posted;  // the JSON array of the latest turn, empty before
};

struct Turn {
    std::vector<double> trips;
    double footprint_mb = -1;
};

// Waits for the trips of the page in the process tree of pid, then lets the
// engine settle and counts the tree's memory.
Turn Measure(Trips& trips, qint64 pid, int timeout_ms) {
    Turn turn;
    const bool done = PumpEventsUntil(
        [&] {
            std::lock_guard lock(trips.mutex);
            return !trips.posted.empty();
        },
        timeout_ms);
    if (!done) return turn;
    std::string posted;
    {
        std::lock_guard lock(trips.mutex);
        posted.swap(trips.posted);
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(posted)).array())
        turn.trips.push_back(v.toDouble());
    PumpEventsFor(1500);
    turn.footprint_mb = browser_testing::ProcessTreeUniqueMb(pid);
    return turn;
}

quint64 WindowOf(qint64 pid, const QString& title) {
    for (const platform::TopLevelWindow& w : platform::ListTopLevelWindows())
        if (w.pid == pid && w.visible && w.title == title) return w.window;
    return 0;
}

void Stop(QProcess& process) {
    process.kill();
    process.waitForFinished(10000);
}

Turn RunProgram(const Served& web_app, const Served& pos, Trips& trips) {
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    QProcess* program = folder.start();
    const qint64 pid = program->processId();
    quint64 logo = 0;
    if (!PumpEventsUntil([&] { return (logo = WindowOf(pid, QStringLiteral("我的主窗口"))) != 0; },
                         15000)) {
        std::fprintf(stderr, "the program showed no logo\n");
        return {};
    }
    PumpEventsFor(1000);  // the logo takes its place, the balloon shows
    platform::Rect r;
    platform::GetWindowRect(logo, &r);
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number((r.left + r.right) / 2),
                QString::number((r.top + r.bottom) / 2), QStringLiteral("click"),
                QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                QStringLiteral("60"), QStringLiteral("1")});
    Turn turn = Measure(trips, pid, 60000);
    if (turn.trips.empty()) std::fprintf(stderr, "the program's page reported no trips\n");
    Stop(*program);
    return turn;
}

Turn RunBare(const Served& web_app, Trips& trips) {
    QTemporaryDir home;
    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    bare.setProcessEnvironment(env);
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.start(QStringLiteral(R27_BARE_ENGINE_PATH),
               {web_app.base() + QStringLiteral("/CL2.html")});
    if (!bare.waitForStarted(10000)) {
        std::fprintf(stderr, "the bare program did not start\n");
        return {};
    }
    Turn turn = Measure(trips, bare.processId(), 60000);
    if (turn.trips.empty()) std::fprintf(stderr, "the bare program's page reported no trips\n");
    Stop(bare);
    return turn;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int trip_count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;

    Trips trips;
    const std::string page = [&] {
        std::string text = simulator::WebAppPage();
        text.insert(text.rfind("</body>"), TrialScript(trip_count));
        return text;
    }();
    Served web_app([&](httplib::Server& s) {
        s.Get("/CL2.html", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        s.Post("/bench/trips", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(trips.mutex);
            trips.posted = req.body;
            res.status = 204;
        });
    });
    Served pos([](httplib::Server& s) {
        // Connections kept open as the simulator's service keeps them.
        s.set_keep_alive_max_count(CPPHTTPLIB_KEEPALIVE_MAX_COUNT);
        s.set_keep_alive_timeout(CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND);
        s.set_read_timeout(CPPHTTPLIB_READ_TIMEOUT_SECOND, 0);
        simulator::AddPosService(s, {{"pos-answer", "record"}});
    });

    std::vector<double> program_trips, bare_trips, program_mb, bare_mb;
    const auto take = [](const Turn& turn, std::vector<double>& all, std::vector<double>& mb) {
        all.insert(all.end(), turn.trips.begin(), turn.trips.end());
        if (turn.footprint_mb > 0) mb.push_back(turn.footprint_mb);
    };
    for (int turn = 0; turn < turns; ++turn) {
        // In turns, each going first every other time, so that a change in
        // the machine's load falls on both alike.
        if (turn % 2 == 0) take(RunBare(web_app, trips), bare_trips, bare_mb);
        take(RunProgram(web_app, pos, trips), program_trips, program_mb);
        if (turn % 2 == 1) take(RunBare(web_app, trips), bare_trips, bare_mb);
    }

    const double trip_ms = MiddleMean(program_trips);
    const double bare_ms = MiddleMean(bare_trips);
    const double footprint = Median(program_mb);
    const double footprint_bare = Median(bare_mb);
    std::printf("bridge_roundtrip_ms: %.3f ms\n", trip_ms);
    std::printf("bridge_roundtrip_bare_ms: %.3f ms\n", bare_ms);
    if (bare_ms > 0) std::printf("bridge_vs_bare_engine: %.2f x\n", trip_ms / bare_ms);
    std::printf("footprint_mb: %.1f MB\n", footprint);
    std::printf("footprint_bare_mb: %.1f MB\n", footprint_bare);
    if (footprint_bare > 0)
        std::printf("footprint_vs_bare_engine: %.3f x\n", footprint / footprint_bare);
    return trip_ms > 0 && bare_ms > 0 && footprint > 0 && footprint_bare > 0 ? 0 : 1;
}
