/*
 * Checks that render requests go through one serial queue, each carrying a session number compared
 * with the latest one when its turn comes. The tests use latches to hold a job on the queue while
 * the test thread changes the latest session, so the outcome does not depend on timing. A job
 * whose session was overtaken while it waited yields nullopt, and one already running can learn of
 * it through the check it is handed.
 */
#include "Render/PreviewRenderSerializer.h"

#include "Support/TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <latch>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace quill;

TEST(PreviewRenderSerializer, AFreshSerializerHasSessionZero) {
    PreviewRenderSerializer serializer;
    EXPECT_TRUE(serializer.isCurrent(0));
    EXPECT_FALSE(serializer.isCurrent(1));
    EXPECT_EQ(serializer.queueLabel(), QStringLiteral("org.quillmarrow.Quillmarrow.previewRender"));
    serializer.setLatestSession(3);
    EXPECT_TRUE(serializer.isCurrent(3));
    EXPECT_FALSE(serializer.isCurrent(0));
}

TEST(PreviewRenderSerializer, AnOvertakenRequestNeverRunsItsWork) {
    PreviewRenderSerializer serializer;
    std::latch started(1), release(1);
    std::vector<int> ran;  // touched only on the serial queue
    // Hold the queue so that both requests wait behind a running render.
    serializer.setLatestSession(4);
    // This job starts while 4 is the latest session, so it still delivers its result although 5
    // and 6 replace that session during its run.
    auto blocker = serializer.runIfCurrent(4, [&](auto) {
        started.count_down();
        release.wait();
        ran.push_back(4);
        return 4;
    });
    // Without this wait, session 5 could be set before the blocker passes its own check, and the
    // blocker would be skipped.
    started.wait();
    serializer.setLatestSession(5);
    auto five = serializer.runIfCurrent(5, [&](auto) {
        ran.push_back(5);
        return 5;
    });
    serializer.setLatestSession(6);
    auto six = serializer.runIfCurrent(6, [&](auto) {
        ran.push_back(6);
        return 6;
    });
    release.count_down();
    EXPECT_EQ(QCoro::waitFor(std::move(blocker)), std::optional<int>(4));
    EXPECT_EQ(QCoro::waitFor(std::move(five)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(std::move(six)), std::optional<int>(6));
    serializer.waitForDone();
    EXPECT_EQ(ran, (std::vector<int>{4, 6}));
}

TEST(PreviewRenderSerializer, RendersRunOneAtATimeInOrder) {
    PreviewRenderSerializer serializer;
    std::atomic<int> running{0}, mostAtOnce{0};
    std::vector<int> order;
    std::vector<QCoro::Task<std::optional<int>>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(serializer.runIfCurrent(0, [&, i](auto) {
            // A job counts itself in before the sleep and out after it, so two overlapping jobs
            // would be likely to raise the maximum to 2.
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            QThread::msleep(2);
            order.push_back(i);
            --running;
            return i;
        }));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(QCoro::waitFor(std::move(tasks[std::size_t(i)])), std::optional<int>(i));
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(PreviewRenderSerializer, TheKeepGoingCheckTurnsFalseWhenANewerRequestArrives) {
    PreviewRenderSerializer serializer;
    serializer.setLatestSession(7);
    std::latch started(1), invalidated(1);
    auto task = serializer.runIfCurrent(7, [&](const PreviewRenderSerializer::KeepGoing& keepGoing) {
        const bool before = keepGoing();
        started.count_down();
        invalidated.wait();
        // The second call comes after session 8 is set, so the pair holds the answers from before
        // and after the change.
        return std::pair{before, keepGoing()};
    });
    started.wait();
    serializer.setLatestSession(8);
    invalidated.count_down();
    const auto result = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->first);
    EXPECT_FALSE(result->second);
}

TEST(PreviewRenderSerializer, TheWorkAndWhatItHoldsAreReleasedOnce) {
    PreviewRenderSerializer serializer;
    auto held = std::make_shared<int>(9);
    {
        // The lambda copies the pointer, so the use count stays above 1 for as long as any copy of
        // the work exists.
        auto task = serializer.runIfCurrent(0, [held](auto) { return *held; });
        EXPECT_EQ(QCoro::waitFor(std::move(task)), std::optional<int>(9));
        serializer.waitForDone();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(held.use_count(), 1);  // an extra release would have freed it (ASan reports)
}
