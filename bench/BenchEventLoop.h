#pragma once
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>

namespace quill::bench {

// Runs `task` to its end in an event loop and returns the main thread's longest
// gap in milliseconds, as a 1 ms timer sees it (a frame is 16 ms).
inline double runTimingGaps(QCoro::Task<> task) {
    using Clock = std::chrono::steady_clock;
    QEventLoop loop;
    auto finishing = [](QCoro::Task<> t, QEventLoop& l) -> QCoro::Task<> {
        co_await t;
        QMetaObject::invokeMethod(&l, &QEventLoop::quit, Qt::QueuedConnection);
    }(std::move(task), loop);
    double maxGap = 0;
    auto last = Clock::now();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    tick.start();
    loop.exec();
    const auto now = Clock::now();
    return std::max(maxGap, std::chrono::duration<double, std::milli>(now - last).count());
}

}  // namespace quill::bench
