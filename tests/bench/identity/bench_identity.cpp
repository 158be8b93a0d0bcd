// The identity query end to end: the simulator's POS service on loopback, 50
// top-level windows of which one is the POS window, and an operation log of
// 50,000 lines (about 10 MB) in GBK.
//
//   identity_last_line_ms         median; the newest line carries the code
//   identity_no_decision_ms       median; no line decides, every line is examined
//   identity_no_decision_speedup  the straightforward reader (decode the whole
//                                 log, split it, parse every line from the end)
//                                 in the same case, divided by the above
//   identity_peak_rss_mb          peak resident memory of queries on either
//                                 log above the level of a process that has
//                                 queried before, but never read a log
//   identity_log_mb               size of the log
//   window_scan_ms                median; the list of window titles the query
//                                 searches for the POS window, on its own
//
// Run on a test desktop: scripts/with-test-desktop.sh build/.../bench_identity

#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "operator_log_reference.h"
#include "platform/desktop.h"
#include "pos/operator_log.h"
#include "pos/pos_terminal.h"
#include "pos_fixtures.h"
#include "simulator.h"
#include "util/geometry.h"

using pos_testing::PosFolders;
using pos_testing::ScopedEnv;

namespace {

constexpr int kLines = 50000;
constexpr int kWindows = 50;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
double StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').front().toDouble();
    return 0;
}

// Resets the peak ("VmHWM") to the current resident size.
bool ResetPeak() {
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1;
}

// One log line of about 200 bytes: the operations a till records all day,
// without an operator (a till nobody has signed on to). Every 97th line names
// a product with JSON escapes, as some versions write non-ASCII letters.
QString QuietLine(int i) {
    static const char* const kActions[] = {"商品扫描", "商品删除", "挂单",    "会员查询",
                                           "心跳",     "钱箱打开", "小票重打"};
    const QString product = i % 97 == 0 ? QStringLiteral("\\u519c\\u592b\\u5c71\\u6cc9550ml")
                                        : QStringLiteral("农夫山泉饮用天然水550ml");
    return QStringLiteral(R"({"时间":"2024-05-06 09:%1:%2.%3","门店":"朝阳店","终端":"02",)"
                          R"("动作":"%4","商品编码":"69012345%5","商品":"%6","数量":1,)"
                          R"("金额":"2.00","流水号":"P02-20240506-%7","备注":"第%7笔"})")
        .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 1000, 3, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(kActions[i % 7]))
        .arg(i % 100000, 5, 10, QLatin1Char('0'))
        .arg(product)
        .arg(i, 6, 10, QLatin1Char('0'));
}

QByteArray QuietLog() {
    QByteArray log;
    for (int i = 0; i < kLines; ++i) log += pos_testing::Gbk(QuietLine(i) + QStringLiteral("\r\n"));
    return log;
}

template <typename Query>
std::vector<double> Time(int runs, Query query, QString* result) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        *result = query();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return ms;
}

// The peak is measured in a process of its own, so that nothing this one did
// before (building the logs, earlier reads) is already resident and hides it:
// the probe runs queries with a home that has no marker until the script
// engine's heap, libcurl and the X connection are in their steady state (the
// program's baseline while it polls), then queries with the real home.
int PeakProbe(const QString& empty_home, const QString& home) {
    const auto query = [] { return pos::query_identity(); };
    QString result;
    {
        const ScopedEnv no_marker("HOME", empty_home);
        Time(200, query, &result);
    }
    const ScopedEnv with_marker("HOME", home);
    if (!ResetPeak()) return 1;
    const double baseline_kb = StatusKb("VmRSS:");
    Time(11, query, &result);
    std::printf("%.0f\n", StatusKb("VmHWM:") - baseline_kb);
    return 0;
}

