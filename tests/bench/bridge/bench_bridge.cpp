// The page bridge against two plain Qt WebEngine programs, all showing the
// simulator's web application from one server, run in turns in one run on a
// test desktop: bare_engine answers action "1" with a fixed record at once;
// same_work_engine does the program's work for it (the same POS request
// through a kept libcurl handle, QJsonDocument, the window titles, the
// operation log, the record) and sets the title for action "2". The page asks
// one message at a time, with pauses drawn at random between 10 and 30 ms
// (a fixed pause would line every request up with the POS server's poll).
// Trip figures are the mean of the middle half of all trips of all turns:
//
//   bridge_roundtrip_ms        the real program: action "1" until the page's
//                              onNativeResult is called, the POS service
//                              answering its record
//   bridge_roundtrip_bare_ms   the same page in the bare program
//   bridge_vs_bare_engine      the first divided by the second
//   bridge_roundtrip_same_work_ms, bridge_vs_same_work
//                              the same-work peer, and the program against it
//   bridge_empty_ms, bridge_empty_same_work_ms, bridge_empty_vs_same_work
//                              the same with the POS service answering an
//                              empty body (as it does while it starts)
//   title_action_us, title_action_same_work_us, title_action_vs_same_work
//                              the title action "2" per message: 20 of them
//                              posted at once before an action "1", less an
//                              action "1" trip, divided by 20
//   bridge_cpu_ms, bridge_cpu_same_work_ms, bridge_cpu_vs_same_work
//                              CPU time of the main process (all its
//                              threads) per action-1 trip with the record
//   footprint_mb, footprint_bare_mb, footprint_vs_bare_engine
//                              physical memory of the process tree with the
//                              web application shown after the trips, each
//                              page counted once; median of the turns; the
//                              bare program's own figure falls on one of two
//                              levels, so the ratio is also given against
//                              the lower one of this run (_low)
//   painted_cold_ms, painted_cold_bare_ms, painted_cold_vs_bare_engine,
//   painted_warm_ms, painted_warm_bare_ms, painted_warm_vs_bare_engine
//                              from the process start until the browser
//                              window's first page (the loading page) is on
//                              the screen, as a grab of the screen shows it;
//                              cold with a fresh profile and caches, warm
//                              with those the cold start left; median of
//                              the rounds. The bare program opens its window
//                              as it starts. The program opens its browser
//                              window on a double-click on its logo, so its
//                              figure is the sum of its own two parts,
//                              printed too: from its process start until
//                              the logo is on the screen
//                              (painted_*_to_logo_ms), and from the
//                              double-click until the page is on the screen
//                              (painted_*_click_to_page_ms). The second the
//                              bench waits between the two before it clicks
//                              (the user's time) is left out. The
//                              double-click's clock starts just before the
//                              xdotool that sends the second click starts,
//                              a few ms before the press the toolkit takes
//                              for the double-click: those ms count against
//                              the program.
//   painted_open_cold_ms, painted_open_warm_ms
//                              the program started with --open-browser (as
//                              its restart after an engine failure starts
//                              it), which opens the browser window with the
//                              logo: one span from the process start until
//                              the page is on the screen
//
//   bench_bridge [TURNS [TRIPS]]    defaults 4 turns of 40 trips each

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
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

constexpr int kTitlesPerTrip = 20;

