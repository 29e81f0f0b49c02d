#pragma once
#include "Platform/Tasks.h"

#include <QFuture>
#include <QPromise>

#include <memory>

// The file work of one window's workspace: a worker thread on which the bytes of
// copies, moves and trashes run, one job at a time in submission order, so the
// window stays responsive while a large file is copied; and the turns that let
// one file operation of the window run at a time.
//
//   auto turn = co_await queue.takeTurn();      // waits for the running operation
//   auto moving = queue.run([=] { return FileOps::moveNoReplace(a, b); });
//   const auto moved = co_await moving;         // resumes on the main thread
//
// Made with the workspace on first use; its destructor waits for a running job.
// Threads: takeTurn() and run() on the main thread; jobs on the worker.
namespace quill {

class FileOperationQueue {
public:
    // Held while an operation runs; the next operation's turn starts when it goes.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<QPromise<void>> done) : done_(std::move(done)) {}
        Turn(Turn&&) = default;
        Turn& operator=(Turn&&) = default;
        ~Turn() {
            if (done_) done_->finish();
        }

    private:
        std::shared_ptr<QPromise<void>> done_;
    };

    // Completes when every operation that took its turn earlier has ended.
    QCoro::Task<Turn> takeTurn();
    // Queues `work` on the worker thread; its future can be co_awaited.
    template <typename F>
    auto run(F&& work) {
        return worker_.submit(std::forward<F>(work));
    }

private:
    SerialQueue worker_;
    QFuture<void> last_ = QtFuture::makeReadyFuture();
};

}  // namespace quill
