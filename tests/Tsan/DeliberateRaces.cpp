// A deliberate data race in each of the ways our code runs on other threads, for the
// tsan preset to prove that ThreadSanitizer still reports races there with the
// suppressions the tests run under (tests/CMakeLists.txt):
//
//   quill_tsan_races <style> race      two threads write one int with nothing ordering
//                                      them; the report must name touchRaceTarget
//   quill_tsan_races <style> ordered   the same hand-overs in order; nothing may be reported
//
// Styles: pool (runInPool, a QtConcurrent task on Qt's global pool), thread-pool (a
// function started on QThreadPool, as the tests' PoolBlocker does), serial-queue
// (SerialQueue), qthread (QThread::create), slot (a slot run by the main event loop),
// worker-slot (a slot run by a QThread's event loop), pixel-pool (parallelFor inside a
// pool task, as a render runs), qimage (the pixels of a QImage Qt allocated and QPainter
// painted), qimage-rows (our own rows under a QImage, painted with QPainter, written by
// the cleanup function Qt calls when the image goes), onnxruntime (ONNX Runtime's
// logging callback, called from inside the runtime); and three where an unrelated
// hand-over comes between the two sides of the race, which must not order them:
// slot-unrelated (a thread emits a signal nothing is connected to, the main loop then
// delivers a call of its own before its slot writes), pool-unrelated (the same from a
// pool task) and future-polled (the main thread sees a task's end through
// QFuture::isFinished(), which Qt reads relaxed). Their ordered runs hand over through
// a queued signal and through waitForFinished(). In process-started the main thread
// first starts processes with QProcess (whose child runs on this process's memory until
// it executes the program), then races, or hands over through a std::mutex, with a
// thread started afterwards.
//
// In those three each side waits for the other through a relaxed flag only. In the
// other races each side first waits for the other to arrive and then for the other's
// write, through relaxed atomics only, which order nothing for the sanitiser: so both
// writes happen, and neither after anything that would order it after the other.
#include "Platform/Imaging/Parallel.h"
#include "Platform/Tasks.h"
#include "Support/QtHandOvers.h"

#include <onnxruntime_cxx_api.h>

#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

int raceTarget = 0;

// The access every deliberate race is reported at.
[[gnu::noinline]] void touchRaceTarget(int* target) {
    *target = *target + 1;
}

// Waits, through relaxed loads, until both sides have counted themselves in `count`.
void meet(std::atomic<int>& count) {
    count.fetch_add(1, std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (count.load(std::memory_order_relaxed) < 2) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the other side of the race never came\n");
            std::_Exit(3);
        }
        std::this_thread::yield();
    }
}

std::atomic<int> arrived{0};
std::atomic<int> written{0};

// One side of the race on `target`.
void raceSide(int* target = &raceTarget) {
    meet(arrived);
    touchRaceTarget(target);
    meet(written);
}

// Each style's race and ordered run; `racy` picks which.
using Style = std::function<void(bool racy)>;

void poolTask(bool racy) {
    if (racy) {
        auto task = quill::runInPool([] { raceSide(); });
        raceSide();
        task.waitForFinished();
        return;
    }
    for (int round = 0; round < 20; ++round) {
        touchRaceTarget(&raceTarget);
        auto task = quill::runInPool([] {
            touchRaceTarget(&raceTarget);
            return raceTarget;
        });
        if (task.result() != raceTarget) std::_Exit(4);
        touchRaceTarget(&raceTarget);
    }
}

void threadPoolFunction(bool racy) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (racy) {
        pool->start([] { raceSide(); });
        raceSide();
        pool->waitForDone();
        return;
    }
    for (int round = 0; round < 20; ++round) {
        touchRaceTarget(&raceTarget);
        std::promise<void> done;
        pool->start([&done] {
            touchRaceTarget(&raceTarget);
            done.set_value();
        });
        done.get_future().wait();
        touchRaceTarget(&raceTarget);
    }
}

void serialQueue(bool racy) {
    quill::SerialQueue queue;
    if (racy) {
        auto job = queue.submit([] { raceSide(); });
        raceSide();
        job.waitForFinished();
        return;
    }
    std::vector<int> values(20, 0);
    for (int round = 0; round < 20; ++round) {
        values[std::size_t(round)] = round;
        queue.submit([&values, round] { values[std::size_t(round)] += 1; }).waitForFinished();
        touchRaceTarget(&values[std::size_t(round)]);
    }
}

void qthread(bool racy) {
    std::unique_ptr<QThread> thread(QThread::create([racy] {
        if (racy)
            raceSide();
        else
            touchRaceTarget(&raceTarget);
    }));
    if (!racy) touchRaceTarget(&raceTarget);
    thread->start();
    if (racy) raceSide();
    thread->wait();
    if (!racy) touchRaceTarget(&raceTarget);
}

