// Local effects, each quoted against the bandwidth baseline (repeated here so that
// both come from the same run): the wavelet denoise in the live detail stage's tiles
// at preview size and in the bake's tiles at 24 MP, clarity plus sharpen at preview
// size, film grain at 24 MP and the preview's grain and vignette pass. Every figure is a
// full render to 8-bit pixels.
#include "BenchImages.h"

#include "Model/EditAdjustments.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/DetailStage.h"
#include "Render/FilmGrain.h"
#include "Render/WaveletDenoise.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using namespace quill;
using bench::ProcessTime;

const Bitmap& preview() {
    static const Bitmap b = bench::noisyPhotoCard(1600, 1200);
    return b;
}

const Bitmap& fullSize() {
    static const Bitmap b = bench::noisyPhotoCard(6000, 4000);
    return b;
}

void denoise(benchmark::State& state, const Image& input, int tile) {
    const RenderContext context;
    ProcessTime time(state);
    for (auto _ : state) {
        auto out = WaveletDenoise::render(input, tile, 20, &context);
        if (!out) state.SkipWithError("denoise failed");
        benchmark::DoNotOptimize(out->backingBitmap());
    }
}

// The live detail stage's call: 512-pixel tiles on a decoded preview.
void BM_WaveletDenoise1600x1200Tile512(benchmark::State& state) { denoise(state, Image::fromBitmap(preview()), 512); }

// The same on the output of a colour stage, as the render chain hands it over.
void BM_WaveletDenoise1600x1200Tile512AfterColour(benchmark::State& state) {
    const Image graded = applyColorMatrix(Image::fromBitmap(preview()), ColorMatrix{.r = {1.1f, 0, 0, 0}, .bias = {0.01f, 0, 0, 0}});
    denoise(state, graded, 512);
}

// The bake's call: 1024-pixel tiles on a 24 MP photo.
void BM_WaveletDenoise6000x4000Tile1024(benchmark::State& state) { denoise(state, Image::fromBitmap(fullSize()), 1024); }

void BM_ClarityAndSharpen1600x1200(benchmark::State& state) {
    const Image input = Image::fromBitmap(preview());
    EditAdjustments a;
    a.clarity = 0.5;
    a.sharpen = 0.5;
    const RenderContext context;
    auto out = *Bitmap::allocateForOverwrite(1600, 1200);
    ProcessTime time(state);
    for (auto _ : state) {
        const Image detailed = *applyDetail(input, a, context);
        if (!context.renderInto(detailed, {0, 0, 1600, 1200}, out)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.bits());
    }
}

void BM_FilmGrain6000x4000(benchmark::State& state) {
    const Image input = Image::fromBitmap(fullSize());
    const RenderContext context;
    auto out = *Bitmap::allocateForOverwrite(6000, 4000);
    ProcessTime time(state);
    for (auto _ : state) {
        const Image grained = applyFilmGrain(input, FilmGrainPreset::medium, 0.5);
        if (!context.renderInto(grained, {0, 0, 6000, 4000}, out)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.bits());
    }
}

// The finish stage of a preview: grain and vignette in one pass, straight to 8-bit
// pixels, rendered again as a slider change renders it (the grain's noise kept).
void BM_GrainAndVignette1600x1200(benchmark::State& state) {
    const Image input = Image::fromBitmap(preview());
    const RenderContext context;
    auto out = *Bitmap::allocateForOverwrite(1600, 1200);
    ProcessTime time(state);
    for (auto _ : state) {
        const Image finished = applyFilmGrainAndVignette(input, FilmGrainPreset::medium, 0.5, 0.5);
        if (!context.renderInto(finished, {0, 0, 1600, 1200}, out)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.bits());
    }
}

// What the grain figure contains besides the grain: decoding and encoding 24 MP.
void BM_PlainRender6000x4000(benchmark::State& state) {
    const Image input = applyColorMatrix(Image::fromBitmap(fullSize()), ColorMatrix{.bias = {0.001f, 0, 0, 0}});
    const RenderContext context;
    auto out = *Bitmap::allocateForOverwrite(6000, 4000);
    ProcessTime time(state);
    for (auto _ : state) {
        if (!context.renderInto(input, {0, 0, 6000, 4000}, out)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.bits());
    }
}

#define QUILL_BENCH(name, seconds) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(seconds)->Repetitions(5)->ReportAggregatesOnly(true)

QUILL_BENCH(BM_WaveletDenoise1600x1200Tile512, 0.5);
QUILL_BENCH(BM_WaveletDenoise1600x1200Tile512AfterColour, 0.5);
QUILL_BENCH(BM_WaveletDenoise6000x4000Tile1024, 2.0);
QUILL_BENCH(BM_ClarityAndSharpen1600x1200, 0.5);
QUILL_BENCH(BM_FilmGrain6000x4000, 1.0);
QUILL_BENCH(BM_GrainAndVignette1600x1200, 1.0);
QUILL_BENCH(BM_PlainRender6000x4000, 1.0);

}  // namespace
