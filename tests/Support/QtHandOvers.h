#pragma once
#include <QApplication>

// The hand-overs that Qt makes between threads, shown to ThreadSanitizer.
//
// Qt is not built with ThreadSanitizer: its thread pool's queue, its futures' state
// and its posted events are handed between threads under Qt's own futex mutexes and
// atomics, which the sanitiser cannot see. Our code on both sides of such a hand-over
// is checked, so without these marks a task's captures read in the pool thread, or a
// result read after QFuture::waitForFinished(), reads as a race with the thread that
// wrote them before the hand-over. (The suppressions file, tests/Support/tsan.supp,
// leaves Qt's own intercepted calls unchecked, its pthread locks among them; these
// marks give our code back the order Qt gives it.)
//
// In a ThreadSanitizer build QtHandOvers.cpp, the object that TestApplication (so
// every test program's main) brings in, defines the exported Qt functions through
// which our code hands work over: our calls reach these definitions, which mark the
// hand-over (a release by the sender, an acquire by the receiver, on one address) and
// call Qt's own:
//   futures   reportStarted/ResultsReady/Finished/Canceled/Exception release, and
//             isCanceled/isFinished/isResultReadyAt/waitForResult/waitForFinished
//             acquire, on the future's shared state: a QtConcurrent task's start (its
//             first call is isCanceled()), its result and its end; derefT releases,
//             and acquires when it drops the last hold, for the results' destruction;
//   pools     a function started on a QThreadPool (start, tryStart) goes wrapped: the
//             start releases, the wrapper acquires before the function runs (one
//             address for every pool; our own QRunnables mark themselves, see
//             Platform/ThreadHandOver.h);
//   threads   QThread::start() has the thread release itself when it finishes, and
//             wait()/isFinished() acquire it once it has;
//   events    a signal emitted, a method invoked or an event posted from our code
//             releases one address that every event delivered (TestApplication's
//             notify) acquires before and releases after, and that a blocking
//             invokeMethod acquires on return. That is more order than Qt promises: a
//             thread that posted anything is taken to be before every later event of
//             any thread. The functor invokeMethod hands over is destroyed by whichever
//             thread drops it last (Qt's atomics again), so it goes wrapped: the call
//             releases it, the destruction acquires it.
// Qt's calls to itself are not seen; hand-overs of our own (the pixel pool, std::thread)
// need none of this. Outside a ThreadSanitizer build the file is empty.
namespace quill::test {

// The test programs' application: under ThreadSanitizer, each event is delivered
// after the events hand-over mark (above).
class TestApplication : public QApplication {
public:
    using QApplication::QApplication;
#if defined(__SANITIZE_THREAD__)
    bool notify(QObject* receiver, QEvent* event) override;
#endif
};

}  // namespace quill::test
