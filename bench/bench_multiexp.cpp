// Multiple-exposure renderer measurements, quoted against the bandwidth baseline that
// BenchMain.cpp registers in this program. Run on two cores as the figures are asked
// for: taskset -c 0,1 ./bench_multiexp (the pixel pool sizes itself from the affinity).
//   - the live preview: a 6000 × 4000 canvas rendered at 1600 px from 1600 × 1066
//     preview copies, with 2, 4 and 8 layers in each mode (median and p95 of single
//     renders; the editor starts at most one every 70 ms);
//   - the export: the same canvas at full size from three 6000 × 4000 layers, with the
//     render's peak resident memory above what it started with;
//   - cancellation latency: a full-size render cancelled at 100 random moments, time
//     from cancel() to the render's return (p50, p99, max).
// Layer images are premultiplied RGBA8888 (the form the renderer draws from), so no
// render pays a format conversion.
#include "BenchImages.h"

#include "Tools/MultipleExposureRenderer.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace quill;
using Mode = MultipleExposureBlendMode;
using Input = MultipleExposureRenderer::RenderInput;
using Clock = std::chrono::steady_clock;

constexpr Size kCanvas{6000, 4000};

QImage photo(int width, int height) {
    const Bitmap card = bench::noisyPhotoCard(width, height);
    return QImage(card.bits(), width, height, int(card.bytesPerRow()), QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// `count` layers over the canvas, each a little shifted, with equal weights (opacity 1
// in normal, as the editor sets on entering it).
std::vector<Input> layers(int count, const QImage& image, Mode mode) {
    std::vector<Input> inputs;
    const double weight = mode == Mode::normal ? 1.0 : 1.0 / count;
    for (int i = 0; i < count; ++i) inputs.push_back({image, false, weight, 1, {i * 37.5, i * 21.25}, {6000, 4000}});
    return inputs;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size())) - 1));
    return values[at];
}

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_Preview1600(benchmark::State& state) {
    static const QImage preview = photo(1600, 1066);
    const Mode mode = Mode(state.range(0));
    const std::vector<Input> inputs = layers(int(state.range(1)), preview, mode);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto image = MultipleExposureRenderer::renderMultipleExposure(inputs, mode, 1600, CancellationToken{}, kCanvas);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!image || image->width() != 1600) state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.SetLabel(rawValue(mode).toStdString());
}

const QImage& fullSizePhoto() {
    static const QImage image = photo(6000, 4000);
    return image;
}

void BM_Export6000x4000ThreeLayers(benchmark::State& state) {
    const Mode mode = Mode(state.range(0));
    const std::vector<Input> inputs = layers(3, fullSizePhoto(), mode);
    std::int64_t peakAbove = 0;
    for (auto _ : state) {
        const std::int64_t before = residentBytes();
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> peak{before};
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        {
            const auto image = MultipleExposureRenderer::renderMultipleExposure(inputs, mode, std::nullopt,
                                                                                CancellationToken{}, kCanvas);
            if (!image) state.SkipWithError("no image");
            peak = std::max(peak.load(), residentBytes());
        }
        done = true;
        sampler.join();
        peakAbove = std::max(peakAbove, peak.load() - before);
    }
    state.counters["peak_MB_above_start"] = double(peakAbove) / (1 << 20);
    state.counters["peak_bytes_per_px"] = double(peakAbove) / (kCanvas.width * kCanvas.height);
    state.SetLabel(rawValue(mode).toStdString());
}

void BM_CancellationLatencyFullSize(benchmark::State& state) {
    const std::vector<Input> inputs = layers(3, fullSizePhoto(), Mode::weighted);
    // One uncancelled render gives the span the random moments are drawn from.
    const auto start = Clock::now();
    (void)MultipleExposureRenderer::renderMultipleExposure(inputs, Mode::weighted, std::nullopt, CancellationToken{}, kCanvas);
    const double fullMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::mt19937 rng(78);
    std::uniform_real_distribution<double> moment(0, fullMs);
    std::vector<double> latencies;
    int finishedFirst = 0;
    for (auto _ : state) {
        for (int sample = 0; sample < 100; ++sample) {
            CancellationToken token;
            std::atomic<std::int64_t> returnedAt{0};
            std::thread render([&] {
                const auto image =
                    MultipleExposureRenderer::renderMultipleExposure(inputs, Mode::weighted, std::nullopt, token, kCanvas);
                returnedAt = Clock::now().time_since_epoch().count();
                benchmark::DoNotOptimize(image);
            });
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(rng)));
            const auto cancelledAt = Clock::now().time_since_epoch().count();
            token.cancel();
            render.join();
            if (returnedAt.load() <= cancelledAt) {
                ++finishedFirst;
                continue;
            }
            latencies.push_back(double(returnedAt.load() - cancelledAt) / 1e6);
        }
    }
    state.counters["full_render_ms"] = fullMs;
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["finished_before_cancel"] = finishedFirst;
}

void previewArguments(benchmark::internal::Benchmark* b) {
    for (int mode = 0; mode < 4; ++mode)
        for (int count : {2, 4, 8}) b->Args({mode, count});
}

// CPU: the whole process's, so that on a busy machine the work of one render can be told
// from the time it waited for a core.
BENCHMARK(BM_Preview1600)->Apply(previewArguments)->ArgNames({"mode", "layers"})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MeasureProcessCPUTime()->Iterations(40);
BENCHMARK(BM_Export6000x4000ThreeLayers)->ArgName("mode")->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(3);
BENCHMARK(BM_CancellationLatencyFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
