// Geometry stage figures, quoted against the bandwidth baseline (repeated here so
// that both come from the same run): straightening a 6000×4000 photo by 3.5° and
// rendering the inscribed rectangle to 8-bit, and a quarter turn of the same photo.
#include "BenchSupport.h"

#include "Platform/Imaging/RenderContext.h"
#include "Render/GeometryStage.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace quill;

// At four bytes a pixel this is 96 MB of pixel data, the amount to hold against the bandwidth
// baseline.
constexpr int kWidth = 6000, kHeight = 4000;


// Filled once, at the first call. Both benchmarks call it before their loops, so the filling is
// never timed.
const Bitmap& photo() {
    static const Bitmap bitmap = [] {
        Bitmap b = *Bitmap::allocate(kWidth, kHeight);
        // Each row depends on its own y alone, so the bands can be filled in any order without
        // sharing data.
        bench::parallelBands(std::size_t(kHeight), [&](std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; ++y) {
                std::uint8_t* p = b.mutableRow(int(y));
                for (int x = 0; x < kWidth; ++x, p += 4) {
                    p[0] = std::uint8_t(x * 255 / kWidth);
                    p[1] = std::uint8_t(y * 255 / kHeight);
                    // Stays between 28 and 228, so the cast needs no clamp. The waves repeat about
                    // every 126 columns and 209 rows.
                    p[2] = std::uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(double(y) * 0.03));
                    p[3] = 255;
                }
            }
        });
        return b;
    }();
    return bitmap;
}

void renderToBitmap(benchmark::State& state, const Image& image) {
    RenderContext context;
    const Rect rect = image.extent().integral();
    // Sized from the image's own extent, so a quarter turn gets a 4000 × 6000 target. It is
    // allocated once and overwritten by every iteration, which keeps allocation out of the
    // figures.
    Bitmap target = *Bitmap::allocate(int(rect.width), int(rect.height));
    for (auto _ : state) {
        auto done = context.renderInto(image, rect, target);
        if (!done) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(target.bits());
    }
}

void BM_Straighten6000x4000By3_5(benchmark::State& state) {
    const Image image = straightenImage(Image::fromBitmap(photo()), 3.5);
    renderToBitmap(state, image);
}
// CPU time is summed over all threads of the process, so dividing it by the wall time shows how
// many cores the render kept busy.
BENCHMARK(BM_Straighten6000x4000By3_5)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

void BM_QuarterTurn6000x4000(benchmark::State& state) {
    const Image image = quarterTurn(Image::fromBitmap(photo()), 1);
    renderToBitmap(state, image);
}
BENCHMARK(BM_QuarterTurn6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

}  // namespace
