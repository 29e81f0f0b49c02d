#pragma once
#include <memory>
#include <mutex>

// One process-wide cache slot for a loaded model, with its own lock.
//
// Holders that load under the lock (super resolution, colourisation, depth) call
// loadOnce(): concurrent first callers wait for a single load, and a failed load
// stores nothing so the next call tries again. Holders that load outside the lock
// (denoise, deblur) use cached() and store(). release() empties the slot under
// memory pressure; a job that already holds the model keeps it alive through its
// shared pointer, and the next call loads afresh.
namespace quill {

template <typename T>
class ModelCacheSlot {
public:
    using Pointer = std::shared_ptr<const T>;

    // `load` returns a Pointer (null for failure) and runs with the lock held.
    template <typename Load>
    Pointer loadOnce(Load&& load) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = load();
        return value_;
    }
    Pointer cached() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // A later store replaces an earlier one.
    void store(Pointer value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    void release() {
        Pointer old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(value_);
        }
        // `old` is destroyed here, outside the lock: freeing a large model takes time.
    }

private:
    mutable std::mutex mutex_;
    Pointer value_;
};

}  // namespace quill
