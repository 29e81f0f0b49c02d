#pragma once

#include <functional>
#include <mutex>

// The stop check of one parallel pass of the multiple-exposure renderer, shared by its
// workers. One worker asks the check at a time, and once it has answered true nobody
// asks it again: a stopped pass polls no further, however many workers were running.
// Any thread; the check must outlive the latch. Polls are rare (every few rows), so
// the lock costs nothing measurable.
namespace quill::multiexp {

class StopLatch {
public:
    explicit StopLatch(const std::function<bool()>& check) : check_(check) {}

    // Asks the check unless the pass has already stopped; true when it has.
    bool poll() {
        std::lock_guard lock(mutex_);
        if (!stopped_) stopped_ = check_();
        return stopped_;
    }
    // Whether a poll found the pass stopped (asks nothing).
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    const std::function<bool()>& check_;
    std::mutex mutex_;
    bool stopped_ = false;
};

}  // namespace quill::multiexp