// Runs after the page's own script: once the page has its first answer, it
// asks TRIPS times with the POS service answering its record, TRIPS times
// with it answering empty, and TRIPS times 20 title messages followed by an
// action "1"; each trip timed from the first post to the call of
// onNativeResult, with a pause drawn at random before it. The CPU marks frame
// the record trips; the times go to /bench/trips.
std::string TrialScript(int trips) {
    return R"JS(<script>
(() => {
  const trips = )JS" +
           std::to_string(trips) + ", titles = " + std::to_string(kTitlesPerTrip) + R"JS(;
  const answer = window.onNativeResult;
  let start = 0, answered = null;
  window.onNativeResult = (text) => {
    const ms = performance.now() - start;
    answer(text);
    if (answered) { const done = answered; answered = null; done(ms); }
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const pause = () => sleep(10 + Math.random() * 20);
  const send = (path) => fetch(path, {method: 'POST'});
  const trip = (messages) => new Promise((resolve) => {
    answered = resolve;
    start = performance.now();
    for (const m of messages) window.chrome.webview.postMessage(m);
  });
  const series = async (messages) => {
    const times = [];
    for (let i = 0; i < trips; ++i) {
      await pause();
      times.push(await trip(messages(i)));
    }
    return times;
  };
  (async () => {
    while (window.receivedResults.length < 1) await sleep(10);
    await sleep(500);
    await send('/bench/cpu-start');
    await sleep(100);
    const record = await series(() => [{action: '1'}]);
    await send('/bench/cpu-end');
    await send('/bench/pos-empty');
    const empty = await series(() => [{action: '1'}]);
    await send('/bench/pos-record');
    const title = await series((i) => {
      const m = [];
      for (let k = 0; k < titles; ++k) m.push({action: '2', params: ['体彩兑奖R27 ' + i + '.' + k]});
      m.push({action: '1'});
      return m;
    });
    fetch('/bench/trips', {method: 'POST', body: JSON.stringify({record, empty, title})});
  })();
})();
</script>
)JS";
}

