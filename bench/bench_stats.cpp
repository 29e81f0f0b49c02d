// Histogram and auto-enhance measurements, quoted against the bandwidth baseline
// that BenchMain.cpp registers in this program (run with --benchmark_repetitions=5
// so that it reports medians like the rest).
//   - the editor's histogram after every preview render: a 1600 × 1200 preview bitmap;
//   - the same from an image through a render (the analysis's form);
//   - the pixel statistics of a 640 × 480 copy alone;
//   - the whole auto-enhance analysis of a 1600 × 1200 preview (640-pixel copy,
//     histogram, statistics, white balance).
#include "BenchImages.h"

#include "Platform/Imaging/RenderContext.h"
#include "Render/AutoEnhance.h"
#include "Render/ImageHistogram.h"
#include "Render/ImageStats.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace quill;

const Bitmap& preview() {
    static const Bitmap b = bench::noisyPhotoCard(1600, 1200);
    return b;
}

void BM_HistogramOfPreviewBitmap1600(benchmark::State& state) {
    for (auto _ : state) {
        const ImageHistogram h = ImageHistogram::fromBitmap(preview(), 1600);
        benchmark::DoNotOptimize(h.luma.data());
    }
}

void BM_HistogramOfImage1600(benchmark::State& state) {
    const Image image = Image::fromBitmap(preview());
    const RenderContext context;
    for (auto _ : state) {
        const ImageHistogram h = ImageHistogram::fromImage(image, context, 1600);
        benchmark::DoNotOptimize(h.luma.data());
    }
}

void BM_PixelStats640x480(benchmark::State& state) {
    static const Bitmap small = bench::noisyPhotoCard(640, 480);
    for (auto _ : state) {
        const ImageStats s = computePixelStats(small);
        benchmark::DoNotOptimize(s.detailScore);
    }
}

void BM_AutoEnhanceAnalysisOfPreview1600(benchmark::State& state) {
    const Image image = Image::fromBitmap(preview());
    for (auto _ : state) {
        const AutoEnhanceSuggestion a = analyzeAutoEnhance(image, 0);
        benchmark::DoNotOptimize(a.exposure);
    }
}

#define QUILL_BENCH(name, seconds) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(seconds)->Repetitions(5)->ReportAggregatesOnly(true)

QUILL_BENCH(BM_HistogramOfPreviewBitmap1600, 0.3);
QUILL_BENCH(BM_HistogramOfImage1600, 0.3);
QUILL_BENCH(BM_PixelStats640x480, 0.3);
QUILL_BENCH(BM_AutoEnhanceAnalysisOfPreview1600, 0.5);

}  // namespace
