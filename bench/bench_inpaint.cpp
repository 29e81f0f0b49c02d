// The inpainting engine's own cost on a 24 MP (6000 × 4000) photo:
//   - the mask region planner's analysis of a mask with 12 brush strokes (bytes in,
//     groups out: max-pooled copy, components, seeded labels, leftover scan, groups);
//   - reading the mask image back as bytes (once per run);
//   - whole runs with one and with 12 stroke windows through a 512-tile model whose
//     forward pass is a 1 × 1 convolution, with the result rendered as the caller
//     does; the model alone is measured on its own so that the per-window overhead
//     beyond the model is (12-window run − 1-window run) / 11 − model.
#include "BenchSupport.h"

#include "Inpainting/LaMaInpaintService.h"
#include "Inpainting/LaMaMaskRegionPlanner.h"
#include "Platform/Imaging/RenderContext.h"

#include <cmath>
#include <random>

using namespace quill;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Strokes of round brush dabs (radius 30) along 700-pixel diagonals, spread on a
// 4 × 3 grid so that they need windows of their own.
std::vector<std::uint8_t> strokeMask(int strokes) {
    std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight, 0);
    constexpr int r = 30;
    for (int s = 0; s < strokes; ++s) {
        const int cx = 700 + (s % 4) * 1500, cy = 600 + (s / 4) * 1300;
        for (int t = 0; t <= 700; t += 10) {
            const int px = cx + t * 0.6, py = cy + t * 0.4;
            for (int y = py - r; y <= py + r; ++y)
                for (int x = px - r; x <= px + r; ++x)
                    if ((x - px) * (x - px) + (y - py) * (y - py) <= r * r) bytes[std::size_t(y) * kWidth + x] = 255;
        }
    }
    return bytes;
}

Bitmap photo() {
    Bitmap b = *Bitmap::allocate(kWidth, kHeight);
    std::mt19937 rng(5);
    std::uint8_t* p = b.mutableBits();
    for (std::int64_t i = 0; i < b.byteCount(); ++i) p[i] = (i & 3) == 3 ? 255 : std::uint8_t(rng());
    return b;
}

CoreMLLaMaResolver::Pointer resolver() {
    static auto r = [] {
        auto m = MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/LaMaFill512.onnx"), MLComputeUnits::cpuOnly);
        auto made = m ? CoreMLLaMaResolver::make(*m) : std::unexpected(LaMaInpaintService::Failure{});
        return made ? *made : nullptr;
    }();
    return r;
}

void BM_PlannerAnalysis24MP12Strokes(benchmark::State& state) {
    const std::vector<std::uint8_t> mask = strokeMask(12);
    const Rect extent{0, 0, kWidth, kHeight};
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint8_t> copy = mask;  // the service hands its rendered bytes over
        state.ResumeTiming();
        auto a = LaMaMaskRegionPlanner::analyze(extent, std::move(copy), 512, 12, 1.6);
        groups = a ? a->groups.size() : 0;
        benchmark::DoNotOptimize(a);
    }
    state.counters["groups"] = double(groups);
}

void BM_MaskBytesFromImage24MP(benchmark::State& state) {
    const std::vector<std::uint8_t> mask = strokeMask(12);
    const Image image = Image::fromMaskBytes(mask.data(), kWidth, kHeight);
    const RenderContext context;
    for (auto _ : state) {
        auto bytes = LaMaInpaintService::renderMaskBytes(image, image.extent(), context);
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_ModelAlone512(benchmark::State& state) {
    auto r = resolver();
    if (!r) return state.SkipWithError("no model");
    const auto image = MLTensor::make(MLElementType::float32, {1, 3, 512, 512});
    const auto mask = MLTensor::make(MLElementType::float32, {1, 1, 512, 512});
    for (auto _ : state) {
        auto out = r->model().predict({{"image", *image}, {"mask", *mask}}, {"output"});
        benchmark::DoNotOptimize(out);
    }
}

// A whole run with `strokes` windows, and the render of the result.
void BM_InpaintRun24MP(benchmark::State& state) {
    auto r = resolver();
    if (!r) return state.SkipWithError("no model");
    const int strokes = int(state.range(0));
    const std::vector<std::uint8_t> maskBytes = strokeMask(strokes);
    const Image mask = Image::fromMaskBytes(maskBytes.data(), kWidth, kHeight);
    const Image image = Image::fromBitmap(photo());
    const RenderContext context;
    for (auto _ : state) {
        auto result = LaMaInpaintService::runPasses(image, mask, 0.2, *r);
        if (!result) return state.SkipWithError("inpaint failed");
        auto pixels = context.renderBitmap(*result, result->extent());
        benchmark::DoNotOptimize(pixels);
    }
}

// The same without rendering the result: analysis, window preparation and prediction.
void BM_InpaintPasses24MP(benchmark::State& state) {
    auto r = resolver();
    if (!r) return state.SkipWithError("no model");
    const int strokes = int(state.range(0));
    const std::vector<std::uint8_t> maskBytes = strokeMask(strokes);
    const Image mask = Image::fromMaskBytes(maskBytes.data(), kWidth, kHeight);
    const Image image = Image::fromBitmap(photo());
    for (auto _ : state) {
        auto result = LaMaInpaintService::runPasses(image, mask, 0.2, *r);
        benchmark::DoNotOptimize(result);
    }
}

}  // namespace

BENCHMARK(BM_PlannerAnalysis24MP12Strokes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_MaskBytesFromImage24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ModelAlone512)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InpaintPasses24MP)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InpaintRun24MP)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
