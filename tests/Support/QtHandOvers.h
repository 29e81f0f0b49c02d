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
// hand-over (a release by the sender, an acquire by the receiver) on the object it
// hands over, and call Qt's own. Only what Qt orders under a lock of its own is marked:
//   futures   reportStarted/ResultsReady/Finished/Canceled/Exception release, and
//             isResultReadyAt/waitForResult/waitForFinished acquire, on the future's
//             shared state (each under the future's mutex in Qt); derefT releases, and
//             acquires when it drops the last hold, for the results' destruction.
//             isFinished() and isCanceled() order nothing: Qt reads that state relaxed;
//   pools     a function or a runnable (a QtConcurrent task) started on a QThreadPool
//             (start, tryStart) goes wrapped, and the wrapper is the key: the start
//             releases it, the pool thread acquires it before the task runs. The task's
//             future holds the wrapper as its runnable, so a thread that waits for it
//             may still run it itself, as Qt lets it (our own QRunnables mark
//             themselves too, see Platform/ThreadHandOver.h). Each task's end releases
//             its pool, which waitForDone() acquires once every task has ended;
//   threads   QThread::start() has the thread release itself when it finishes, and
//             wait()/isFinished() acquire it once it has;
//   events    an event posted from our code releases the event, which its delivery
//             (TestApplication's notify) acquires; a signal emitted from our code
//             releases that signal of that sender (one key per sender and signal), which
//             the delivery of a call it queued acquires; deleteLater() releases the
//             object, its deferred deletion acquires it. A functor handed to
//             invokeMethod goes wrapped: the call releases it, its run acquires it and
//             releases it again for its destruction (by whichever thread drops it last,
//             under Qt's atomics), and a blocking call's caller acquires the run's end.
//             A hand-over of one object orders nothing of any other: a signal emitted
//             or an event delivered in between leaves a race between two threads seen.
//   processes a QProcess start's vfork-style clone, whose child runs on this process's
//             memory until it executes the program, bypasses the sanitiser's clone
//             interceptor, whose fork bookkeeping in that child would undo the
//             starting thread's (its locks, then all of it, unseen ever after).
// Qt's calls to itself are not seen; hand-overs of our own (the pixel pool, std::thread)
// need none of this. Outside a ThreadSanitizer build the file is empty.
namespace quill::test {

// The test programs' application: under ThreadSanitizer, each event is delivered
// after its hand-over's acquire (above).
class TestApplication : public QApplication {
public:
    using QApplication::QApplication;
#if defined(__SANITIZE_THREAD__)
    bool notify(QObject* receiver, QEvent* event) override;
#endif
};

}  // namespace quill::test
