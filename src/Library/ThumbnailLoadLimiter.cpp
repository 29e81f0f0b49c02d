/*
 * Shares out a fixed number of slots among coroutines. A request is settled without suspending
 * when it can be; otherwise its handle is queued with a pointer to its result, which release() or
 * cancel() fills in before resuming it.
 */
#include "Library/ThumbnailLoadLimiter.h"

#include <algorithm>

namespace quill {

// A limit below 1 would leave every request waiting, with no holder to release a slot.
ThumbnailLoadLimiter::ThumbnailLoadLimiter(int maxConcurrent) : maxConcurrent_(std::max(1, maxConcurrent)) {}

ThumbnailLoadLimiter& ThumbnailLoadLimiter::shared() {
    static ThumbnailLoadLimiter limiter(2);
    return limiter;
}

void ThumbnailLoadLimiter::take() {
    ++inFlight_;
    highWater_ = std::max(highWater_, inFlight_);
}

bool ThumbnailLoadLimiter::Acquire::await_ready() {
    if (token_.isCancelled()) {
        granted_ = false;
        return true;
    }
    if (limiter_.inFlight_ < limiter_.maxConcurrent_) {
        limiter_.take();
        granted_ = true;
        return true;
    }
    return false;
}

void ThumbnailLoadLimiter::Acquire::await_suspend(std::coroutine_handle<> handle) {
    // The pointer leads into the awaiter, which lives in the suspended coroutine's frame until it
    // is resumed.
    limiter_.waiters_.push_back(Waiter{token_, handle, &granted_});
}

void ThumbnailLoadLimiter::release() {
    if (waiters_.empty()) {
        if (inFlight_ > 0) --inFlight_;
        return;
    }
    // Copied and removed before resuming, since the resumed coroutine may itself call release() or
    // acquire() and change the queue.
    const Waiter next = waiters_.front();
    waiters_.pop_front();
    *next.granted = true;
    next.handle.resume();
}

void ThumbnailLoadLimiter::cancel(const CancellationToken& token) {
    token.cancel();
    const auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.token == token; });
    if (it == waiters_.end()) return;  // not waiting, or already handed a slot
    const Waiter gone = *it;
    waiters_.erase(it);
    *gone.granted = false;
    gone.handle.resume();
}

}  // namespace quill
