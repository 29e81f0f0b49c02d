// Memory pressure: how long an event takes from simulate() until the caches are
// empty and the main-thread handlers have run, and how much resident memory
// malloc_trim gives back after about 500 MB of cached data is dropped.
#include "App/MemoryPressureMonitor.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace quill;

namespace {

// A cache of many heap blocks (each below the allocator's mmap threshold, as the
// buffers of decoded tiles and tensors are), guarded by its own lock.
struct FakeCache {
    std::mutex lock;
    std::vector<std::unique_ptr<char[]>> blocks;
    void fill(std::size_t bytes, std::size_t block) {
        std::lock_guard guard(lock);
        for (std::size_t done = 0; done < bytes; done += block) {
            blocks.emplace_back(new char[block]);
            std::fill_n(blocks.back().get(), block, char(1));
        }
    }
    void release() {
        std::lock_guard guard(lock);
        blocks.clear();
        blocks.shrink_to_fit();
    }
};

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Caches {
    FakeCache caches[8];
    Caches() {
        std::vector<MemoryPressureMonitor::Purge> purges;
        for (FakeCache& cache : caches) purges.push_back({"fake", [&cache] { cache.release(); }});
        MemoryPressureMonitor::setPurgesForTesting(std::move(purges));
    }
    ~Caches() { MemoryPressureMonitor::setPurgesForTesting({}); }
    void fill(std::size_t total) {
        for (FakeCache& cache : caches) cache.fill(total / 8, 96 * 1024);
    }
};

// Runs one event and the main thread's part; returns when the notification arrived.
void runEvent(int& notifications) {
    const int before = notifications;
    MemoryPressureMonitor::simulate();
    while (notifications == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_SimulateUntilMainThreadHandlersRan(benchmark::State& state) {
    Caches caches;
    QObject context;
    int notifications = 0;
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kDidReceiveMemoryPressure), &context,
                                         [&](const QVariantMap&) { ++notifications; });
    for (auto _ : state) {
        state.PauseTiming();
        caches.fill(std::size_t(state.range(0)) << 20);
        state.ResumeTiming();
        runEvent(notifications);
    }
}
BENCHMARK(BM_SimulateUntilMainThreadHandlersRan)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResidentMemoryAroundMallocTrim(benchmark::State& state) {
    Caches caches;
    QObject context;
    int notifications = 0;
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kDidReceiveMemoryPressure), &context,
                                         [&](const QVariantMap&) { ++notifications; });
    double filled = 0, freedWithoutTrim = 0, afterEvent = 0;
    for (auto _ : state) {
        caches.fill(std::size_t(500) << 20);
        filled = residentMegabytes();
        // The same release without the trim, for comparison.
        for (FakeCache& cache : caches.caches) cache.release();
        freedWithoutTrim = residentMegabytes();
        caches.fill(std::size_t(500) << 20);
        runEvent(notifications);
        afterEvent = residentMegabytes();
    }
    state.counters["rss_filled_MB"] = filled;
    state.counters["rss_freed_no_trim_MB"] = freedWithoutTrim;
    state.counters["rss_after_event_MB"] = afterEvent;
}
BENCHMARK(BM_ResidentMemoryAroundMallocTrim)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
