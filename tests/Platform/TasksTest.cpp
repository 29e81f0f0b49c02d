/*
 * Checks the coroutine helpers: work handed to the pool runs off the main thread, and the awaiting
 * coroutine resumes on it. The tests drive the event loop through QCoro::waitFor or waitUntil,
 * since a resumption needs that loop to run. Cancellation is cooperative, superseded results are
 * filtered by a generation number, and a serial queue keeps jobs from overlapping.
 */
#include "Platform/Tasks.h"
#include "Support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace quill;

TEST(Tasks, ACoroutineAwaitingWorkersResumesOnTheMainThread) {
    QThread* main = QThread::currentThread();
    std::vector<bool> onMainAfterAwait;
    std::vector<bool> workOffMain;
    int sum = 0;
    // The coroutine uses the lambda's captures after each suspension, so the lambda is kept in a
    // variable that outlives it.
    auto task = [&]() -> QCoro::Task<> {
        for (int i = 1; i <= 3; ++i) {
            const int v = co_await runInPool([&workOffMain, main, i] {
                // No lock is needed: the coroutine waits for each job before it starts the next.
                workOffMain.push_back(QThread::currentThread() != main);
                return i * 10;
            });
            onMainAfterAwait.push_back(QThread::currentThread() == main);
            sum += v;
        }
    };
    QCoro::waitFor(task());
    EXPECT_EQ(sum, 60);
    EXPECT_EQ(onMainAfterAwait, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(workOffMain, (std::vector<bool>{true, true, true}));
}

TEST(Tasks, CancellationIsSeenBetweenSteps) {
    std::atomic<int> stepsRun{0};
    TaskHandle handle = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        for (int i = 0; i < 100; ++i) {
            // The only point where the loop notices a cancel; a step already in the pool runs to
            // its end.
            token.throwIfCancelled();
            co_await runInPool([&] {
                ++stepsRun;
                QThread::msleep(2);
            });
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return stepsRun >= 2; }));
    handle.cancel();
    // The cancellation does not come out of wait() as an exception. Once it returns, the step
    // count must no longer move.
    QCoro::waitFor(handle.wait());
    EXPECT_TRUE(handle.isFinished());
    EXPECT_LT(stepsRun.load(), 100);
    const int after = stepsRun;
    test::processEvents();
    EXPECT_EQ(stepsRun.load(), after);
}

TEST(Tasks, AStaleResultIsDropped) {
    Generation loads;
    std::vector<int> applied;
    auto load = [&](int value, int delayMs) -> QCoro::Task<> {
        // A QCoro task runs at once up to its first suspension, so load(1) takes its number before
        // load(2) takes a newer one. The slow result 1 then fails isCurrent() and only 2 is
        // applied.
        const auto id = loads.next();
        const int result = co_await runInPool([=] {
            QThread::msleep(delayMs);
            return value;
        });
        if (loads.isCurrent(id)) applied.push_back(result);
    };
    auto first = load(1, 60);   // slow, superseded before it ends
    auto second = load(2, 1);
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(applied, std::vector<int>{2});
}

TEST(Tasks, SerialQueueRunsJobsOneAtATimeInOrder) {
    SerialQueue queue;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    QList<QFuture<void>> futures;
    for (int i = 0; i < 8; ++i) {
        futures.append(queue.submit([&, i] {
            // Counts the jobs inside this body at the same moment; the short sleep gives an
            // overlap time to show. The unlocked order.push_back() also relies on jobs not
            // overlapping.
            maxRunning = std::max(maxRunning.load(), ++running);
            QThread::usleep(500);
            order.push_back(i);
            --running;
        }));
    }
    for (auto& f : futures) f.waitForFinished();
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Tasks, HandlesCompareByIdentity) {
    auto noop = [](CancellationToken) -> QCoro::Task<> { co_return; };
    TaskHandle a = TaskHandle::start(noop);
    TaskHandle b = TaskHandle::start(noop);
    TaskHandle a2 = a;
    EXPECT_EQ(a, a2);
    EXPECT_FALSE(a == b);
    // The coroutine never suspends, so it is finished without any event loop turn.
    EXPECT_TRUE(a.isFinished());
}
