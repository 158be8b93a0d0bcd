#include "framework/application.h"

#include <QApplication>
#include <QScreen>
#include <cstdlib>

#include "framework/browser_control.h"
#include "framework/form.h"
#include "framework/message_box.h"
#include "platform/end_signals.h"
#include "platform/process.h"

namespace framework {

namespace {

double g_scale_factor = 1.0;
Form* g_main_form = nullptr;
bool g_loop_running = false;
bool g_session_ending = false;

void ComputeScaleFactor() {
    // The logical DPI is what the desktop has been told to use (Xft.dpi, or
    // the server's own figure); the physical one comes from monitor sizes
    // that virtual and many real screens report wrongly.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    g_scale_factor = dpi / 96.0 > 1.0 ? dpi / 96.0 : 1.0;
}

void PrepareEnvironment() {
    // The program scales designed sizes itself; Qt must not scale again.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    // The web engine's sandbox refuses to run as root; users are not root,
    // so the switch is only set when the process really runs as root.
    if (platform::RunningAsRoot()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ChooseBrowserCompositing();
    // Qt::AA_ShareOpenGLContexts is deliberately not set: it makes Qt create a
    // global GL context at start, which loads Mesa's llvmpipe (about 45 MB of
    // LLVM resident) for a program that mostly shows a 48 x 48 logo. The
    // browser control creates the shared context the web engine needs just
    // before it loads the engine, when the first browser window opens.
}

/// The session ends (SIGTERM, SIGHUP, SIGINT): the main window goes the way
/// it goes when the user closes it, its destroyed event included, and the
/// program ends with 0 once the message loop has ended.
void EndSession() {
    g_session_ending = true;
    if (g_main_form && g_main_form->is_open()) {
        g_main_form->destroy();
    } else {
        QCoreApplication::exit(0);
    }
}

/// The display connection is lost: the platform plugin ends the process with
/// exit() from inside the message loop, and no window can be destroyed any
/// more. The main window's destroyed event still runs.
void EndWithoutDisplay() {
    if (!g_loop_running || !g_main_form) return;
    Form* form = g_main_form;
    g_main_form = nullptr;
    form->raise_destroyed_at_exit();
}

}  // namespace

Error::Error(int code, QString description) : code_(code), description_(std::move(description)) {}

double ScaleFactor() { return g_scale_factor; }

int Scaled(int designed) { return static_cast<int>(designed * g_scale_factor + 0.5); }

Form* MainForm() { return g_main_form; }

bool SessionEnding() { return g_session_ending; }

namespace detail {

void SetMainForm(Form* form) { g_main_form = form; }

void MainWindowDestroyed(Form* form) {
    if (form != g_main_form) return;
    g_main_form = nullptr;
    if (g_loop_running) QCoreApplication::exit(0);
}

}  // namespace detail

int RunProgram(int argc, char** argv,
               const std::function<std::unique_ptr<Program>()>& make_program) {
    PrepareEnvironment();
    QApplication app(argc, argv);
    // Read by the application object only; programs this one starts (a
    // browser for the maintenance station) scale as they normally would.
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    // The program decides when it ends: with its main window, not with the
    // last window (a message box of a second instance is no main window).
    QApplication::setQuitOnLastWindowClosed(false);
    ComputeScaleFactor();

    std::unique_ptr<Program> program;
    try {
        program = make_program();
        program->start();
    } catch (const Error& e) {
        ShowMessageBox(nullptr,
                       QStringLiteral("俘获到异常,代码值为: %1, 描述为: %2")
                           .arg(e.code())
                           .arg(e.description()),
                       QStringLiteral("运行时异常"), MessageBoxType::Ok);
        return -1;
    } catch (...) {
        ShowMessageBox(nullptr, QStringLiteral("程序在运行时抛出了未被管理的异常"),
                       QStringLiteral("运行时异常"), MessageBoxType::Ok);
        return -1;
    }

    if (!g_main_form) return 0;
    platform::DeliverEndSignalsToEventLoop([](int) { EndSession(); });
    std::atexit(EndWithoutDisplay);
    g_loop_running = true;
    const int code = QApplication::exec();
    g_loop_running = false;
    // The loop ended with the main window still there (the session manager
    // told the application to quit): it goes as it would when closed.
    if (g_main_form && g_main_form->is_open()) g_main_form->destroy();
    return code;
}

}  // namespace framework
