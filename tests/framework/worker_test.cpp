// The worker: jobs on its own thread in order, results back on the owner's
// thread from the event loop, and an end that stops the running job's token,
// waits for the job and drops the rest.

#include "framework/worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread_stop.h"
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

// The job stands for an exchange with a peer that holds its answer: it gives
// up only when its thread's token is stopped (or after 20 s, so that a fault
// cannot hold the test forever). The end stops it and is not held back.
TEST(Worker, EndStopsTheTokenOfTheRunningJob) {
    std::atomic<bool> started{false};
    std::atomic<bool> saw_stop{false};
    std::chrono::steady_clock::time_point ending;
    {
        framework::Worker worker(QStringLiteral("r27-test"));
        worker.run<int>(
            [&] {
                started = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (std::chrono::steady_clock::now() < until) {
                    if (platform::ThreadStopToken().stop_requested()) {
                        saw_stop = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return 0;
            },
            [](int) {});
        while (!started) std::this_thread::yield();
        ending = std::chrono::steady_clock::now();
    }
    EXPECT_TRUE(saw_stop);
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(2));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
