// Shared main: a Qt application (some code under test needs one), then Google Benchmark.
#include <QApplication>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

// The memory bandwidth baseline every benchmark quotes its ratio against: one
// parallel pass that reads a 6000x4000 float RGBA image and writes another.
// Registered here so that every benchmark program measures it in the same run.
namespace {

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;
constexpr std::size_t kFloats = kWidth * kHeight * 4;

void BM_BandwidthBaseline(benchmark::State& state) {
    std::unique_ptr<float[]> src(new float[kFloats]);
    std::unique_ptr<float[]> dst(new float[kFloats]);
    quill::bench::parallelBands(kHeight, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t i = y0 * kWidth * 4; i < y1 * kWidth * 4; ++i) src[i] = float(i & 1023) * (1.f / 1024.f);
        std::memset(dst.get() + y0 * kWidth * 4, 0, (y1 - y0) * kWidth * 4 * sizeof(float));
    });
    for (auto _ : state) {
        quill::bench::parallelBands(kHeight, [&](std::size_t y0, std::size_t y1) {
            const float* s = src.get() + y0 * kWidth * 4;
            float* d = dst.get() + y0 * kWidth * 4;
            const std::size_t n = (y1 - y0) * kWidth * 4;
            for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
        });
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFloats * sizeof(float) * 2);
}
BENCHMARK(BM_BandwidthBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // the view benchmarks need widgets
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
