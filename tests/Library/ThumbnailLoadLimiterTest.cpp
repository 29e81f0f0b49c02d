#include "Library/ThumbnailLoadLimiter.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quill;

namespace {

// A loader that records whether it got a slot and, when told, gives it back.
struct Loader {
    std::optional<bool> granted;
    CancellationToken token;
};

QCoro::Task<> ask(ThumbnailLoadLimiter& limiter, Loader& loader, std::vector<int>* order = nullptr, int id = 0) {
    loader.granted = co_await limiter.acquire(loader.token);
    if (*loader.granted && order) order->push_back(id);
    if (*loader.granted && loader.token.isCancelled()) limiter.release();  // handed a slot too late
}

}  // namespace

TEST(ThumbnailLoadLimiter, ACancelledLoaderTakesNoSlot) {
    ThumbnailLoadLimiter limiter(2);
    Loader loader;
    loader.token.cancel();
    ask(limiter, loader);
    EXPECT_EQ(loader.granted, false);
    EXPECT_EQ(limiter.inFlight(), 0);
    EXPECT_EQ(limiter.highWater(), 0);
}

TEST(ThumbnailLoadLimiter, TheThirdWaitsAndSlotsGoOldestFirst) {
    ThumbnailLoadLimiter limiter(2);
    Loader l[4];
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) ask(limiter, l[i], &order, i);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(limiter.inFlight(), 2);
    EXPECT_EQ(limiter.waiting(), 2);

    limiter.release();  // the slot passes straight to the oldest waiter
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(limiter.inFlight(), 2);
    limiter.release();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) limiter.release();
    EXPECT_EQ(limiter.inFlight(), 0);
    EXPECT_EQ(limiter.highWater(), 2);
    EXPECT_EQ(ThumbnailLoadLimiter::shared().maxConcurrent(), 2);
}

TEST(ThumbnailLoadLimiter, CancellingAWaiterOrAHandedSlotLosesNothing) {
    ThumbnailLoadLimiter limiter(2);
    Loader running[2], waiter, next;
    for (auto& r : running) ask(limiter, r);
    ask(limiter, waiter);
    ask(limiter, next);

    // Cancelled while waiting: resumes false, leaves the queue, inFlight unchanged.
    limiter.cancel(waiter.token);
    EXPECT_EQ(waiter.granted, false);
    EXPECT_EQ(limiter.inFlight(), 2);
    EXPECT_EQ(limiter.waiting(), 1);

    // Cancelled just after being handed the slot: it releases at once and nothing is lost.
    Loader late;
    ask(limiter, late);
    limiter.release();  // next gets the slot
    EXPECT_EQ(next.granted, true);
    late.token.cancel();  // the token flips after the limiter chose it...
    limiter.release();    // ...so it gets true, sees the cancellation and passes the slot back
    EXPECT_EQ(late.granted, true);
    EXPECT_EQ(limiter.inFlight(), 1);
    limiter.cancel(late.token);  // no longer waiting: nothing happens
    EXPECT_EQ(limiter.inFlight(), 1);
    limiter.release();
    EXPECT_EQ(limiter.inFlight(), 0);
    EXPECT_LE(limiter.highWater(), 2);
}