// Ordered: `rounds` calls of a slot on `target`'s thread, each after the caller's write
// and each followed by a call back on the main thread; the last one quits.
void pingPong(QObject* target, int rounds) {
    touchRaceTarget(&raceTarget);
    QMetaObject::invokeMethod(
        target,
        [target, rounds] {
            touchRaceTarget(&raceTarget);
            QMetaObject::invokeMethod(
                qApp,
                [target, rounds] {
                    if (rounds > 1)
                        pingPong(target, rounds - 1);
                    else
                        qApp->quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void mainLoopSlot(bool racy) {
    std::thread other;
    if (racy) {
        other = std::thread([] { raceSide(); });
        QTimer::singleShot(0, qApp, [] {
            raceSide();
            qApp->quit();
        });
    } else {
        // A thread of ours posts to the main loop, which answers through the events.
        other = std::thread([] {
            touchRaceTarget(&raceTarget);
            QMetaObject::invokeMethod(
                qApp, [] { pingPong(qApp, 20); }, Qt::QueuedConnection);
        });
    }
    qApp->exec();
    other.join();
    if (!racy) touchRaceTarget(&raceTarget);
}

void workerSlot(bool racy) {
    QThread worker;
    QObject resident;
    resident.moveToThread(&worker);
    worker.start();
    if (racy) {
        std::thread other([] { raceSide(); });
        QMetaObject::invokeMethod(
            &resident, [] { raceSide(); }, Qt::QueuedConnection);
        other.join();
    } else {
        QTimer::singleShot(0, qApp, [&resident] { pingPong(&resident, 20); });
        qApp->exec();
    }
    worker.quit();
    worker.wait();
    if (!racy) touchRaceTarget(&raceTarget);
}

void pixelPool(bool racy) {
    if (racy) {
        std::thread other([] { raceSide(); });
        auto render = quill::runInPool([] {
            quill::imaging::parallelFor(2, 1, [](std::int64_t begin, std::int64_t) {
                if (begin == 0) raceSide();
            });
        });
        render.waitForFinished();
        other.join();
        return;
    }
    std::vector<int> rows(256);
    std::iota(rows.begin(), rows.end(), 0);
    auto render = quill::runInPool([&rows] {
        quill::imaging::parallelFor(std::int64_t(rows.size()), 4, [&rows](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y) touchRaceTarget(&rows[std::size_t(y)]);
        });
    });
    render.waitForFinished();
    for (int& row : rows) touchRaceTarget(&row);
}

void qimagePixels(bool racy) {
    QImage image(64, 64, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::darkCyan);
    }
    int* pixels = reinterpret_cast<int*>(image.bits());
    std::thread other([pixels, racy] {
        if (racy)
            raceSide(pixels);
        else
            touchRaceTarget(pixels);
    });
    if (racy) raceSide(pixels);
    other.join();
    if (!racy) touchRaceTarget(pixels);
}

void qimageRows(bool racy) {
    constexpr int kSide = 64;
    std::vector<int> rows(std::size_t(kSide * kSide), 0);
    std::thread other;
    if (racy)
        other = std::thread([&rows] { raceSide(rows.data()); });
    else
        touchRaceTarget(rows.data());
    {
        const auto cleanup = [](void* info) {
            auto* row = static_cast<int*>(info);
            if (std::getenv("QUILL_RACING"))
                raceSide(row);
            else
                touchRaceTarget(row);
        };
        QImage image(reinterpret_cast<uchar*>(rows.data()), kSide, kSide, kSide * 4, QImage::Format_ARGB32, cleanup,
                     rows.data());
        QPainter painter(&image);
        painter.fillRect(0, kSide / 2, kSide, kSide / 2, Qt::darkMagenta);
    }
    if (racy)
        other.join();
    else
        touchRaceTarget(rows.data());
}

void ORT_API_CALL runtimeLog(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {
    static std::atomic<bool> first{true};
    if (!first.exchange(false, std::memory_order_relaxed)) return;
    if (std::getenv("QUILL_RACING"))
        raceSide();
    else
        touchRaceTarget(&raceTarget);
}

void onnxRuntime(bool racy) {
    std::thread other;
    if (racy)
        other = std::thread([] { raceSide(); });
    else
        touchRaceTarget(&raceTarget);
    { Ort::Env environment(ORT_LOGGING_LEVEL_VERBOSE, "deliberate-races", runtimeLog, nullptr); }
    if (racy)
        other.join();
    else
        touchRaceTarget(&raceTarget);
}

// A signal emitted from our code, connected to what a style gives it or to nothing.
class Emitter : public QObject {
    Q_OBJECT
signals:
    void happened();
};

std::atomic<bool> otherSideDone{false};

// Waits, through relaxed loads, until the other side has set otherSideDone.
void awaitOtherSide() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!otherSideDone.load(std::memory_order_relaxed)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the other side of the race never came\n");
            std::_Exit(3);
        }
        std::this_thread::yield();
    }
}

// The main loop's side after the other side's write and its unrelated hand-overs: one
// queued call of its own delivered in between, then the write; then the loop ends.
void writeAfterAnUnrelatedDelivery() {
    QTimer::singleShot(0, qApp, [] {
        awaitOtherSide();
        QMetaObject::invokeMethod(
            qApp,
            [] {
                touchRaceTarget(&raceTarget);
                qApp->quit();
            },
            Qt::QueuedConnection);
    });
}

// Ordered: the other side writes and emits `emitter`'s signal, queued to the main
// loop, whose slot writes.
void connectToMainLoop(Emitter& emitter) {
    QObject::connect(
        &emitter, &Emitter::happened, qApp,
        [] {
            touchRaceTarget(&raceTarget);
            qApp->quit();
        },
        Qt::QueuedConnection);
}


// The other side of the two styles below: touches the target and emits, to nothing
// connected when racing (so only an unrelated emission lies between the two sides),
// to the main loop's quit when ordered.
void touchThenEmit(Emitter& emitter, bool racy) {
    touchRaceTarget(&raceTarget);
    emit emitter.happened();
    if (racy) otherSideDone.store(true, std::memory_order_relaxed);
}

void slotAfterUnrelated(bool racy) {
    Emitter emitter;
    if (racy)
        writeAfterAnUnrelatedDelivery();
    else
        connectToMainLoop(emitter);
    std::thread other([&emitter, racy] { touchThenEmit(emitter, racy); });
    qApp->exec();
    other.join();
}

void poolAfterUnrelated(bool racy) {
    Emitter emitter;
    if (racy)
        writeAfterAnUnrelatedDelivery();
    else
        connectToMainLoop(emitter);
    auto task = quill::runInPool([&emitter, racy] { touchThenEmit(emitter, racy); });
    qApp->exec();
    task.waitForFinished();
}

void futurePolled(bool racy) {
    QFuture<void> task = quill::runInPool([] { touchRaceTarget(&raceTarget); });
    if (racy) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!task.isFinished() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    } else {
        task.waitForFinished();
    }
    touchRaceTarget(&raceTarget);
    task.waitForFinished();
}

