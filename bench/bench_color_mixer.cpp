// The colour-mixer pixel kernel over a 1600x1200 float RGBA preview with two
// moved bands, on one core and on all cores. Compare with bench_bandwidth.
#include "BenchSupport.h"

#include "Model/ColorMixerKernel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kWidth = 1600;
constexpr std::size_t kHeight = 1200;

// Smooth hues across, lightness down, a grey strip: roughly how a photo's colours vary.
std::vector<float> makePreview() {
    std::vector<float> image(kWidth * kHeight * 4);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            const float hue = float(x) / kWidth * 6.2831853f;
            const float light = 0.2f + 0.6f * float(y) / kHeight;
            const float chroma = x < kWidth / 10 ? 0.0f : 0.25f;
            float* p = &image[(y * kWidth + x) * 4];
            // The three cosines are a third of a turn apart and sum to zero, so the channel mean
            // stays at `light`. Single channels can leave 0 to 1: at x = 800, y = 0 red is 0.2 -
            // 0.25 = -0.05.
            p[0] = light + chroma * std::cos(hue);
            p[1] = light + chroma * std::cos(hue - 2.0943951f);
            p[2] = light + chroma * std::cos(hue + 2.0943951f);
            p[3] = 1.0f;
        }
    return image;
}

quill::ColorMixer typicalMixer() {
    quill::ColorMixer mixer;
    mixer.red = {0.2, -0.3, 0.1};
    mixer.blue = {-0.1, 0.4, -0.2};
    return mixer;
}

void run(benchmark::State& state, bool parallel) {
    const std::vector<float> source = makePreview();
    std::vector<float> image = source;
    const quill::ColorMixerKernel kernel(typicalMixer());
    for (auto _ : state) {
        // The kernel works in place, so each iteration starts from a fresh copy; otherwise the mix
        // would pile up on its own output. The pause keeps the copy out of the figure.
        state.PauseTiming();
        std::memcpy(image.data(), source.data(), source.size() * sizeof(float));
        state.ResumeTiming();
        const auto rows = [&](std::size_t y0, std::size_t y1) {
            // The offset counts floats but the length counts pixels: rows 300 to 600 start at
            // float 1,920,000 and span 480,000 pixels. Bands share no rows, so the threads need no
            // lock.
            kernel.applyToRgba(image.data() + y0 * kWidth * 4, (y1 - y0) * kWidth);
        };
        if (parallel)
            quill::bench::parallelBands(kHeight, rows);
        else
            rows(0, kHeight);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
}

void BM_ColorMixerPreviewOneCore(benchmark::State& state) { run(state, false); }
void BM_ColorMixerPreviewAllCores(benchmark::State& state) { run(state, true); }
// Real time is used because the all-cores run does its work in other threads, which the calling
// thread's processor time would miss.
BENCHMARK(BM_ColorMixerPreviewOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ColorMixerPreviewAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
