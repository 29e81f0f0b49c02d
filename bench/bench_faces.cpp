// Face detection and restoration costs:
//   - detection on a 24 MP photo (9000 × 2667, so the search runs on the 8192 ×
//     2427 copy) with the cascade, the whole way (copy, render, cascade); and the
//     cascade stage alone on the rendered copy;
//   - a restore pass over 5 faces with the tiny 512 × 512 tint model (loading
//     included, crops rendered), against 5 bare predictions of the same model:
//     the difference is the pass's own overhead.
#include "BenchSupport.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceRestoreService.h"
#include "Restoration/ModelImageResampling.h"
#include "Restoration/ModelLocations.h"

#include <QFile>
#include <QTemporaryDir>

#include <random>

using namespace quill;

namespace {

// Smooth shading with fine grain: textured enough that the cascade cannot reject
// most windows at its first stage.
Bitmap photoLike(int w, int h) {
    // Every pixel comes from its position and a generator with a fixed seed, so each run of the
    // program searches the same picture and timings can be compared.
    Bitmap b = *Bitmap::allocate(w, h);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.mutableRow(y);
        for (int x = 0; x < w; ++x) {
            // Two ramps (up to 96 across and 70 down) plus a 37 × 53 checkerboard that adds 0 or
            // 40: base runs from 60 to at most 266. The grain shifts it by -12 to +11, so v could
            // reach 277 without the clamp, and the cast to a byte would wrap bright pixels to
            // dark.
            const int base = 60 + (x * 97 / w) + (y * 71 / h) + int(40 * ((x / 37 + y / 53) % 2));
            const int v = std::clamp(base + int(rng() % 24) - 12, 0, 255);
            row[4 * x] = std::uint8_t(v), row[4 * x + 1] = std::uint8_t(v * 9 / 10), row[4 * x + 2] = std::uint8_t(v * 8 / 10);
            row[4 * x + 3] = 255;
        }
    }
    return b;
}

// Generated at the first call and kept until the program ends, so both detection benchmarks search
// the same pixels and pay for the 24 million of them once.
const Image& photo24MP() {
    static const Image image = Image::fromBitmap(photoLike(9000, 2667));
    return image;
}

void BM_DetectFaces24MPCascade(benchmark::State& state) {
    if (!faceCascadePath()) return state.SkipWithError("no cascade");
    // The primary stage is left empty and the cascade's factory is passed uncalled, so the search
    // rests on the cascade.
    auto detector = std::make_shared<HybridFaceDetector>(HybridFaceDetector::PrimaryStage{}, makeCascadeFaceStage);
    const FaceRestoreService service(detector, FaceRestoreModelID::gfpgan14);
    for (auto _ : state) {
        auto faces = service.detectFaces(photo24MP());
        benchmark::DoNotOptimize(faces);
    }
}

void BM_CascadeStageOnly8192Copy(benchmark::State& state) {
    const auto stage = makeCascadeFaceStage();
    if (!stage) return state.SkipWithError("no cascade");
    // The shrinking and the rendering happen before the loop, so only the cascade is timed. Set
    // against the benchmark above, the difference is what the copy and its render cost.
    const Image copy = downscaled(photo24MP(), kFaceDetectionMaxSide);
    const Bitmap picture = *RenderContext().renderBitmap(copy, copy.extent().integral());
    for (auto _ : state) {
        auto faces = (*stage)(picture);
        benchmark::DoNotOptimize(faces);
    }
}

// Puts the tint model under the file name the restorer is looked up by, then points the resources
// directory at that folder. The folder is deleted with this object, so its users keep it static:
// it must outlive every load.
struct TintModelFolder {
    QTemporaryDir dir;
    TintModelFolder() {
        QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/FaceTint512.onnx"), dir.filePath(QStringLiteral("FaceRestoration_v14.onnx")));
        setApplicationResourcesDirectory(dir.path());
    }
};

// Given as x, y, width, height. They do not overlap and lie inside the 4000 × 3000 picture: the
// last one ends at 3540 × 2460.
const std::vector<Rect> kFiveFaces{{300, 300, 220, 260}, {1000, 400, 180, 200}, {1700, 900, 300, 340},
                                   {2600, 1500, 150, 170}, {3300, 2200, 240, 260}};

void BM_RestorePass5Faces(benchmark::State& state) {
    static TintModelFolder folder;
    const Image image = Image::fromBitmap(photoLike(4000, 3000));
    // No detector is needed, because the face rectangles are handed to the pass directly.
    const FaceRestoreService service(nullptr, FaceRestoreModelID::gfpgan14);
    RenderContext context;
    for (auto _ : state) {
        auto pass = service.restoreFaces(image, kFiveFaces);
        // A pass that dropped a face would do less work and look faster, so anything but five
        // crops ends the run.
        if (!pass || pass->crops.size() != 5) return state.SkipWithError("pass failed");
        for (const auto& crop : pass->crops) {
            auto pixels = context.renderBitmap(crop.crop, crop.rect);
            benchmark::DoNotOptimize(pixels);
        }
    }
}

void BM_FiveBarePredictions(benchmark::State& state) {
    auto model = MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/FaceTint512.onnx"), MLComputeUnits::cpuOnly);
    if (!model) return state.SkipWithError("no model");
    // Converted once, outside the loop, at the model's own 512 × 512 size: the loop then holds
    // predictions alone, with neither loading nor conversion.
    const MLTensor input = *CoreMLImageBridge::pixelBuffer(photoLike(512, 512));
    for (auto _ : state) {
        // Five predictions match the five faces of the restore pass, so the two times can be
        // subtracted directly.
        for (int i = 0; i < 5; ++i) {
            auto out = (*model)->predict({{"image", input}}, {"restored"});
            benchmark::DoNotOptimize(out);
        }
    }
}

void BM_LoadRestorer(benchmark::State& state) {
    static TintModelFolder folder;
    for (auto _ : state) {
        // The restorer is dropped at the end of each iteration, so its release is timed along with
        // the load.
        auto restorer = FaceRestoreService::loadRestorer(FaceRestoreModelID::gfpgan14);
        if (!restorer) return state.SkipWithError("no restorer");
        benchmark::DoNotOptimize(restorer);
    }
}

}  // namespace

BENCHMARK(BM_DetectFaces24MPCascade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CascadeStageOnly8192Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestorePass5Faces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveBarePredictions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadRestorer)->Unit(benchmark::kMillisecond)->UseRealTime();
