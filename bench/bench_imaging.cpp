// Image core figures, each quoted against the bandwidth baseline (repeated here so
// that both come from the same run): Lanczos reduction against OpenCV's Lanczos
// resize, a wide Gaussian blur against cv::GaussianBlur, a fused run of five colour
// operations, and the dither look at the export work size.
#include "BenchSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/Dither.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace quill;


// A photo-like test card: smooth gradients with some texture.
Bitmap testBitmap(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    bench::parallelBands(std::size_t(h), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* p = b.mutableRow(int(y));
            for (int x = 0; x < w; ++x, p += 4) {
                // As x stays below w, the ramp ends at 254: for w = 6000, x = 3000 gives 127 and x
                // = 5999 gives 254. Blue moves between 28 and 228, so no channel needs a clamp.
                p[0] = std::uint8_t(x * 255 / w);
                p[1] = std::uint8_t(y * 255 / std::size_t(h));
                p[2] = std::uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(double(y) * 0.03));
                p[3] = 255;
            }
        }
    });
    return b;
}

// Gets its floats by rendering the 8-bit card, so both kinds of source show the same picture. At
// 6000×4000 the plane takes 384 MB, four floats a pixel, against 96 MB for the bitmap.
FloatPlane testPlane(int w, int h) {
    auto plane = RenderContext().renderPlane(Image::fromBitmap(testBitmap(w, h)), {0, 0, double(w), double(h)});
    return *plane;
}

// Both overloads wrap the pixels without copying, so the source must outlive the Mat, and the Mat
// is for reading only, as the sources are kept between runs. No step is passed, so OpenCV takes
// the rows as packed.
cv::Mat matOf(const Bitmap& b) { return cv::Mat(b.height(), b.width(), CV_8UC4, const_cast<std::uint8_t*>(b.bits())); }
cv::Mat matOf(const FloatPlane& p) { return cv::Mat(p.height, p.width, CV_32FC4, p.storage.get()); }

// ---- Lanczos 6000×4000 → 1600 long side ----

void BM_LanczosTo1600(benchmark::State& state) {
    // Static, because the library may call the function several times while it settles on an
    // iteration count, and the card needs to be made just once.
    static const Bitmap source = testBitmap(6000, 4000);
    RenderContext context;
    for (auto _ : state) {
        const Image small = lanczosScaled(Image::fromBitmap(source), 1600.0 / 6000.0);
        auto out = context.renderBitmap(small, small.extent().integral());
        benchmark::DoNotOptimize(out->bits());
    }
}

void BM_OpenCVLanczos4To1600(benchmark::State& state) {
    static const Bitmap source = testBitmap(6000, 4000);
    cv::Mat out;
    for (auto _ : state) {
        // 4000 * 1600 / 6000 is 1066.67, hence 1067 rows. INTER_LANCZOS4 reads 8×8 source pixels
        // per output pixel whatever the scale, even at this reduction of 3.75, and out keeps its
        // memory after the first pass.
        cv::resize(matOf(source), out, cv::Size(1600, 1067), 0, 0, cv::INTER_LANCZOS4);
        benchmark::DoNotOptimize(out.data);
    }
}

// ---- Gaussian blur radius 30 at 1600×1200 ----

void BM_GaussianBlur30(benchmark::State& state) {
    static const FloatPlane source = testPlane(1600, 1200);
    RenderContext context;
    const Image image = Image::fromPlane(source);
    for (auto _ : state) {
        // Clamping first gives the blur edge colours to read beyond the picture, as
        // BORDER_REPLICATE does for OpenCV; the crop then brings the result back to 1600×1200.
        const Image blurred = filters::gaussianBlur(image.clampedToExtent(), 30).cropped(image.extent());
        auto out = context.renderPlane(blurred, image.extent());
        benchmark::DoNotOptimize(out->storage.get());
    }
}

