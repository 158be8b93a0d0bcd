#include "framework/worker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include "framework/log.h"
#include "platform/thread_stop.h"

namespace framework {

Worker::Worker(QString name) : name_(std::move(name)) {}

Worker::~Worker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // Outside the lock: the stop's callbacks (an exchange's wake-up) run here.
    stop_.request_stop();
    if (thread_) {
        QElapsedTimer waited;
        waited.start();
        thread_->wait();
        // A job that does not look at its stop token holds the program's end
        // back (and with it the end of the single-instance lock).
        if (waited.elapsed() >= 1000)
            qCWarning(LogFramework).noquote() << "worker" << name_ << "ended" << waited.elapsed()
                                              << "ms after its stop: its job did not give up";
    }
    // The thread has ended, so nothing can be queued for the receiver any
    // more; what is queued already goes with it.
    delete receiver_.data();
}

void Worker::post(Job job) {
    if (!receiver_) {
        receiver_ = new QObject();
        auto* timer = new QTimer(receiver_);
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [this] { deliver_next(); });
        delivery_ = timer;
    }
    ++outstanding_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    if (!thread_) {
        thread_.reset(QThread::create([this] { thread_main(); }));
        thread_->setObjectName(name_);
        thread_->start();
    }
}

void Worker::thread_main() {
    QObject* const receiver = receiver_.data();  // set before the thread starts, kept until it ends
    const platform::ThreadStopScope stop_scope(stop_.get_token());
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::function<void()> result = job();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        // Handed over through a timer rather than run from the posted event
        // itself: a result handler that waits for a page's script in a nested
        // event loop inside the delivery of a posted event starves the web
        // engine (see the browser control).
        QMetaObject::invokeMethod(
            receiver,
            [this, result = std::move(result)]() mutable {
                results_.push_back(std::move(result));
                if (delivery_ && !delivery_->isActive()) delivery_->start();
            },
            Qt::QueuedConnection);
    }
}

void Worker::deliver_next() {
    if (results_.empty()) return;
    std::function<void()> result = std::move(results_.front());
    results_.pop_front();
    // Armed before the handler runs, so that a handler waiting for a script
    // lets the next result through meanwhile.
    if (!results_.empty() && delivery_) delivery_->start();
    result();
    --outstanding_;
}

}  // namespace framework
