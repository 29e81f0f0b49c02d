// The per-pixel effects of the lens blur on small rendered scenes: sharp pixels stay
// exact in every bokeh shape, a bright spot opens into a disc or a hexagon, the
// variable blur grows with its mask, and the exposure effects clamp their settings.
#include "Platform/Imaging/FilterTrace.h"
#include "Render/DepthRegionExposure.h"
#include "Render/DiscBokeh.h"
#include "Render/HexBokeh.h"
#include "Render/LensFlash.h"
#include "Render/MaskedVariableBlur.h"
#include "Render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quill;
using namespace quill::test;

namespace {

constexpr int kSide = 64;

// Dark ground with a bright 4 × 4 spot centred on (32, 32) (image coordinates).
Image brightSpot(std::uint8_t ground = 20) {
    return Image::fromBitmap(makeBitmap(kSide, kSide, [=](int x, int row) {
        const bool spot = x >= 30 && x < 34 && row >= 30 && row < 34;
        return spot ? Rgba8{255, 255, 255, 255} : Rgba8{ground, ground, ground, 255};
    }));
}

// A uniform grey mask (working-space value v) over the test side.
Image maskOf(float v, int side = kSide) { return solidGrey(side, side, v); }

using Bokeh = std::function<Image(const Image&, const Image&)>;

struct Shape {
    const char* name;
    Bokeh apply;
};

std::vector<Shape> shapes(double radius) {
    return {{"disc", [=](const Image& i, const Image& m) { return makeOpticalDiscKernel(48)->apply(i, m, radius); }},
            {"hexagon", [=](const Image& i, const Image& m) { return renderHexBokeh(i, m, radius, 0, 0); }},
            {"gaussian", [=](const Image& i, const Image& m) {
                 return maskedVariableBlur(i.clampedToExtent(), m, radius).cropped(i.extent());
             }}};
}

int grey(const Bitmap& b, int x, int row) { return pixelAt(b, x, row)[1]; }

}  // namespace

TEST(LensBokeh, AMaskOfZeroLeavesEveryPixelExactlyAsItWas) {
    const Image card = testCard(kSide, kSide);
    const Bitmap original = renderExtent(card);
    // Left half sharp, right half fully blurred.
    std::vector<std::uint8_t> bytes(std::size_t(kSide) * kSide);
    for (int row = 0; row < kSide; ++row)
        for (int x = kSide / 2; x < kSide; ++x) bytes[std::size_t(row * kSide + x)] = 255;
    const Image half = Image::fromMaskBytes(bytes.data(), kSide, kSide);
    for (const Shape& shape : shapes(12)) {
        const Bitmap none = renderExtent(shape.apply(card, maskOf(0)));
        EXPECT_EQ(none, original) << shape.name;
        const Bitmap out = renderExtent(shape.apply(card, half));
        int changed = 0;
        for (int row = 0; row < kSide; ++row) {
            for (int x = 0; x < kSide / 2; ++x) ASSERT_EQ(pixelAt(out, x, row), pixelAt(original, x, row)) << shape.name;
            for (int x = kSide / 2; x < kSide; ++x) changed += pixelAt(out, x, row) != pixelAt(original, x, row);
        }
        EXPECT_GT(changed, kSide * kSide / 4) << shape.name;
    }
}

TEST(LensBokeh, ABrightSpotOpensIntoAShapeOfTheRadius) {
    const Image spot = brightSpot();
    for (const Shape& shape : shapes(10)) {
        if (std::string(shape.name) == "gaussian") continue;
        const Bitmap out = renderExtent(shape.apply(spot, maskOf(1)));
        // Lit all around within the radius, untouched well beyond it.
        int litDirections = 0;
        for (int k = 0; k < 12; ++k) {
            const double a = k * 3.14159265 / 6;
            const int x = int(std::lround(32 + 5 * std::cos(a))), row = int(std::lround(32 - 5 * std::sin(a)));
            litDirections += grey(out, x, row) > 20;
        }
        EXPECT_EQ(litDirections, 12) << shape.name;
        for (int row = 0; row < kSide; ++row)
            for (int x = 0; x < kSide; ++x)
                if (std::hypot(x + 0.5 - 32, row + 0.5 - 32) > 16) {
                    ASSERT_EQ(grey(out, x, row), 20) << shape.name;
                }
        // The spot's light is spread, not lost: its centre is dimmer than white.
        EXPECT_LT(grey(out, 31, 31), 255) << shape.name;
    }
}

