#include "framework/timer.h"

#include <QTimer>
#include <QWidget>

namespace framework {

Timer::Timer(QString name, int id) : name_(std::move(name)), id_(id) {}

Timer::~Timer() {
    if (timer_) delete timer_.data();
}

void Timer::create(QWidget* window) {
    if (timer_ || !window) return;
    auto* t = new QTimer(window);
    // Coarse timers may fire several per cent early; the program's intervals
    // are promises (every 2 seconds), so they are kept precisely.
    t->setTimerType(Qt::PreciseTimer);
    QObject::connect(t, &QTimer::timeout, t, [this] {
        if (timer) timer(this);
    });
    timer_ = t;
    set_interval(designed_interval_);
}

void Timer::set_interval(int ms) {
    if (!timer_) return;
    if (ms <= 0) {
        timer_->stop();
        return;
    }
    timer_->start(ms);
}

int Timer::interval() const { return timer_ && timer_->isActive() ? timer_->interval() : 0; }

}  // namespace framework
