#pragma once
#include "Platform/Tasks.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

// Runs preview renders one at a time, off the main thread, and never starts one
// that a newer request has overtaken.
//
// The editor numbers its preview requests. Each time it schedules a new preview it
// increases its counter and stores it with setLatestSession(); a render asks with
// runIfCurrent(n, work). When the serial queue reaches the work and n is no longer
// the latest session, the work is not run and the caller gets no result. Otherwise
// the work runs with a keep-going check (isCurrent(n)), which the render polls
// between its expensive steps (the wavelet denoise between tiles, the editor before
// the finish stage and before publishing).
//
//   serializer.setLatestSession(++previewSession_);
//   auto image = co_await serializer.runIfCurrent(previewSession_, [=](auto keepGoing) {
//       return renderPreview(adjustments, keepGoing);
//   });
//   if (!image) co_return;  // overtaken
//
// latestSession is guarded by a mutex held only for one read or write, so the
// check may be called from any thread.
namespace quill {

class PreviewRenderSerializer {
public:
    using KeepGoing = std::function<bool()>;

    PreviewRenderSerializer();
    PreviewRenderSerializer(const PreviewRenderSerializer&) = delete;
    PreviewRenderSerializer& operator=(const PreviewRenderSerializer&) = delete;

    // The name of the serial queue: the bundle identifier + ".previewRender".
    const QString& queueLabel() const { return label_; }

    // Whether `session` is the newest request (0 is, on a fresh serializer).
    bool isCurrent(std::int64_t session) const;
    std::int64_t latestSession() const;
    // Marks `session` as the newest request, invalidating every older one.
    void setLatestSession(std::int64_t session);

    // Runs `work(keepGoing)` on the serial queue when `session` is still current
    // there; resumes the awaiting coroutine on its own thread with the work's result,
    // or with none when the request was overtaken before it started.
    template <typename Work>
    auto runIfCurrent(std::int64_t session, Work work)
        -> QCoro::Task<std::optional<std::invoke_result_t<Work&, KeepGoing>>> {
        using Result = std::invoke_result_t<Work&, KeepGoing>;
        // Named, not a temporary inside co_await: g++ 12 destroys a capturing lambda
        // temporary of a co_await operand twice.
        auto future = queue_.submit([this, session, work = std::move(work)]() mutable -> std::optional<Result> {
            if (!isCurrent(session)) return std::nullopt;
            return work(KeepGoing([this, session] { return isCurrent(session); }));
        });
        co_return co_await future;
    }

    // Blocks until every queued work item has returned (for owners being destroyed).
    void waitForDone() { queue_.waitForDone(); }

private:
    QString label_;
    mutable std::mutex mutex_;
    std::int64_t latestSession_ = 0;
    SerialQueue queue_;
};

}  // namespace quill
