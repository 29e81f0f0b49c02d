// The LUT library: loading a large catalogue at start-up, and a background import
// of many cubes while the main thread keeps its event loop turning.
#include "BenchSupport.h"

#include "LUTLibrary/LUTCatalog.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/JsonRead.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An n³ grade that differs per variant, written with six decimals as exporters do.
QByteArray cubeText(int n, int variant) {
    QByteArray text = "TITLE \"Grade " + QByteArray::number(variant) + "\"\nLUT_3D_SIZE " + QByteArray::number(n) + "\n";
    text.reserve(qsizetype(n) * n * n * 27 + 64);
    char line[64];
    const double lift = (variant % 50) * 0.001;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double x = double(r) / (n - 1), y = double(g) / (n - 1), z = double(b) / (n - 1);
                const int length = std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", lift + 0.9 * x,
                                                 0.02 + 0.96 * y, 0.85 * z);
                text.append(line, length);
            }
    return text;
}

// Start-up with a catalogue of 1,000 LUTs: read, decode, sort, register paths.
void BM_CatalogLoad1000(benchmark::State& state) {
    QTemporaryDir dir;
    std::vector<quill::LUTAsset> items;
    for (int i = 0; i < 1000; ++i) {
        items.push_back({QUuid::createUuid(), QStringLiteral("Film look %1").arg(i),
                         QStringLiteral("Film look %1.cube").arg(i), 999 - i});
    }
    if (!writeBytes(QDir(dir.path()).filePath("catalog.json"), quill::encodeLUTCatalog(items))) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    quill::LUTCubeCache cache;
    for (auto _ : state) {
        quill::LUTStore store(dir.path(), cache);
        if (store.items().size() != 1000) state.SkipWithError("catalogue not loaded");
        benchmark::DoNotOptimize(store.items().data());
    }
}
BENCHMARK(BM_CatalogLoad1000)->Unit(benchmark::kMillisecond);

qint64 threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// 300 different 33³ cubes imported in the background. Reports the longest gap
// between turns of the main thread's event loop during the import (wall time,
// which includes waiting for a core on a loaded machine) and the most CPU time
// the main thread spent within one such gap (the work that blocked it).
void BM_ImportPrepared300(benchmark::State& state) {
    QTemporaryDir sources;
    for (int i = 0; i < 300; ++i) {
        if (!writeBytes(QDir(sources.path()).filePath(QStringLiteral("grade-%1.cube").arg(i)), cubeText(33, i))) {
            state.SkipWithError("cannot write the cubes");
            return;
        }
    }
    double longestStallMs = 0;
    double longestBusyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<QTemporaryDir>();
        quill::LUTCubeCache cache;
        quill::LUTStore store(library->path(), cache);
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 lastCpu = threadCpuNanoseconds();
        qint64 stall = 0;
        qint64 busy = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNanoseconds();
            stall = std::max(stall, now - last);
            busy = std::max(busy, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        tick.start();
        const auto counts = QCoro::waitFor(store.importPrepared({sources.path()}));
        tick.stop();
        stall = std::max(stall, clock.nsecsElapsed() - last);  // the final main-thread part
        busy = std::max(busy, threadCpuNanoseconds() - lastCpu);
        if (counts.imported != 300) state.SkipWithError("not every cube was imported");
        longestStallMs = std::max(longestStallMs, double(stall) / 1e6);
        longestBusyMs = std::max(longestBusyMs, double(busy) / 1e6);

        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.counters["longest_main_stall_ms"] = longestStallMs;
    state.counters["longest_main_busy_ms"] = longestBusyMs;
}
BENCHMARK(BM_ImportPrepared300)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
