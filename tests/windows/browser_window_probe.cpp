// Opens the browser window on DISPLAY with the outer size the main window
// gives it, and once its window has settled (the native window is made anew
// when the browser engine comes in) and a second more has passed, prints its
// window id, the window's client size and the browser control's rectangle as
// "id width height left top width height"; ends when stdin closes.

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "browser/browser_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    rg_LiuLanQiChuangKou browser_window;
    if (!browser_window.open(900, 580)) return 1;
    QTimer poll;
    platform::WindowHandle last = 0;
    int unchanged = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!browser_window.is_open()) QCoreApplication::exit(1);
        const platform::WindowHandle now = browser_window.handle();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
        if (unchanged != 125) return;  // 1.5 s settled, 1 s more
        const QWidget* client = browser_window.window();
        const QRect control =
            browser_window.browser.widget() ? browser_window.browser.widget()->geometry() : QRect();
        std::printf("%llu %d %d %d %d %d %d\n", static_cast<unsigned long long>(now),
                    client->width(), client->height(), control.left(), control.top(),
                    control.width(), control.height());
        std::fflush(stdout);
    });
    poll.start(20);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
