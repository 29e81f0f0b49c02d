#pragma once
#include "Platform/Cancellation.h"

#include <coroutine>
#include <deque>

// Lets at most `maxConcurrent` thumbnail decodes run at once, in first-come order.
// The shared instance serves every window of the application with two slots.
//
//   if (!co_await ThumbnailLoadLimiter::shared().acquire(token)) co_return;  // cancelled: holds nothing
//   ... decode ...
//   ThumbnailLoadLimiter::shared().release();
//
// acquire(): false at once when the token is already cancelled; true at once while
// fewer than maxConcurrent slots are held; otherwise the caller waits at the end of
// the queue. cancel(token) cancels the token and takes its waiter out of the queue,
// resuming it with false. release() hands the slot straight to the oldest waiter
// (inFlight unchanged) or, with nobody waiting, gives it back. A waiter cancelled
// after it was handed the slot still gets true; the loader then sees its token
// cancelled and releases at once, which passes the slot on: no slot is lost and
// none is held twice.
//
// THREADS. Main thread only: every loader is a coroutine of the main thread, so
// the limiter needs no lock. Waiters are resumed inside release() and cancel().
namespace quill {

class ThumbnailLoadLimiter {
public:
    explicit ThumbnailLoadLimiter(int maxConcurrent);
    ThumbnailLoadLimiter(const ThumbnailLoadLimiter&) = delete;
    ThumbnailLoadLimiter& operator=(const ThumbnailLoadLimiter&) = delete;

    // The application's limiter (two slots), made on first use.
    static ThumbnailLoadLimiter& shared();

    class Acquire {
    public:
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const { return granted_; }

    private:
        friend class ThumbnailLoadLimiter;
        Acquire(ThumbnailLoadLimiter& limiter, CancellationToken token) : limiter_(limiter), token_(std::move(token)) {}
        ThumbnailLoadLimiter& limiter_;
        CancellationToken token_;
        bool granted_ = false;
    };

    // co_await it once.
    Acquire acquire(CancellationToken token) { return Acquire(*this, std::move(token)); }
    void release();
    // Cancels `token` and resumes its waiter, if it is still queued, with false.
    void cancel(const CancellationToken& token);

    int maxConcurrent() const { return maxConcurrent_; }
    int inFlight() const { return inFlight_; }
    int waiting() const { return int(waiters_.size()); }
    // The most slots ever held at once.
    int highWater() const { return highWater_; }

private:
    struct Waiter {
        CancellationToken token;
        std::coroutine_handle<> handle;
        bool* granted;
    };
    void take();

    int maxConcurrent_;
    int inFlight_ = 0;
    int highWater_ = 0;
    std::deque<Waiter> waiters_;  // oldest first
};

}  // namespace quill
