#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

// Cooperative cancellation and stale-result detection.
//
// A CancellationToken is a cheap shared flag: copies see the same state. Long work
// checks it between stages, tiles, bands or files and stops early. Below the editor,
// work reports having stopped as an error value, never as an exception: Cancelled,
// or the cancelled kind of the work's own error type (ImagingError::Kind::cancelled,
// the cancelled alternative of a variant, told apart by the error type's isCancelled).
// CancellationError (throwIfCancelled) only ends the editor's own coroutines, which
// TaskHandle catches.
//
// A Generation hands out increasing numbers; work started with number n applies its
// result only if isCurrent(n) still holds when it finishes, so a newer request
// silently supersedes an older one.
namespace quill {

// The error value of work whose only way to fail is being cancelled, and the
// cancelled alternative of error variants.
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};

struct CancellationError : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError{};
    }
    // Tokens compare equal when they share one flag.
    bool operator==(const CancellationToken& other) const { return flag_ == other.flag_; }

    // A check usable where an API takes a "keep going" predicate.
    std::function<bool()> keepGoing() const {
        return [flag = flag_] { return !flag->load(std::memory_order_relaxed); };
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

class Generation {
public:
    std::uint64_t next() { return current_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    std::uint64_t current() const { return current_.load(std::memory_order_acquire); }
    bool isCurrent(std::uint64_t n) const { return current() == n; }

private:
    std::atomic<std::uint64_t> current_{0};
};

}  // namespace quill