// The main thread starts a process with QProcess, as the tests' private buses do, once
// while it is the only thread and once with another thread running; then it races, or
// hands over through a std::mutex, with a thread it starts afterwards.
void startProcess() {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("true")), {});
    if (!process.waitForFinished(120000)) std::_Exit(5);
}

void processStarted(bool racy) {
    startProcess();
    std::atomic<bool> quit{false};
    std::thread peer([&quit] {
        while (!quit.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    startProcess();
    if (racy) {
        std::thread other([] { raceSide(); });
        raceSide();
        other.join();
    } else {
        std::mutex mutex;
        std::atomic<bool> handed{false};
        std::thread other([&] {
            while (!handed.load(std::memory_order_relaxed)) std::this_thread::yield();
            std::lock_guard lock(mutex);
            touchRaceTarget(&raceTarget);
        });
        {
            std::lock_guard lock(mutex);
            touchRaceTarget(&raceTarget);
        }
        handed.store(true, std::memory_order_relaxed);
        other.join();
    }
    quit.store(true, std::memory_order_relaxed);
    peer.join();
}

const std::map<std::string, Style>& styles() {
    static const std::map<std::string, Style> all{
        {"pool", poolTask},
        {"thread-pool", threadPoolFunction},
        {"serial-queue", serialQueue},
        {"qthread", qthread},
        {"slot", mainLoopSlot},
        {"worker-slot", workerSlot},
        {"pixel-pool", pixelPool},
        {"qimage", qimagePixels},
        {"qimage-rows", qimageRows},
        {"onnxruntime", onnxRuntime},
        {"slot-unrelated", slotAfterUnrelated},
        {"pool-unrelated", poolAfterUnrelated},
        {"future-polled", futurePolled},
        {"process-started", processStarted},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !styles().contains(argv[1]) || (std::strcmp(argv[2], "race") && std::strcmp(argv[2], "ordered"))) {
        std::fprintf(stderr, "usage: %s <style> race|ordered\n", argv[0]);
        return 2;
    }
    const bool racy = std::strcmp(argv[2], "race") == 0;
    // Callbacks that the libraries call without an argument of ours read the mode here.
    if (racy) ::setenv("QUILL_RACING", "1", 1);
    quill::test::TestApplication app(argc, argv);
    styles().at(argv[1])(racy);
    return 0;
}

#include "DeliberateRaces.moc"
