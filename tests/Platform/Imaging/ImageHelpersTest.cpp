/*
 * Holds the image helpers to exact geometry, filter parameters and pixels. Most tests build a
 * source, open a FilterTrace, call one helper and then read the recorded steps; the records come
 * from building the image, so parameters can be checked without a render. The sources are mostly
 * plain white, since extents and factors matter there more than content, and pixels are rendered
 * only where resampling, letterbox bars or flatness are in question. Where a trace's first, last
 * or complete list of steps is compared, the source is built before the trace opens, so that only
 * the helper's own steps can be in it.
 */
#include "ImagingTestSupport.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageHelpers.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace quill;
using namespace quill::test;

namespace {

Image flat(double x, double y, double w, double h) {
    return Image::constantSRGBColor(1, 1, 1).cropped({x, y, w, h});
}

}  // namespace

// Compares addresses, so an equal copy of the colour space would fail.
TEST(ImageHelpers, SharedSRGBColorSpaceIsOneObject) {
    EXPECT_EQ(&sharedSRGBColorSpace(), &ColorSpace::sRGB());
    EXPECT_EQ(sharedSRGBColorSpace().name(), "sRGB");
    EXPECT_FALSE(sharedSRGBColorSpace().isLinear());
}

TEST(ImageHelpers, LanczosScaledCropsToTheScaledExtent) {
    const Image source = flat(10, 20, 100, 50);
    FilterTrace trace;
    const Image doubled = lanczosScaled(source, 2);
    // The scale acts about the coordinate origin, so the corner moves too: (10, 20) becomes (20,
    // 40) while 100 × 50 becomes 200 × 100.
    EXPECT_EQ(doubled.extent(), Rect({20, 40, 200, 100}));
    EXPECT_EQ(trace.find("lanczosScale")->value("scale"), 2);
    EXPECT_EQ(trace.find("lanczosScale")->value("aspectRatio"), 1);
    const Image base = flat(0, 0, 10, 10);
    // NaN compares false with everything, so a test for factors at or below zero would not catch
    // it by itself.
    for (double bad : {0.0, -2.0, double(NAN)}) EXPECT_TRUE(lanczosScaled(base, bad).isSameAs(base));
}

TEST(ImageHelpers, LanczosQuarterOfAZonePlateDoesNotAlias) {
    // cos(k r²) reaches 0.5 cycles per pixel (the source's Nyquist limit) at r = 256.
    constexpr int n = 512;
    // The phase k·r² grows by 2·k·r radians per pixel, which is k·r/π cycles; at r = 256 that
    // gives 0.5.
    const double k = std::numbers::pi * 0.5 / 256;
    FloatPlane plane = FloatPlane::allocate(n, n);
    ASSERT_FALSE(plane.isNull());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Samples are taken at pixel centres, so the pattern's centre falls on the corner
            // between pixels 255 and 256 and the plate is symmetric.
            const double dx = x + 0.5 - n / 2, dy = y + 0.5 - n / 2;
            const float v = float(0.5 + 0.5 * std::cos(k * (dx * dx + dy * dy)));
            float* p = plane.row(y) + 4 * x;
            p[0] = p[1] = p[2] = v;
            p[3] = 1;
        }
    const Image small = lanczosScaled(Image::fromPlane(plane), 0.25);
    auto out = RenderContext().renderPlane(small, {0, 0, n / 4, n / 4});
    ASSERT_TRUE(out.has_value());

    // The local frequency along each axis is k·|d|/π cycles per source pixel (d: the
    // distance from the centre along that axis); the result's limit is 0.125. The
    // resampling is separable, so what counts is the larger of the two components.
    double worstAlias = 0, worstPass = 0;
    // Pixels within the kernel's reach of the border (3 output pixels) see the repeated
    // edge instead of the pattern and are left out.
    for (int y = 3; y < n / 4 - 3; ++y)
        for (int x = 3; x < n / 4 - 3; ++x) {
            // One output pixel spans 4 source pixels and the centre lies at n / 8 = 64. For x =
            // 100 the distance is 36.5 · 4 = 146 source pixels, so fx = 146 · 0.5 / 256 ≈ 0.285,
            // well above the new limit.
            const double fx = k * 4 * std::abs(x + 0.5 - n / 8) / std::numbers::pi;
            const double fy = k * 4 * std::abs(y + 0.5 - n / 8) / std::numbers::pi;
            const double v = out->row(y)[4 * x];
            // Beyond 0.1875 (1.5 × 0.125) the pattern should average out to its mean, so any
            // distance from 0.5 is alias. The hypot bound leaves out the corners, where the source
            // itself is undersampled. Frequencies between the two tests are the filter's
            // transition and are not judged.
            if (std::max(fx, fy) > 0.1875 && std::hypot(fx, fy) < 0.5) worstAlias = std::max(worstAlias, std::abs(v - 0.5));
            // 0.04 cycles per pixel is a radius of about 20 source pixels; there the result is
            // held to the formula at the output pixel's centre.
            if (std::hypot(fx, fy) < 0.04) {
                const double dx = 4 * (x + 0.5) - n / 2, dy = 4 * (y + 0.5) - n / 2;
                worstPass = std::max(worstPass, std::abs(v - (0.5 + 0.5 * std::cos(k * (dx * dx + dy * dy)))));
            }
        }
    // Patterns above 1.5 × the new limit fold back at under 3 % of their contrast
    // (amplitude 0.015 of 0.5), while slow rings come through within 0.03.
    EXPECT_LT(worstAlias, 0.015);
    EXPECT_LT(worstPass, 0.03);
    std::printf("zone plate: worst alias %.4f, worst passband error %.4f\n", worstAlias, worstPass);
}