TEST(LensBokeh, TheDiscSamplesAndRadiusFollowTheKernel) {
    // 48 and 96 samples, spread over the unit disc.
    for (const int n : {48, 96}) {
        const auto kernel = makeOpticalDiscKernel(n);
        EXPECT_EQ(kernel, makeOpticalDiscKernel(n));  // made once
        ASSERT_EQ(kernel->sampleCount(), n);
        double maxRadius = 0;
        for (const auto& o : kernel->offsets()) maxRadius = std::max(maxRadius, std::hypot(double(o[0]), double(o[1])));
        EXPECT_NEAR(maxRadius, std::sqrt((n - 0.5) / n), 1e-6);
    }
    // R = mask × aperture ≤ 1 copies the pixel: a full mask at aperture 1, half at 2.
    const Image spot = brightSpot();
    const Bitmap original = renderExtent(spot);
    EXPECT_TRUE(makeOpticalDiscKernel(48)->apply(spot, maskOf(1), 1).isSameAs(spot));
    EXPECT_EQ(renderExtent(makeOpticalDiscKernel(48)->apply(spot, maskOf(0.5f), 2)), original);
    EXPECT_NE(renderExtent(makeOpticalDiscKernel(48)->apply(spot, maskOf(0.75f), 2)), original);
    // Bright samples weigh more: the spot's light reaches farther than a dim spot's.
    const Image dim = Image::fromBitmap(makeBitmap(kSide, kSide, [](int x, int row) {
        const bool spot = x >= 30 && x < 34 && row >= 30 && row < 34;
        return spot ? Rgba8{150, 150, 150, 255} : Rgba8{20, 20, 20, 255};
    }));
    const Bitmap bright = renderExtent(makeOpticalDiscKernel(96)->apply(spot, maskOf(1), 10));
    const Bitmap faint = renderExtent(makeOpticalDiscKernel(96)->apply(dim, maskOf(1), 10));
    const auto share = [](const Bitmap& b, int peak) {  // mean lift 4…8 px out, as a share of the spot's own
        double sum = 0;
        int n = 0;
        for (int row = 0; row < kSide; ++row)
            for (int x = 0; x < kSide; ++x)
                if (const double d = std::hypot(x + 0.5 - 32, row + 0.5 - 32); d >= 4 && d <= 8) {
                    sum += grey(b, x, row) - 20;
                    ++n;
                }
        return sum / n / (peak - 20);
    };
    EXPECT_GT(share(bright, 255), 1.5 * share(faint, 150));
}

TEST(LensBokeh, TheHexagonClampsItsBrightValuesAndItsOutput) {
    struct Case {
        float input;   // linear value everywhere
        float output;  // expected linear value everywhere
    };
    for (const Case c : {Case{0.25f, 0.25f}, Case{5.f, 1.f}, Case{-1.f, 0.f}}) {
        const Image flat = solidGrey(24, 24, c.input);
        const auto plane = RenderContext().renderPlane(renderHexBokeh(flat, maskOf(1, 24), 6, 0, 0), {0, 0, 24, 24});
        ASSERT_TRUE(plane.has_value());
        for (int row = 0; row < 24; ++row)
            for (int x = 0; x < 24; ++x) ASSERT_NEAR(plane->rowFromTop(row)[4 * x], c.output, 1e-5) << c.input;
    }
    FilterTrace trace;
    const Image flat = solidGrey(24, 24, 0.5f);
    EXPECT_TRUE(renderHexBokeh(flat, maskOf(1, 24), 0.25, 0, 0).isSameAs(flat));
    EXPECT_TRUE(renderHexBokeh(flat, maskOf(1, 24), NAN, 0, 0).isSameAs(flat));
    EXPECT_FALSE(trace.find("hexBokeh"));
    // Directions: 0°, 120°, 240°, the first straight up.
    const auto d = hexBokehDirections(10, 0);
    EXPECT_NEAR(d[0][0], 0, 1e-12);
    EXPECT_NEAR(d[0][1], 10, 1e-12);
    EXPECT_NEAR(d[1][0], 10 * std::sin(2.0943951023931953), 1e-9);
    EXPECT_NEAR(d[2][1], 10 * std::cos(4.1887902047863905), 1e-9);
}

TEST(LensBokeh, TheVariableBlurGrowsWithItsMask) {
    // A hard vertical edge: the width of its transition grows with the mask value.
    const Image edge = Image::fromBitmap(makeBitmap(kSide, kSide, [](int x, int) {
        return x < kSide / 2 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255};
    }));
    int previous = -1;
    for (const float m : {0.f, 0.2f, 0.45f, 0.7f, 1.f}) {
        const Bitmap out = renderExtent(maskedVariableBlur(edge.clampedToExtent(), maskOf(m), 8).cropped(edge.extent()));
        int transition = 0;
        for (int x = 0; x < kSide; ++x) transition += grey(out, x, 32) > 5 && grey(out, x, 32) < 250;
        EXPECT_GT(transition, previous) << m;
        previous = transition;
    }
}

