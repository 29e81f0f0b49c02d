#pragma once
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>

namespace quill::bench {

// The main thread's longest gap in milliseconds, as a 1 ms timer sees it (a frame
// is 16 ms), while the object lives: the timer starts when it is made and ticks
// whenever the caller's event loop runs.
class MainThreadGaps {
public:
    MainThreadGaps() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] { longestMs(); });
        tick_.start();
    }

    // The longest gap so far, the one running now included.
    double longestMs() {
        const auto now = Clock::now();
        maxGap_ = std::max(maxGap_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        return maxGap_;
    }

private:
    using Clock = std::chrono::steady_clock;
    double maxGap_ = 0;
    Clock::time_point last_ = Clock::now();
    QTimer tick_;
};

// Runs `task` to its end in an event loop and returns the main thread's longest
// gap in milliseconds (MainThreadGaps).
inline double runTimingGaps(QCoro::Task<> task) {
    QEventLoop loop;
    auto finishing = [](QCoro::Task<> t, QEventLoop& l) -> QCoro::Task<> {
        co_await t;
        QMetaObject::invokeMethod(&l, &QEventLoop::quit, Qt::QueuedConnection);
    }(std::move(task), loop);
    MainThreadGaps gaps;
    loop.exec();
    return gaps.longestMs();
}

}  // namespace quill::bench
