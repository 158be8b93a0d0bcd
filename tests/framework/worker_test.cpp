// The worker: jobs on its own thread in order, results back on the owner's
// thread from the event loop, and an end that waits for the running job and
// drops the rest.

#include "framework/worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "wait.h"

namespace {

using test_support::PumpEventsUntil;

TEST(Worker, RunsJobsInOrderOffTheOwnersThreadAndAnswersOnIt) {
    framework::Worker worker(QStringLiteral("r27-test"));
    EXPECT_FALSE(worker.busy());
    QThread* const owner = QThread::currentThread();
    std::vector<int> answered;
    std::vector<QThread*> ran_on;
    for (int i = 0; i < 3; ++i) {
        worker.run<int>(
            [&ran_on, i] {
                ran_on.push_back(QThread::currentThread());
                std::this_thread::sleep_for(std::chrono::milliseconds(30 - 10 * i));
                return i;
            },
            [&answered, owner](int n) {
                EXPECT_EQ(QThread::currentThread(), owner);
                answered.push_back(n);
            });
    }
    // Nothing is answered from inside run: only from the event loop.
    EXPECT_TRUE(answered.empty());
    EXPECT_TRUE(worker.busy());
    ASSERT_TRUE(PumpEventsUntil([&] { return !worker.busy(); }, 3000));
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(ran_on.size(), 3u);
    // One thread of its own for every job, so that what a job keeps per
    // thread is there for the next.
    EXPECT_NE(ran_on[0], owner);
    EXPECT_EQ(ran_on[1], ran_on[0]);
    EXPECT_EQ(ran_on[2], ran_on[0]);
}

TEST(Worker, EndWaitsForTheRunningJobAndDropsTheRest) {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> later_jobs{0};
    int answers = 0;
    {
        framework::Worker worker(QStringLiteral("r27-test"));
        worker.run<int>(
            [&] {
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                finished = true;
                return 1;
            },
            [&](int) { ++answers; });
        worker.run<int>([&] { return ++later_jobs; }, [&](int) { ++answers; });
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(later_jobs, 0);
    // The finished job's answer, had it been queued, is gone with the worker.
    QCoreApplication::processEvents();
    test_support::PumpEventsFor(50);
    EXPECT_EQ(answers, 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
