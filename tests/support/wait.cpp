#include "wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

namespace test_support {

bool PumpEventsUntil(const std::function<bool()>& condition, int timeout_ms) {
    // A window closed with deleteLater from outside any event loop is not
    // deleted by a nested loop unless asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    poll.start(5);
    // The time-out quits the same loop as the poll timer, so whichever comes first ends the wait.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void PumpEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool PollUntil(const std::function<bool()>& condition, int timeout_ms) {
    // A steady clock keeps the deadline right even if the system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace test_support
