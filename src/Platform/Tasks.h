#pragma once
#include "Platform/Cancellation.h"
#include "Platform/ThreadHandOver.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// Tasks in place of the platform's async/await.
//
// The Qt main thread plays the main actor: models live there and coroutines that
// change them start there. A coroutine (QCoro::Task) awaits work run on a thread
// pool with runInPool()/SerialQueue::run() and resumes on the main thread:
//
//   QCoro::Task<> EditorModel::open(...) {
//       auto decoding = runInPool([=] { return decode(path); });
//       auto image = co_await decoding;
//       if (!loads_.isCurrent(loadID)) co_return;   // a newer open superseded us
//       ...
//   }
//
// Keep the future in a named variable: g++ 12 destroys a capturing lambda that is a
// temporary inside a co_await operand twice (its captures are released twice).
//
// TaskHandle starts such a coroutine with its own CancellationToken, and lets the
// owner cancel it, await its end, and tell two handles apart.
namespace quill {

// Runs `work` on `pool` (the global pool when null). The returned QFuture can be
// co_awaited; the coroutine resumes on the thread it was suspended on.
template <typename F>
auto runInPool(F&& work, QThreadPool* pool = nullptr) {
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::forward<F>(work));
}

// A serial queue: one worker thread, jobs run one at a time in submission order.
class SerialQueue {
public:
    SerialQueue() {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(-1);
    }
    ~SerialQueue() { waitForDone(); }

    template <typename F>
    auto run(F&& work) {
        return submit(std::forward<F>(work));
    }
    // Queues `work` and returns its future. Unlike QtConcurrent::run, waiting on
    // this future never runs the job on the waiting thread, so jobs stay serial.
    template <typename F>
    auto submit(F&& work) {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto job = new Job<R, std::decay_t<F>>(std::forward<F>(work), this);
        QFuture<R> future = job->promise.future();
        job->promise.start();
        // The pool's queue is Qt's: the job reaches its thread unseen by ThreadSanitizer.
        handedOver(job);
        pool_.start(job);
        return future;
    }
    // Returns when every job submitted so far has run.
    void waitForDone() {
        pool_.waitForDone();
        takenOver(this);
    }

private:
    // One submitted job and its promise; the pool deletes it once run. It marks its
    // start as taken over from submit() and its end as handed over to waitForDone().
    template <typename R, typename F>
    struct Job final : QRunnable {
        Job(F&& w, const SerialQueue* q) : work(std::move(w)), queue(q) {}
        Job(const F& w, const SerialQueue* q) : work(w), queue(q) {}
        void run() override {
            takenOver(this);
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                } else {
                    promise.addResult(work());
                }
            } catch (...) {
                promise.setException(std::current_exception());
            }
            handedOver(queue);
            promise.finish();
        }
        F work;
        const SerialQueue* queue;
        QPromise<R> promise;
    };

    QThreadPool pool_;
};

class TaskHandle {
public:
    TaskHandle() = default;

    // Starts `body(token)` at once on the calling thread (it runs until its first
    // suspension) and returns a handle to it.
    template <typename Body>
    static TaskHandle start(Body&& body) {
        TaskHandle handle;
        handle.state_ = std::make_shared<State>();
        auto state = handle.state_;
        [](std::shared_ptr<State> s, std::decay_t<Body> b) -> QCoro::Task<> {
            try {
                co_await b(s->token);
            } catch (const CancellationError&) {
                // a cancelled task simply ends
            }
            s->finish();
        }(state, std::forward<Body>(body));
        return handle;
    }

    bool isValid() const { return state_ != nullptr; }
    void cancel() const {
        if (state_) state_->token.cancel();
    }
    bool isCancelled() const { return state_ && state_->token.isCancelled(); }
    bool isFinished() const { return !state_ || state_->finished; }
    CancellationToken token() const { return state_ ? state_->token : CancellationToken{}; }

    // Completes when the task has ended (at once if it already has).
    QCoro::Task<> wait() const;

    bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

private:
    struct State {
        CancellationToken token;
        bool finished = false;
        std::vector<std::coroutine_handle<>> waiters;
        void finish() {
            finished = true;
            auto w = std::move(waiters);
            for (auto h : w) h.resume();
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace quill