void BM_OpenCVGaussianBlur30(benchmark::State& state) {
    static const FloatPlane source = testPlane(1600, 1200);
    cv::Mat out;
    for (auto _ : state) {
        // 181 is 2 * 90 + 1, a kernel reaching three standard deviations of 30 to either side;
        // OpenCV requires an odd size.
        cv::GaussianBlur(matOf(source), out, cv::Size(181, 181), 30, 30, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

// ---- five fused colour operations over 6000×4000 ----

Image fiveOperations(const Image& image, ColorEncoding liftEncoding = ColorEncoding::linear) {
    ColorMatrix warm;
    warm.r[0] = 1.08f, warm.b[2] = 0.92f;
    ColorMatrix contrast;
    contrast.r = {1.2f, 0, 0, 0}, contrast.g = {0, 1.2f, 0, 0}, contrast.b = {0, 0, 1.2f, 0};
    // With the factor 1.2 this pivots on the middle: 0.5 stays 0.5, 0.25 becomes 0.2 and 0 becomes
    // -0.1, so values below zero can reach the lift.
    contrast.bias = {-0.1f, -0.1f, -0.1f, 0};
    ColorMatrix grey;
    // The weights add up to 1, so a neutral colour keeps its value, and the three equal rows make
    // the result grey.
    grey.r = grey.g = grey.b = {0.3f, 0.59f, 0.11f, 0};
    // Written over whole pixels (alpha included, left as it is) so that they vectorise,
    // as colour functions should be.
    auto clampLow = [](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < 4 * n; ++i) p[i] = std::max(p[i], 0.f);
    };
    auto lift = [](float* p, int n, std::int64_t, std::int64_t) {
        // i & 3 is the channel, as p starts at a pixel's first value. Alpha gets scale 1 and
        // offset 0, which leaves it alone without a branch in the loop. For the colours, 0 becomes
        // 0.05 and 1 becomes 0.95.
        const float scale[4] = {0.9f, 0.9f, 0.9f, 1}, offset[4] = {0.05f, 0.05f, 0.05f, 0};
        for (int i = 0; i < 4 * n; ++i) p[i] = p[i] * scale[i & 3] + offset[i & 3];
    };
    Image out = filters::colorMatrix(image, warm);
    out = applyColorFunction(out, clampLow);
    out = filters::colorMatrix(out, contrast);
    // The caller's encoding goes to the lift alone, so the sRGB variant changes one operation of
    // the five.
    out = applyColorFunction(out, lift, liftEncoding);
    return filters::colorMatrix(out, grey);
}

void BM_FiveColorOperationsFloat(benchmark::State& state) {
    static const FloatPlane source = testPlane(6000, 4000);
    RenderContext context;
    const Image image = Image::fromPlane(source);
    for (auto _ : state) {
        // A new plane is returned in each pass, so the time includes getting memory for its 384
        // MB.
        auto out = context.renderPlane(fiveOperations(image), image.extent());
        benchmark::DoNotOptimize(out->storage.get());
    }
}

// The same into a plane that is reused, like the baseline's buffers.
void BM_FiveColorOperationsFloatReused(benchmark::State& state) {
    static const FloatPlane source = testPlane(6000, 4000);
    RenderContext context;
    const Image image = Image::fromPlane(source);
    // Rendered once at the full extent, so the target has the right size and its memory has been
    // touched before the clock starts.
    FloatPlane target = *context.renderPlane(image, image.extent());
    for (auto _ : state) {
        (void)context.renderInto(fiveOperations(image), target);
        benchmark::DoNotOptimize(target.storage.get());
    }
}

// The same with one operation written for sRGB-encoded values: the run encodes and
// decodes every pixel once on top.
void BM_FiveColorOperationsFloatSRGB(benchmark::State& state) {
    static const FloatPlane source = testPlane(6000, 4000);
    RenderContext context;
    const Image image = Image::fromPlane(source);
    for (auto _ : state) {
        auto out = context.renderPlane(fiveOperations(image, ColorEncoding::sRGB), image.extent());
        benchmark::DoNotOptimize(out->storage.get());
    }
}

void BM_FiveColorOperations8Bit(benchmark::State& state) {
    static const Bitmap source = testBitmap(6000, 4000);
    RenderContext context;
    const Image image = Image::fromBitmap(source);
    for (auto _ : state) {
        auto out = context.renderBitmap(fiveOperations(image), image.extent());
        benchmark::DoNotOptimize(out->bits());
    }
}

// ---- the smoothing soften with its sharpening over 6000×4000 (for the detail stage) ----

void BM_Soften6000(benchmark::State& state) {
    static const Bitmap source = testBitmap(6000, 4000);
    RenderContext context;
    for (auto _ : state) {
        const Image out = softenImage(Image::fromBitmap(source), true, 0.5);
        auto pixels = context.renderBitmap(out, out.extent());
        benchmark::DoNotOptimize(pixels->bits());
    }
}

// ---- dither ----

void BM_Dither4096(benchmark::State& state) {
    static const Bitmap source = testBitmap(4096, 3072);
    RenderContext context;
    for (auto _ : state) {
        const Image out = applyDither(Image::fromBitmap(source), context, 2, 4096);
        auto pixels = context.renderBitmap(out, out.extent());
        benchmark::DoNotOptimize(pixels->bits());
    }
}

void BM_Dither8192Export(benchmark::State& state) {
    static const Bitmap source = testBitmap(8192, 6144);
    RenderContext context;
    for (auto _ : state) {
        // The same arguments as for the 4096 card on four times the pixels, 50.3 million against
        // 12.6 million, so the two figures show how the cost grows with the picture.
        const Image out = applyDither(Image::fromBitmap(source), context, 2, 4096);
        auto pixels = context.renderBitmap(out, out.extent());
        benchmark::DoNotOptimize(pixels->bits());
    }
}

}  // namespace

// Wall-clock time, since the library's CPU time covers the main thread alone by default and would
// miss work done on others. Each OpenCV row comes right after its counterpart.
BENCHMARK(BM_LanczosTo1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVLanczos4To1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlur30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVGaussianBlur30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveColorOperationsFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveColorOperationsFloatReused)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveColorOperationsFloatSRGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveColorOperations8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Soften6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dither4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dither8192Export)->Unit(benchmark::kMillisecond)->UseRealTime();
