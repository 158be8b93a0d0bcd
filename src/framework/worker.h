#pragma once
// A worker: a thread of its own, owned by a form, for the work that can wait
// on an outside peer for long (an HTTP exchange with a service that does not
// answer), so that the UI thread never waits for it.
//
// The thread's stop token (platform::ThreadStopToken) is the worker's own: it
// is stopped when the worker ends, so that an HTTP exchange in flight on the
// thread ends at once instead of holding the end back for its time limits.

#include <QPointer>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

class QObject;
class QThread;
class QTimer;

namespace framework {

class Worker {
public:
    /// name: the thread's name as the system shows it (at most 15 bytes).
    explicit Worker(QString name);
    /// Requests a stop on the thread's stop token, then waits for the job
    /// that is running: work in it that looks at the token (an HTTP exchange)
    /// gives up at once, and the job ends with that work's failed result;
    /// other work is waited for. Jobs not started yet, and results not
    /// delivered yet, are dropped.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    /// Runs job on the worker's thread, after the jobs given before it, and
    /// then done with its result on the thread that made the Worker (the UI
    /// thread), from a zero-interval timer of the event loop, so that done may
    /// wait for a page's script. The thread starts with the first job and runs
    /// every job of this Worker until the Worker ends, so that what a job
    /// keeps per thread is kept for the next. done decides itself whether the
    /// result still matters (its window may have closed meanwhile).
    template <class Result>
    void run(std::function<Result()> job, std::function<void(Result)> done) {
        post([job = std::move(job), done = std::move(done)]() mutable -> std::function<void()> {
            Result result = job();
            return [done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            };
        });
    }

    /// True from run until the result's done has returned.
    bool busy() const { return outstanding_ > 0; }

private:
    using Job = std::function<std::function<void()>()>;
    void post(Job job);
    void thread_main();
    void deliver_next();

    const QString name_;
    int outstanding_ = 0;  // UI thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::stop_source stop_;  // the thread's stop token
    std::unique_ptr<QThread> thread_;

    // UI thread side: the results, delivered one per timer event.
    QPointer<QObject> receiver_;
    QPointer<QTimer> delivery_;
    std::deque<std::function<void()>> results_;
};

}  // namespace framework
