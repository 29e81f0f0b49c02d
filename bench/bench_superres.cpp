// Super resolution and colourisation, beside the bandwidth baseline of the same run:
//   - ×2 of 2000 × 1500 with a tiny ×2 model of tile 64 (stride 48: 42 × 32 = 1344
//     tiles): the whole tiled pass, and the model alone on one tile, so that the
//     overhead per tile beyond the model is (pass − tiles × model) / tiles;
//   - colour recombination of 24 MP (6000 × 4000) from 512 × 512 a/b planes.
#include "BenchSupport.h"

#include "Platform/ML/MLModel.h"
#include "Restoration/Colorize.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/SuperResolution.h"
#include "Restoration/SuperResolutionTiles.h"

#include <random>

using namespace quill;

namespace {

// The fixed seed gives the same picture on every run, so timings stay comparable. Each fourth byte
// is set to 255 without drawing a random number, which keeps every pixel opaque.
Bitmap noise(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    std::mt19937 rng(7);
    std::uint8_t* p = b.mutableBits();
    for (std::int64_t i = 0; i < b.byteCount(); ++i) p[i] = (i & 3) == 3 ? 255 : std::uint8_t(rng());
    return b;
}

// The function-local static loads the model once, on the first call, and the tile and whole-pass
// benchmarks share it. A failed load is kept too: later calls return null without trying again, so
// callers must check.
CoreMLSuperResolver* resolverX2() {
    static CoreMLSuperResolver resolver = [] {
        CoreMLSuperResolver r;
        auto m = MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/SR2Tile64.onnx"), MLComputeUnits::cpuOnly);
        if (m) r.model = *m;
        r.inputName = "image";
        r.outputName = "output";
        // Scale, tile size and tensor names are set by hand here, so they have to change together
        // with the model file.
        r.nativeScale = 2;
        r.tileSize = 64;
        return r;
    }();
    return resolver.model ? &resolver : nullptr;
}

// The tensor is built once before the loop, so converting the bitmap is not timed, only predict()
// is.
void BM_SuperResolutionTileModelOnly(benchmark::State& state) {
    auto* r = resolverX2();
    if (!r) return state.SkipWithError("no model");
    const MLTensor input = *CoreMLImageBridge::pixelBuffer(noise(64, 64));
    for (auto _ : state) {
        auto out = r->model->predict({{"image", input}}, {"output"});
        benchmark::DoNotOptimize(out);
    }
}

// Starts from a bitmap on each iteration, so the difference from the model-only time is what
// predictTile() adds around the model.
void BM_SuperResolutionTile(benchmark::State& state) {
    auto* r = resolverX2();
    if (!r) return state.SkipWithError("no model");
    const Bitmap tile = noise(64, 64);
    for (auto _ : state) {
        auto out = r->predictTile(tile);
        benchmark::DoNotOptimize(out);
    }
}

void BM_SuperResolutionX2_2000x1500(benchmark::State& state) {
    auto* r = resolverX2();
    if (!r) return state.SkipWithError("no model");
    const Bitmap image = noise(2000, 1500);
    for (auto _ : state) {
        auto out = r->upscaleTiles(image);
        // A failed pass ends the benchmark with an error, so that an early exit is not reported as
        // a fast time.
        if (!out) return state.SkipWithError("pass failed");
        benchmark::DoNotOptimize(out);
    }
    // The 64 must equal the resolver's tileSize, or the counter describes a different tiling from
    // the one timed.
    state.counters["tiles"] = double(superResolutionTilePlan(2000, 1500, 64).tiles.size());
}

void BM_ColorRecombination24MP(benchmark::State& state) {
    const Bitmap photo = noise(6000, 4000);
    // Two planes of 512 × 512 make 524,288 floats, which must match the tensor's shape below.
    std::vector<float> values(std::size_t(2) * 512 * 512);
    std::mt19937 rng(3);
    // Whole numbers from -50 to 49: a remainder of 73 becomes 23.
    for (float& v : values) v = float(int(rng() % 100)) - 50.0f;
    const MLTensor ab = *MLTensor::fromFloats({1, 2, 512, 512}, values);
    for (auto _ : state) {
        auto out = composeColorized(photo, ab, 512);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

// Wall time also covers work done on other threads, which the main thread's CPU time would miss.
BENCHMARK(BM_SuperResolutionTileModelOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SuperResolutionTile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SuperResolutionX2_2000x1500)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColorRecombination24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