TEST(LensExposure, RegionsClampTheirExposureValues) {
    struct Case {
        double nearEV, farEV;
        float weight;  // the far weight everywhere
        float factor;
    };
    const Case cases[] = {{3, -3, 0, 4}, {3, -3, 1, 0.25f}, {1, -1, 0.5f, 1}, {NAN, 1, 1, 2}, {0.5, 0, 0, std::sqrt(2.f)}};
    for (const Case& c : cases) {
        const Image grey = solidGrey(8, 8, 0.1f);
        const Image out = applyDepthRegionExposure(grey, solidGrey(8, 8, c.weight), c.nearEV, c.farEV);
        EXPECT_NEAR(straightPixel(out, 3, 3)[0], 0.1f * c.factor, 1e-6) << c.nearEV << " " << c.farEV << " " << c.weight;
        EXPECT_EQ(out.extent(), grey.extent());
    }
    const Image grey = solidGrey(8, 8, 0.1f);
    EXPECT_TRUE(applyDepthRegionExposure(grey, solidGrey(8, 8, 1), 0, 0.0005).isSameAs(grey));
    EXPECT_TRUE(applyDepthRegionExposure(solidGrey(1, 8, 0.1f), solidGrey(8, 8, 1), 1, 1).extent().width == 1);
}

TEST(LensExposure, TheFlashClampsItsSettings) {
    // Depth 1 (near) everywhere on a 40 × 40 grey picture.
    const Image picture = solidGrey(40, 40, 0.2f);
    const Image near = solidGrey(40, 40, 1);
    const auto flash = [&](const std::function<void(LensBlurAdjustments&)>& edit) {
        LensBlurAdjustments s;
        s.exposureControl = LensExposureControl::flash;
        edit(s);
        return renderExtent(applyLensFlash(picture, near, s));
    };
    struct Same {
        const char* what;
        std::function<void(LensBlurAdjustments&)> a, b;
    };
    const Same same[] = {
        {"intensity 5 acts as 3", [](auto& s) { s.flashIntensity = 5; }, [](auto& s) { s.flashIntensity = 3; }},
        {"falloff 0.5 acts as 1", [](auto& s) { s.flashFalloff = 0.5; }, [](auto& s) { s.flashFalloff = 1; }},
        {"falloff 40 acts as 20", [](auto& s) { s.flashFalloff = 40; }, [](auto& s) { s.flashFalloff = 20; }},
        {"one hotspot coordinate centres on the focus",
         [](auto& s) { s.flashHotspotX = 0.9; s.focusX = 0.2; }, [](auto& s) { s.focusX = 0.2; }},
        {"a NaN warmth is the default", [](auto& s) { s.flashWarmth = NAN; }, [](auto&) {}},
    };
    for (const Same& c : same) EXPECT_EQ(flash(c.a), flash(c.b)) << c.what;
    EXPECT_NE(flash([](auto& s) { s.flashIntensity = 2; }), flash([](auto& s) { s.flashIntensity = 3; }));

    // Vignette 0: lit by depth alone, the same everywhere; vignette 2: no light
    // beyond a normalised distance of 1/√3 from the centre (exposure = ambient).
    LensBlurAdjustments s;
    s.exposureControl = LensExposureControl::flash;
    s.flashWarmth = 0;
    s.flashVignette = 0;
    const Image flat = applyLensFlash(picture, near, s);
    EXPECT_NEAR(straightPixel(flat, 0, 0)[1], 0.2f * 2, 1e-5);  // boost 1 + 1, strength 1
    EXPECT_NEAR(straightPixel(flat, 20, 20)[1], 0.2f * 2, 1e-5);
    s.flashVignette = 2;
    const Image ringed = applyLensFlash(picture, near, s);
    EXPECT_NEAR(straightPixel(ringed, 0, 0)[1], 0.2f * 0.7f, 1e-5);   // corner: distance ≈ 0.69
    EXPECT_GT(straightPixel(ringed, 30, 20)[1], 0.2f * 0.7f + 0.01f);  // distance 0.26
    // Off, or an intensity of 0.001, does nothing.
    s.flashIntensity = 0.001;
    EXPECT_TRUE(applyLensFlash(picture, near, s).isSameAs(picture));
    s.flashIntensity = 1;
    s.exposureControl = LensExposureControl::regions;
    EXPECT_TRUE(applyLensFlash(picture, near, s).isSameAs(picture));
}

TEST(LensBokeh, AbsurdRadiiStayBoundedAndFinite) {
    // A radius from a file far beyond the picture: every shape still renders
    // (bounded work, no overflow in the sample positions) and stays finite.
    const Image spot = brightSpot();
    for (const Shape& shape : shapes(1e30)) {
        FilterTrace trace;
        const Image out = shape.apply(spot, maskOf(1));
        EXPECT_TRUE(allPixelsFinite(out)) << shape.name;
        EXPECT_EQ(out.extent(), spot.extent()) << shape.name;
        const FilterRecord* r = nullptr;
        for (const char* name : {"opticalDiscBokeh", "hexBokeh", "maskedVariableBlur"})
            if (!r) r = trace.find(name);
        ASSERT_TRUE(r) << shape.name;
        EXPECT_EQ(r->has("aperture") ? r->value("aperture") : r->value("radius"), 2 * kSide) << shape.name;
    }
}