// CPU time of a whole process, its ended threads included, in ms.
double ProcessCpuMs(qint64 pid) {
    clockid_t clock;
    timespec t{};
    if (pid <= 0 || clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
        return -1;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What the page reports, and what the bench's handlers take for it.
struct Trips {
    std::mutex mutex;
    std::string posted;          // the JSON object of the latest turn, empty before
    std::atomic<qint64> pid{0};  // the process under measure
    double cpu_start_ms = -1, cpu_end_ms = -1;
    std::map<std::string, std::string> pos_requests;  // last POS request by peer
    std::string peer;                                 // the peer running now
};

struct Turn {
    std::vector<double> record, empty, title;
    double cpu_ms = -1;  // per record trip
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
    double cpu = -1;
    {
        std::lock_guard lock(trips.mutex);
        posted.swap(trips.posted);
        if (trips.cpu_start_ms >= 0 && trips.cpu_end_ms >= 0)
            cpu = trips.cpu_end_ms - trips.cpu_start_ms;
        trips.cpu_start_ms = trips.cpu_end_ms = -1;
    }
    const QJsonObject all = QJsonDocument::fromJson(QByteArray::fromStdString(posted)).object();
    const auto take = [&](const char* name, std::vector<double>& into) {
        for (const QJsonValue& v : all.value(QLatin1String(name)).toArray())
            into.push_back(v.toDouble());
    };
    take("record", turn.record);
    take("empty", turn.empty);
    take("title", turn.title);
    if (cpu >= 0 && !turn.record.empty())
        turn.cpu_ms = cpu / static_cast<double>(turn.record.size());
    PumpEventsFor(1500);
    turn.footprint_mb = bench_support::ProcessTreeUniqueMb(pid);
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

// A double-click in the middle of the window: two clicks 60 ms apart, each
// sent by an xdotool of its own with no pause after it (xdotool sleeps after
// its last click for as long as its delay between clicks). clock, when given,
// is started just before the second xdotool starts, which is a few ms before
// the second press: the moment the toolkit reports the double-click.
void DoubleClick(quint64 window, QElapsedTimer* clock = nullptr) {
    platform::Rect r;
    platform::GetWindowRect(window, &r);
    const QStringList click{QStringLiteral("click"), QStringLiteral("--delay"), QStringLiteral("0"),
                            QStringLiteral("1")};
    RunCommand(QStringLiteral("xdotool"),
               QStringList{QStringLiteral("mousemove"), QString::number((r.left + r.right) / 2),
                           QString::number((r.top + r.bottom) / 2)} +
                   click);
    QThread::msleep(60);
    if (clock) clock->start();
    RunCommand(QStringLiteral("xdotool"), click);
}

// Starts the program and waits for its logo; to_logo_ms, when given, gets
// the time from the process start until the logo is on the screen.
QProcess* StartProgram(ProgramFolder& folder, const Served& web_app, const Served& pos,
                       quint64* logo, double* to_logo_ms = nullptr) {
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    QElapsedTimer clock;
    clock.start();
    QProcess* program = folder.start();
    const qint64 pid = program->processId();
    if (!PumpEventsUntil([&] { return (*logo = WindowOf(pid, QStringLiteral("我的主窗口"))) != 0; },
                         15000)) {
        std::fprintf(stderr, "the program showed no logo\n");
        return nullptr;
    }
    if (to_logo_ms) *to_logo_ms = clock.nsecsElapsed() / 1e6;
    PumpEventsFor(1000);  // the logo takes its place, the balloon shows
    return program;
}

Turn RunProgram(const Served& web_app, const Served& pos, Trips& trips) {
    ProgramFolder folder;
    quint64 logo = 0;
    QProcess* program = StartProgram(folder, web_app, pos, &logo);
    if (!program) return {};
    trips.pid = program->processId();
    DoubleClick(logo);
    Turn turn = Measure(trips, program->processId(), 60000);
    if (turn.record.empty()) std::fprintf(stderr, "the program's page reported no trips\n");
    trips.pid = 0;
    Stop(*program);
    return turn;
}

// The environment of a peer: a home of its own (the engine's profile in it).
QProcessEnvironment PeerEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    return env;
}

Turn RunPeer(const QString& path, const QStringList& arguments, Trips& trips) {
    QTemporaryDir home;
    QProcess peer;
    peer.setProcessEnvironment(PeerEnvironment(home));
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(path, arguments);
    if (!peer.waitForStarted(10000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(path));
        return {};
    }
    trips.pid = peer.processId();
    Turn turn = Measure(trips, peer.processId(), 60000);
    if (turn.record.empty())
        std::fprintf(stderr, "%s: the page reported no trips\n", qPrintable(path));
    trips.pid = 0;
    Stop(peer);
    return turn;
}

// The clock's time once the window of pid with the title shows the loading
// page; -1 when it does not within 15 s. The window is looked up afresh each
// time: the program's native window is made anew once it hosts the engine's
// view.
double UntilLoadingPage(qint64 pid, const QString& title, const QElapsedTimer& clock) {
    const bool painted = PumpEventsUntil(
        [&] {
            return browser_testing::ShownIn(WindowOf(pid, title)) ==
                   browser_testing::Shown::LoadingPage;
        },
        15000);
    return painted ? clock.nsecsElapsed() / 1e6 : -1;
}

// The program's own time to its first page, in two parts: from its process
// start until the logo is on the screen, and from the double-click on the
// logo until the browser window shows the loading page. The second between
// them, while the bench waits before it clicks (the user's time), is in
// neither. The program's profile is the folder's.
struct Painted {
    double to_logo_ms = -1;
    double click_to_page_ms = -1;
    double total_ms() const {
        return to_logo_ms > 0 && click_to_page_ms > 0 ? to_logo_ms + click_to_page_ms : -1;
    }
};

Painted PaintedInProgram(ProgramFolder& folder, const Served& web_app, const Served& pos) {
    Painted painted;
    quint64 logo = 0;
    QProcess* program = StartProgram(folder, web_app, pos, &logo, &painted.to_logo_ms);
    if (!program) return {};
    const qint64 pid = program->processId();
    QElapsedTimer clock;
    DoubleClick(logo, &clock);
    painted.click_to_page_ms = UntilLoadingPage(pid, QStringLiteral("体彩兑奖R27"), clock);
    Stop(*program);
    return painted;
}

// From the process start of the program with --open-browser until its
// browser window shows the loading page.
double PaintedOpenBrowser(ProgramFolder& folder, const Served& web_app, const Served& pos) {
    folder.set_env(QStringLiteral("R27_WEBAPP_SERVER"), web_app.base());
    folder.set_env(QStringLiteral("R27_POS_SERVICE"), pos.base());
    QElapsedTimer clock;
    clock.start();
    QProcess* program = folder.start({QStringLiteral("--open-browser")});
    const double ms = UntilLoadingPage(program->processId(), QStringLiteral("体彩兑奖R27"), clock);
    Stop(*program);
    return ms;
}

// From the bare program's process start until its window shows the page.
double PaintedInBare(const QTemporaryDir& home, const QString& page) {
    QProcess bare;
    bare.setProcessEnvironment(PeerEnvironment(home));
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    bare.start(QStringLiteral(R27_BARE_ENGINE_PATH), {QUrl::fromLocalFile(page).toString()});
    if (!bare.waitForStarted(10000)) return -1;
    const qint64 pid = bare.processId();
    const double ms = UntilLoadingPage(pid, QStringLiteral("bare engine"), clock);
    Stop(bare);
    return ms;
}

void SetPosMode(int port, const char* mode) {
    httplib::Client client("127.0.0.1", port);
    client.Post("/simulator/pos/answer", std::string("mode=") + mode,
                "application/x-www-form-urlencoded");
}

// A request as the POS service saw it: request line, every header line (in
// the server's order of names) and the body; the connection's own addresses
// left out.
std::string RequestText(const httplib::Request& req) {
    std::string text = req.method + " " + req.target + " " + req.version + "\n";
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        text += name + ": " + value + "\n";
    }
    return text + "\n" + req.body;
}

void Print(const char* name, double value, const char* unit, const char* format = "%.3f") {
    std::printf("%s: ", name);
    std::printf(format, value);
    std::printf(" %s\n", unit);
}

void PrintRatio(const char* name, double a, double b, const char* format = "%.2f") {
    if (a > 0 && b > 0) Print(name, a / b, "x", format);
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
    Served pos([&](httplib::Server& s) {
        // Connections kept open as the simulator's service keeps them.
        s.set_keep_alive_max_count(CPPHTTPLIB_KEEPALIVE_MAX_COUNT);
        s.set_keep_alive_timeout(CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND);
        s.set_read_timeout(CPPHTTPLIB_READ_TIMEOUT_SECOND, 0);
        s.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
            if (req.path == "/pda/systemadmin/querysvrversion") {
                std::lock_guard lock(trips.mutex);
                trips.pos_requests[trips.peer] = RequestText(req);
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        simulator::AddPosService(s, {{"pos-answer", "record"}});
    });
    Served web_app([&](httplib::Server& s) {
        s.Get("/CL2.html", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        s.Post("/bench/trips", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(trips.mutex);
            if (!req.body.empty()) trips.posted = req.body;
            res.status = 204;
        });
        const auto cpu_mark = [&](double Trips::*mark) {
            return [&trips, mark](const httplib::Request&, httplib::Response& res) {
                const double cpu = ProcessCpuMs(trips.pid);
                std::lock_guard lock(trips.mutex);
                trips.*mark = cpu;
                res.status = 204;
            };
        };
        s.Post("/bench/cpu-start", cpu_mark(&Trips::cpu_start_ms));
        s.Post("/bench/cpu-end", cpu_mark(&Trips::cpu_end_ms));
        s.Post("/bench/pos-empty", [&](const httplib::Request&, httplib::Response& res) {
            SetPosMode(pos.port(), "empty");
            res.status = 204;
        });
        s.Post("/bench/pos-record", [&](const httplib::Request&, httplib::Response& res) {
            SetPosMode(pos.port(), "record");
            res.status = 204;
        });
    });

    const QString app_page = web_app.base() + QStringLiteral("/CL2.html");
    struct Side {
        std::vector<double> record, empty, title, cpu, mb;
    } program, bare, same;
    const auto take = [](const Turn& turn, Side& side) {
        side.record.insert(side.record.end(), turn.record.begin(), turn.record.end());
        side.empty.insert(side.empty.end(), turn.empty.begin(), turn.empty.end());
        side.title.insert(side.title.end(), turn.title.begin(), turn.title.end());
        if (turn.cpu_ms > 0) side.cpu.push_back(turn.cpu_ms);
        if (turn.footprint_mb > 0) side.mb.push_back(turn.footprint_mb);
    };
    const auto set_peer = [&](const char* name) {
        std::lock_guard lock(trips.mutex);
        trips.peer = name;
    };
    for (int turn = 0; turn < turns; ++turn) {
        // In turns, the order rotating, so that a change in the machine's load
        // falls on all alike.
        for (int k = 0; k < 3; ++k) {
            switch ((turn + k) % 3) {
            case 0:
                set_peer("program");
                take(RunProgram(web_app, pos, trips), program);
                break;
            case 1:
                set_peer("bare");
                take(RunPeer(QStringLiteral(R27_BARE_ENGINE_PATH), {app_page}, trips), bare);
                break;
            default:
                set_peer("same work");
                take(RunPeer(QStringLiteral(R27_SAME_WORK_ENGINE_PATH), {pos.base(), app_page},
                             trips),
                     same);
                break;
            }
        }
    }

    // The first page, cold and warm, in turns.
    struct PaintedSide {
        std::vector<double> total, to_logo, click_to_page;
        void add(const Painted& p) {
            if (p.total_ms() <= 0) return;
            total.push_back(p.total_ms());
            to_logo.push_back(p.to_logo_ms);
            click_to_page.push_back(p.click_to_page_ms);
        }
    } cold, warm;
    std::vector<double> cold_bare, warm_bare, open_cold, open_warm;
    QString loading_page;
    for (int round = 0; round < std::max(3, turns); ++round) {
        const auto add = [](std::vector<double>& to, double ms) {
            if (ms > 0) to.push_back(ms);
        };
        const auto run_program = [&] {
            ProgramFolder folder;
            cold.add(PaintedInProgram(folder, web_app, pos));
            warm.add(PaintedInProgram(folder, web_app, pos));
            ProgramFolder opening;
            add(open_cold, PaintedOpenBrowser(opening, web_app, pos));
            add(open_warm, PaintedOpenBrowser(opening, web_app, pos));
            if (loading_page.isEmpty()) {
                // The page the program wrote beside itself, for the bare program.
                loading_page = home.filePath(QStringLiteral("loading.html"));
                QFile::copy(folder.program_dir() + QStringLiteral("/离线.html"), loading_page);
            }
        };
        const auto run_bare = [&] {
            if (loading_page.isEmpty()) return;
            QTemporaryDir bare_home;
            add(cold_bare, PaintedInBare(bare_home, loading_page));
            add(warm_bare, PaintedInBare(bare_home, loading_page));
        };
        if (round % 2 == 0) {
            run_program();
            run_bare();
        } else {
            run_bare();
            run_program();
        }
    }

    const double trip_ms = MiddleMean(program.record);
    const double bare_ms = MiddleMean(bare.record);
    const double same_ms = MiddleMean(same.record);
    const double empty_ms = MiddleMean(program.empty);
    const double empty_same_ms = MiddleMean(same.empty);
    const auto per_title = [](const Side& side) {
        return (MiddleMean(side.title) - MiddleMean(side.record)) * 1000.0 / kTitlesPerTrip;
    };
    const double title_us = per_title(program);
    const double title_same_us = per_title(same);
    const double cpu_ms = Median(program.cpu);
    const double cpu_same_ms = Median(same.cpu);
    const double footprint = Median(program.mb);
    const double footprint_bare = Median(bare.mb);
    const double footprint_bare_low =
        bare.mb.empty() ? 0 : *std::min_element(bare.mb.begin(), bare.mb.end());

    Print("bridge_roundtrip_ms", trip_ms, "ms");
    Print("bridge_roundtrip_bare_ms", bare_ms, "ms");
    PrintRatio("bridge_vs_bare_engine", trip_ms, bare_ms);
    Print("bridge_roundtrip_same_work_ms", same_ms, "ms");
    PrintRatio("bridge_vs_same_work", trip_ms, same_ms, "%.3f");
    Print("bridge_empty_ms", empty_ms, "ms");
    Print("bridge_empty_same_work_ms", empty_same_ms, "ms");
    PrintRatio("bridge_empty_vs_same_work", empty_ms, empty_same_ms, "%.3f");
    Print("title_action_us", title_us, "us", "%.1f");
    Print("title_action_same_work_us", title_same_us, "us", "%.1f");
    PrintRatio("title_action_vs_same_work", title_us, title_same_us, "%.3f");
    Print("bridge_cpu_ms", cpu_ms, "ms");
    Print("bridge_cpu_same_work_ms", cpu_same_ms, "ms");
    PrintRatio("bridge_cpu_vs_same_work", cpu_ms, cpu_same_ms, "%.3f");
    Print("footprint_mb", footprint, "MB", "%.1f");
    Print("footprint_bare_mb", footprint_bare, "MB", "%.1f");
    PrintRatio("footprint_vs_bare_engine", footprint, footprint_bare, "%.3f");
    Print("footprint_same_work_mb", Median(same.mb), "MB", "%.1f");
    Print("footprint_bare_low_mb", footprint_bare_low, "MB", "%.1f");
    PrintRatio("footprint_vs_bare_engine_low", footprint, footprint_bare_low, "%.3f");
    Print("painted_cold_ms", Median(cold.total), "ms", "%.1f");
    Print("painted_cold_to_logo_ms", Median(cold.to_logo), "ms", "%.1f");
    Print("painted_cold_click_to_page_ms", Median(cold.click_to_page), "ms", "%.1f");
    Print("painted_cold_bare_ms", Median(cold_bare), "ms", "%.1f");
    PrintRatio("painted_cold_vs_bare_engine", Median(cold.total), Median(cold_bare), "%.3f");
    Print("painted_warm_ms", Median(warm.total), "ms", "%.1f");
    Print("painted_warm_to_logo_ms", Median(warm.to_logo), "ms", "%.1f");
    Print("painted_warm_click_to_page_ms", Median(warm.click_to_page), "ms", "%.1f");
    Print("painted_warm_bare_ms", Median(warm_bare), "ms", "%.1f");
    PrintRatio("painted_warm_vs_bare_engine", Median(warm.total), Median(warm_bare), "%.3f");
    Print("painted_open_cold_ms", Median(open_cold), "ms", "%.1f");
    Print("painted_open_warm_ms", Median(open_warm), "ms", "%.1f");

    // The same-work peer must send what the program sends.
    bool same_request = false;
    {
        std::lock_guard lock(trips.mutex);
        same_request = !trips.pos_requests["program"].empty() &&
                       trips.pos_requests["program"] == trips.pos_requests["same work"];
        if (!same_request)
            std::fprintf(stderr, "the POS requests differ:\nprogram:\n%s\nsame work:\n%s\n",
                         trips.pos_requests["program"].c_str(),
                         trips.pos_requests["same work"].c_str());
    }
    return same_request && trip_ms > 0 && bare_ms > 0 && same_ms > 0 && footprint > 0 &&
                   footprint_bare > 0 && !cold.total.empty() && !cold_bare.empty()
               ? 0
               : 1;
}
