// The cost of running image models through the bridge and the tiler, measured
// with an identity model so that what remains is our own overhead:
//   - one 512 × 512 tile: the model alone, the bridge conversions alone, and the
//     whole image → tensor → model → image path;
//   - a 4000 × 3000 tiled pass (ceil(4000/448) × ceil(3000/448) = 63 tiles), with
//     the model and with a pass-through prediction (tiling overhead only).
#include "BenchImages.h"

#include "Platform/ML/MLModel.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/TiledModelPrediction.h"

#include <random>

using namespace quill;

namespace {

std::shared_ptr<const MLModel> identity512() {
    static auto model = [] {
        auto m = MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/IdentityFixed512.onnx"), MLComputeUnits::cpuOnly);
        return m ? *m : nullptr;
    }();
    return model;
}

void BM_TileModelOnly(benchmark::State& state) {
    auto model = identity512();
    if (!model) return state.SkipWithError("no model");
    const MLTensor input = *CoreMLImageBridge::pixelBuffer(bench::noiseBitmap(512, 512));
    for (auto _ : state) {
        auto out = model->predict({{"image", input}}, {"output"});
        benchmark::DoNotOptimize(out);
    }
}

void BM_TileBridgeConversionsOnly(benchmark::State& state) {
    const Bitmap tile = bench::noiseBitmap(512, 512);
    const MLTensor output = *CoreMLImageBridge::pixelBuffer(tile);
    for (auto _ : state) {
        auto in = CoreMLImageBridge::pixelBuffer(tile);
        auto back = CoreMLImageBridge::image(output, MultiArrayValueRange::detect);
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(back);
    }
}

void BM_TileThroughBridge(benchmark::State& state) {
    auto model = identity512();
    if (!model) return state.SkipWithError("no model");
    const Bitmap tile = bench::noiseBitmap(512, 512);
    for (auto _ : state) {
        auto out = CoreMLImageBridge::predictImage(*model, "image", "output", tile);
        benchmark::DoNotOptimize(out);
    }
}

void BM_TiledPass4000x3000(benchmark::State& state) {
    auto model = identity512();
    if (!model) return state.SkipWithError("no model");
    const Bitmap image = bench::noiseBitmap(4000, 3000);
    const ModelTilePrediction predict = [&](const Bitmap& tile) {
        return CoreMLImageBridge::predictImage(*model, "image", "output", tile);
    };
    for (auto _ : state) {
        auto out = predictTiled(image, predict);
        benchmark::DoNotOptimize(out);
    }
    state.counters["tiles"] = double(modelTilePlan(4000, 3000).size());
}

void BM_TiledPass4000x3000PassThrough(benchmark::State& state) {
    const Bitmap image = bench::noiseBitmap(4000, 3000);
    // A constant result: what remains is cutting, padding and placing the tiles.
    const Bitmap result = bench::noiseBitmap(512, 512);
    const ModelTilePrediction predict = [&](const Bitmap&) -> std::expected<Bitmap, ModelRunError> { return result; };
    for (auto _ : state) {
        auto out = predictTiled(image, predict);
        benchmark::DoNotOptimize(out);
    }
}

// The floor of any tiled pass: one fresh 4000 × 3000 result holding a copy of the input.
void BM_ResultBufferCopy4000x3000(benchmark::State& state) {
    const Bitmap image = bench::noiseBitmap(4000, 3000);
    for (auto _ : state) {
        Bitmap result = image;
        benchmark::DoNotOptimize(result.mutableBits());
    }
}

}  // namespace

BENCHMARK(BM_TileModelOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TileBridgeConversionsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TileThroughBridge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TiledPass4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TiledPass4000x3000PassThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResultBufferCopy4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
