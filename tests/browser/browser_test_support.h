#pragma once
// Support shared by the browser tests and the browser benchmarks: servers on
// free loopback ports, what the screen shows in a window, and the processes
// of a process tree. (Their waits are test_support's event-loop waits,
// wait.h; the benchmarks' memory readings are bench_support's.)

#include <httplib.h>

#include <QColor>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <thread>
#include <vector>

namespace browser_testing {

/// A temporary home for the test's process, made before its QApplication:
/// HOME, and the XDG data, cache and config folders below it, are set to it
/// for the rest of the process (the POS application's files are looked for
/// in the home folder, the engine keeps its profile under the data folder).
/// The folder goes with the object.
class TemporaryHome {
public:
    TemporaryHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

/// The program's loading page written beside the test's executable, where
/// the start routine writes it beside the program; removed when this goes.
class LoadingPageBesideProgram {
public:
    LoadingPageBesideProgram();
    ~LoadingPageBesideProgram();
    LoadingPageBesideProgram(const LoadingPageBesideProgram&) = delete;
    LoadingPageBesideProgram& operator=(const LoadingPageBesideProgram&) = delete;

private:
    QString path_;
};

/// An httplib server on a free loopback port, serving until it goes.
class Served {
public:
    explicit Served(const std::function<void(httplib::Server&)>& add);
    ~Served();
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;
    QString base(const char* host = "127.0.0.1") const;
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

/// The colour the screen shows at (x, y) inside the X window (client
/// coordinates); invalid when it cannot be read.
QColor PixelOf(quint64 window, int x, int y);

/// What a browser window shows near its top-left corner (20, 20).
enum class Shown { Nothing, LoadingPage, WebApp, Other };
Shown ShownIn(quint64 window);

/// The process and all its descendants.
std::vector<qint64> ProcessTree(qint64 pid);

/// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

/// Kills (SIGKILL) every web engine renderer process below pid; how many.
int KillRenderers(qint64 pid);

/// The web engine's renderer zygote among the children of pid (the helper
/// every renderer is forked from; 0 when there is none) and the renderers it
/// has forked now.
struct RendererZygote {
    qint64 pid = 0;
    std::vector<qint64> renderers;
};
RendererZygote FindRendererZygote(qint64 pid);

/// The state letter of a process ('S', 'R', 'Z' ...); 0 when there is none.
char ProcessState(qint64 pid);
/// User and system CPU time the process has used, in seconds; -1 when it
/// cannot be read.
double CpuSeconds(qint64 pid);

}  // namespace browser_testing