TEST(ImageHelpers, SoftenThresholdsAndParameters) {
    const Image base = flat(0, 0, 50, 40);
    struct Case {
        double amount;
        bool neutral;
        double blurRadius, time;
    };
    // An amount of exactly 0.01 is still neutral. Above it, the radius is 2.8·a + 0.6 and the time
    // 0.58·a + 0.22, with a held to at most 1: 5 gives the same 3.4 and 0.8 as 1. The zeros in
    // neutral rows are never compared.
    const Case cases[] = {{0.01, true, 0, 0}, {0, true, 0, 0}, {-1, true, 0, 0}, {NAN, true, 0, 0},
                          {0.011, false, 2.8 * 0.011 + 0.6, 0.58 * 0.011 + 0.22}, {1, false, 3.4, 0.8},
                          {5, false, 3.4, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        FilterTrace trace;
        const Image out = softenImage(base, true, c.amount);
        EXPECT_EQ(out.isSameAs(base), c.neutral);
        if (c.neutral) continue;
        EXPECT_NEAR(trace.find("gaussianBlur")->value("radius"), c.blurRadius, 1e-12);
        EXPECT_NEAR(trace.find("dissolve")->value("time"), c.time, 1e-12);
        EXPECT_EQ(out.extent(), base.extent());
    }
    FilterTrace trace;
    (void)softenImage(base, true, 1);
    EXPECT_NEAR(trace.find("unsharpMask")->value("radius"), 12, 1e-12);
    EXPECT_NEAR(trace.find("unsharpMask")->value("intensity"), 0.26, 1e-12);
    // Without this, the mask recorded by the previous call would still be found below.
    trace.clear();
    (void)softenImage(base, false, 1);
    EXPECT_FALSE(trace.find("unsharpMask"));

    // The amount 0.5 is well above the threshold, so it is the width of 2 that leaves this image
    // untouched.
    const Image thin = flat(0, 0, 2, 100);
    EXPECT_TRUE(softenImage(thin, true, 0.5).isSameAs(thin));
}

TEST(ImageHelpers, SoftenWorksAtTheOriginAndMovesBack) {
    const Image source = flat(10.5, 3, 40, 30);
    FilterTrace trace;
    const Image out = softenImage(source, false, 0.5);
    const auto& records = trace.records();
    // Guarantees that the first and last records exist and are different steps.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front().name, "translate");
    EXPECT_EQ(records.front().value("dx"), -10);
    EXPECT_EQ(records.back().name, "translate");
    EXPECT_EQ(records.back().value("dx"), 10);
    EXPECT_EQ(records.back().value("dy"), 3);
    // The source spans 10.5 to 50.5, which widens to whole pixels 10 to 51, hence a width of 41
    // and moves by 10 rather than 10.5.
    EXPECT_EQ(out.extent(), Rect({10, 3, 41, 30}));
    // A flat image stays flat inside.
    const Bitmap pixels = *RenderContext().renderBitmap(out, {12, 5, 30, 20});
    EXPECT_EQ(pixels, solidBitmap(30, 20, {255, 255, 255, 255}));
}

TEST(ImageHelpers, FitIntoABoxWithLetterboxOrFill) {
    {
        const Image source = flat(0, 0, 4000, 3000);
        FilterTrace trace;
        const Image fitted = fitImageToBox(source, 1000, 1000, true);
        EXPECT_EQ(fitted.extent(), Rect({0, 0, 1000, 1000}));
        EXPECT_EQ(trace.find("lanczosScale")->value("scale"), 0.25);
        const Bitmap out = renderExtent(fitted);
        // At 0.25 the picture is 1000 × 750, leaving bars of (1000 − 750) / 2 = 125 rows. The rows
        // tested sit on both sides of each boundary: 124 and 125, 874 and 875.
        for (int row : {0, 124, 875, 999}) EXPECT_EQ(pixelAt(out, 500, row), (Rgba8{0, 0, 0, 255})) << row;
        for (int row : {125, 500, 874}) EXPECT_EQ(pixelAt(out, 500, row), (Rgba8{255, 255, 255, 255})) << row;
    }
    {
        const Image source = flat(0, 0, 4000, 3000);
        FilterTrace trace;
        const Image filled = fitImageToBox(source, 1000, 1000, false);
        expectRectNear(filled.extent(), {0, 0, 1000, 1000}, 1e-3);
        // Filling takes the larger ratio, 1000 / 3000, rounded to float; a double 1/3 would not
        // compare equal. That rounding is also why the extent above is compared with a tolerance.
        EXPECT_EQ(trace.find("lanczosScale")->value("scale"), double(float(1.0 / 3)));
        // The centre 1000 columns of the 1333.3-wide picture: a move of −166.67.
        EXPECT_NEAR(trace.records().back().value("dx"), -(4000 / 3.0 - 1000) / 2, 1e-3);
    }
    const Image tiny = flat(5, 5, 1, 30);
    // A picture one pixel wide is only moved to the origin, not scaled.
    EXPECT_EQ(fitImageToBox(tiny, 100, 100, true).extent(), Rect({0, 0, 1, 30}));
    EXPECT_EQ(fitImageToBox(flat(0, 0, 40, 30), 0, 1, true).extent(), Rect({0, 0, 1, 1}));
}

TEST(ImageHelpers, ResizeToAnExactPixelSize) {
    struct Case {
        int w, h;
        double scale, aspect;  // 0: no Lanczos filter
    };
    // The scale is the vertical factor and the aspect the extra horizontal one: for 2000 × 2000,
    // 2000 / 3000 ≈ 0.667 and 0.5 / 0.667 = 0.75. At the source's own size, only the move to the
    // origin remains.
    const Case cases[] = {{2000, 1500, 0.5, 1}, {2000, 2000, double(float(2000 / 3000.0)), 0.75}, {4000, 3000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 10000 + c.h);
        const Image source = flat(7, 9, 4000, 3000);
        FilterTrace trace;
        const Image out = resizeImageToPixelSize(source, c.w, c.h);
        EXPECT_EQ(out.extent().integral(), Rect({0, 0, double(c.w), double(c.h)}));
        const FilterRecord* lanczos = trace.find("lanczosScale");
        if (c.scale == 0) {
            EXPECT_FALSE(lanczos);
            EXPECT_EQ(trace.names(), std::vector<std::string>{"translate"});
            continue;
        }
        ASSERT_TRUE(lanczos);
        EXPECT_DOUBLE_EQ(lanczos->value("scale"), c.scale);
        EXPECT_DOUBLE_EQ(lanczos->value("aspectRatio"), c.aspect);
    }
    // Zero and negative sizes count as 1.
    EXPECT_EQ(resizeImageToPixelSize(flat(0, 0, 40, 30), 0, 1).extent(), Rect({0, 0, 1, 1}));
    EXPECT_EQ(resizeImageToPixelSize(flat(0, 0, 40, 30), 20, -5).extent(), Rect({0, 0, 20, 1}));
}

TEST(ImageHelpers, MaskBytesThresholdTheGreyValue) {
    const Bitmap b = makeBitmap(5, 1, [](int x, int) {
        switch (x) {
        case 0: return Rgba8{127, 127, 127, 255};
        case 1: return Rgba8{128, 128, 128, 255};
        case 2: return Rgba8{255, 255, 255, 0};    // transparent white is black in grey
        case 3: return Rgba8{255, 255, 255, 129};  // half-covered white: grey 129
        default: return Rgba8{0, 255, 0, 255};     // green: luma 150
        }
    });
    // Values are 0 or 1, not 0 or 255, and the cut lies between grey 127 and 128.
    EXPECT_EQ(*maskBytes(b), (std::vector<std::uint8_t>{0, 1, 0, 1, 1}));
    // A null bitmap yields no value, as distinct from an empty vector.
    EXPECT_FALSE(maskBytes(Bitmap()).has_value());
    const Bitmap tall = makeBitmap(1, 2, [](int, int y) { return y == 0 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255}; });
    EXPECT_EQ(*maskBytes(tall), (std::vector<std::uint8_t>{1, 0}));  // top row first
}