// Peak resident memory of the probe's queries above its baseline; -1 when it
// could not be measured.
double PeakAboveBaselineMb(const QString& home) {
    QTemporaryDir empty_home;
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-probe"), empty_home.path(), home});
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0) return -1;
    bool ok = false;
    const double kb = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? kb / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--peak-probe") == 0)
        return PeakProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);

    httplib::Server server;
    simulator::AddPosService(server,
                             {{"pos-store-code", "12345678"}, {"pos-store-name", "朝阳店"}});
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const ScopedEnv service("R27_POS_SERVICE", QStringLiteral("http://127.0.0.1:%1").arg(port));

    PosFolders folders;
    folders.write_marker_for_pos_folder();
    const ScopedEnv home("HOME", folders.home());

    // The POS window opens first, so it lies below the 49 others and the
    // scan, which goes from the top, passes them all.
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < kWindows; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->setWindowTitle(i == 0 ? QStringLiteral("JPOS-Halvane便利店(朝阳店)-02机")
                                              : QStringLiteral("记事本 %1").arg(i));
        windows.back()->resize(200, 120);
        windows.back()->show();
        if (!QTest::qWaitForWindowExposed(windows.back().get()))
            std::fprintf(stderr, "window %d not shown\n", i);
    }
    QElapsedTimer settle;
    settle.start();
    while (EnumerateWindows().size() < kWindows && settle.elapsed() < 10000) QTest::qWait(20);

    const QByteArray quiet = QuietLog();
    const QByteArray last_line =
        quiet + pos_testing::Gbk(pos_testing::LogLine(QStringLiteral("1002")));
    const double log_mb = quiet.size() / (1024.0 * 1024.0);
    const auto reference = [&folders] {
        QFile log(pos::operator_log_path(folders.home()));
        return log.open(QIODevice::ReadOnly) ? pos_testing::ReferenceOperatorCode(log.readAll())
                                             : QString();
    };
    const auto fast = [] { return pos::query_identity(); };
    const auto slow = [&reference] { return pos::query_identity(reference); };

    int status = 0;
    QString result, expected;
    QTest::qWait(200);

    // The fast reader's figures, after a few queries have set up what every
    // later one finds in place (the script engine, the X connection, the code
    // page converter).
    folders.write_log(last_line);
    Time(5, fast, &result);
    const double last_ms = Median(Time(31, fast, &result));
    const double last_peak_mb = PeakAboveBaselineMb(folders.home());
    folders.write_log(quiet);
    const double quiet_ms = Median(Time(11, fast, &result));
    const double quiet_peak_mb = PeakAboveBaselineMb(folders.home());
    const QString quiet_result = result;

    // The straightforward reader, and the same results from both on both logs.
    const double reference_ms = Median(Time(3, slow, &expected));
    if (expected != quiet_result) {
        std::fprintf(stderr, "no decision: %s, reference %s\n", qPrintable(quiet_result),
                     qPrintable(expected));
        status = 1;
    }
    folders.write_log(last_line);
    Time(1, fast, &result);
    Time(1, slow, &expected);
    if (expected != result || !result.contains(QStringLiteral("\"userId\":\"1002\""))) {
        std::fprintf(stderr, "last line: %s, reference %s\n", qPrintable(result),
                     qPrintable(expected));
        status = 1;
    }

    // The window scan on its own.
    std::vector<double> scan_ms;
    qsizetype listed = 0;
    for (int run = 0; run < 201; ++run) {
        QElapsedTimer clock;
        clock.start();
        listed = platform::ListTopLevelWindowTitles().size();
        scan_ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    if (listed < kWindows) {
        std::fprintf(stderr, "the scan listed %lld windows\n", static_cast<long long>(listed));
        status = 1;
    }

    server.stop();
    serving.join();
    std::printf("identity_last_line_ms: %.2f ms\n", last_ms);
    std::printf("identity_no_decision_ms: %.2f ms\n", quiet_ms);
    std::printf("identity_no_decision_speedup: %.1f x\n", reference_ms / quiet_ms);
    if (last_peak_mb < 0 || quiet_peak_mb < 0) {
        std::fprintf(stderr, "the peak resident size could not be measured\n");
        status = 1;
    } else {
        std::printf("identity_peak_rss_mb: %.1f MB\n", std::max(last_peak_mb, quiet_peak_mb));
    }
    std::printf("identity_log_mb: %.1f MB\n", log_mb);
    std::printf("window_scan_ms: %.3f ms\n", Median(scan_ms));
    return status;
}
