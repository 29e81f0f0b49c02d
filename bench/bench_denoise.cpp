// The neural denoise bake on a 4000 × 3000 photo with a tiny model (the image plus
// its noise map), so that what remains is our own overhead: rendering the input,
// the 63 tiles of TiledModelPrediction (cut, mirror-pad, bridge conversions, noise
// map, placing the cores) and the border frame, kept as a bitmap.
// The model alone on one 512 × 512 tile is measured beside it:
//   overhead per tile ≈ (bake − tiles × model alone) / tiles.
#include "BenchImages.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/TiledModelPrediction.h"

#include <QFile>
#include <QTemporaryDir>

#include <random>

using namespace quill;

namespace {

// A resources folder holding the test model as "Denoise".
const QTemporaryDir& resources() {
    static QTemporaryDir dir = [] {
        QTemporaryDir d;
        QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/DenoiseNoiseMap.onnx"), d.filePath(QStringLiteral("Denoise.onnx")));
        setApplicationResourcesDirectory(d.path());
        return d;
    }();
    return dir;
}

void BM_DenoiseModelOnly512(benchmark::State& state) {
    (void)resources();
    auto model = DenoiseBakeService::loadNeuralModel();
    if (!model) return state.SkipWithError("no model");
    const MLFeatures inputs{{"x", *CoreMLImageBridge::pixelBuffer(bench::noiseBitmap(512, 512))},
                            {"noise_map", DenoiseBakeService::makeNoiseMap(10)}};
    for (auto _ : state) {
        auto out = (*model)->predict(inputs, {"y"});
        benchmark::DoNotOptimize(out);
    }
}

void BM_NeuralDenoiseBake4000x3000(benchmark::State& state) {
    (void)resources();
    if (!DenoiseBakeService::loadNeuralModel()) return state.SkipWithError("no model");
    const Image image = Image::fromBitmap(bench::noiseBitmap(4000, 3000));
    const RenderContext context;
    for (auto _ : state) {
        auto result = DenoiseBakeService::bake(image, 10.0, DenoiseBakeMethod::neural);
        if (!result || result->modelSkipped) return state.SkipWithError("the model did not run");
        // Kept the way the editor keeps results (a bitmap at the origin).
        Image kept = context.materialised(result->image);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["tiles"] = double(modelTilePlan(4000, 3000).size());
}

}  // namespace

BENCHMARK(BM_DenoiseModelOnly512)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NeuralDenoiseBake4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
