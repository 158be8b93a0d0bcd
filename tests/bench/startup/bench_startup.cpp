// Start-up figures of the real program: process start until its main window
// is mapped (the update server on loopback answering a no-update manifest),
// and its resident memory in that state.
//
//   startup_to_main_window_ms: median of 11 runs
//   startup_rss_mb: median RSS once the main window shows

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/desktop.h"
#include "program_folder.h"

using test_support::ProgramFolder;

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool MainWindowMapped(qint64 pid) {
    for (const platform::TopLevelWindow& w : platform::ListTopLevelWindows()) {
        if (w.pid == pid && w.visible && w.title == QStringLiteral("我的主窗口")) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    httplib::Server server;
    server.Get("/CL/CLconfig.txt", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("【版本号】1.0【/版本号】\r\n", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    std::vector<double> times;
    std::vector<double> rss;
    for (int run = 0; run < 11; ++run) {
        ProgramFolder folder;
        folder.set_env(QStringLiteral("R27_UPDATE_SERVER"),
                       QStringLiteral("http://127.0.0.1:%1").arg(port));
        QElapsedTimer clock;
        clock.start();
        QProcess* program = folder.start();
        const qint64 pid = program->processId();
        bool shown = false;
        while (clock.elapsed() < 20000) {
            if (MainWindowMapped(pid)) {
                shown = true;
                break;
            }
            QThread::usleep(500);
        }
        const double elapsed = clock.nsecsElapsed() / 1e6;
        if (!shown) {
            std::fprintf(stderr, "run %d: the main window did not appear\n", run);
            continue;
        }
        times.push_back(elapsed);
        QThread::msleep(300);  // let the tray icon and the balloon settle
        rss.push_back(bench_support::RssMb(pid));
    }
    server.stop();
    serving.join();
    if (times.empty()) return 1;
    std::printf("startup_to_main_window_ms: %.1f ms\n", Median(times));
    std::printf("startup_rss_mb: %.1f MB\n", Median(rss));
    return 0;
}
