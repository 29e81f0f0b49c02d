/*
 * Chains operations by replacing last_ with the new turn's future before any wait, so callers
 * queue in call order.
 */
#include "Library/FileOperationQueue.h"

namespace quill {

QCoro::Task<FileOperationQueue::Turn> FileOperationQueue::takeTurn() {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> previous = last_;
    last_ = done->future();
    if (!previous.isFinished()) co_await previous;
    co_return Turn(std::move(done));
}

}  // namespace quill
