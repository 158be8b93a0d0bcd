// Opens the payment window on DISPLAY as the program opens it, prints its
// window id once the window has settled (the native window is made anew when
// the browser engine comes in), and prints "closed" and ends once the window
// has gone (closed by the window manager) or stdin has closed.

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "windows/payment_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window's end is reported, not the end of the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    rg_ZhiFuChuangKou payment;
    if (!payment.open(305, 390)) return 1;
    QTimer poll;
    platform::WindowHandle last = 0;
    int unchanged = 0;
    bool printed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (payment.is_open()) {
            const platform::WindowHandle now = payment.handle();
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
            if (!printed && unchanged == 75) {  // 1.5 s
                printed = true;
                std::printf("%llu\n", static_cast<unsigned long long>(now));
                std::fflush(stdout);
            }
            return;
        }
        std::printf("closed\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll.start(20);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
