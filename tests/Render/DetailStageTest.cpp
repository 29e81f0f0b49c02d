#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/Kernel.h"
#include "Render/DetailStage.h"

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

using Kind = WaveletDenoise::RenderError::Kind;

Image photo(int w = 120, int h = 90) {
    std::mt19937 rng(11);
    return Image::fromBitmap(makeBitmap(w, h, [&](int x, int y) {
        const auto v = std::uint8_t(std::clamp(100 + 60 * std::sin(x * 0.2) + int(rng() % 40) - 20 + y % 7, 0.0, 255.0));
        return Rgba8{v, std::uint8_t(255 - v), std::uint8_t(x * 2), 255};
    }));
}

EditAdjustments waveletEdit(double strength) {
    EditAdjustments a;
    a.liveDenoiseMethod = LiveDenoiseMethod::wavelet;
    a.waveletDenoiseStrength = strength;
    return a;
}

// The filters of a trace without the geometry that places them (crops, clamps, moves).
std::vector<std::string> effects(const FilterTrace& trace) {
    std::vector<std::string> names;
    for (const FilterRecord& r : trace.records())
        if (r.name != "crop" && r.name != "clampToExtent" && r.name != "translate") names.push_back(r.name);
    return names;
}

std::vector<const FilterRecord*> unsharpMasks(const FilterTrace& trace) {
    std::vector<const FilterRecord*> out;
    for (const FilterRecord& r : trace.records())
        if (r.name == "unsharpMask") out.push_back(&r);
    return out;
}

// The stage in its export form, which must succeed here.
Image exportDetail(const Image& image, const EditAdjustments& a) {
    auto out = applyDetail(image, a, RenderContext());
    EXPECT_TRUE(out.has_value());
    return out ? *out : Image();
}

}  // namespace

TEST(DetailStage, ChoosesItsStepsFromTheAdjustments) {
    struct Case {
        const char* name;
        EditAdjustments adjustments;
        std::vector<std::string> filters;  // in order; empty: the input itself comes back
    };
    EditAdjustments smoothing;
    smoothing.denoise = 0.011;
    EditAdjustments atThreshold;
    atThreshold.denoise = 0.01;
    atThreshold.clarity = 0.01;
    atThreshold.sharpen = 0.01;
    EditAdjustments weakWavelet = waveletEdit(0.5);
    weakWavelet.denoise = 0.8;
    EditAdjustments explicitSmoothing = smoothing;
    explicitSmoothing.liveDenoiseMethod = LiveDenoiseMethod::smoothing;
    EditAdjustments all = waveletEdit(4);
    all.clarity = 0.5;
    all.sharpen = 0.5;
    const std::vector<Case> cases = {
        {"defaults", {}, {}},
        {"values at the threshold", atThreshold, {}},
        {"wavelet below strength 1 ignores denoise", weakWavelet, {}},
        {"no method: soften", smoothing, {"gaussianBlur", "dissolve", "unsharpMask"}},
        {"smoothing: soften", explicitSmoothing, {"gaussianBlur", "dissolve", "unsharpMask"}},
        {"wavelet, clarity, sharpen", all, {"waveletDenoise", "unsharpMask", "unsharpMask"}},
    };
    const Image input = photo();
    for (const Case& c : cases) {
        FilterTrace trace;
        const Image out = exportDetail(input, c.adjustments);
        EXPECT_EQ(effects(trace), c.filters) << c.name;
        if (c.filters.empty()) {
            EXPECT_TRUE(out.isSameAs(input)) << c.name;
        }
        EXPECT_EQ(out.extent(), input.extent()) << c.name;

        FilterTrace previewTrace;
        applyDetailCancellable(input, c.adjustments, RenderContext(), [] { return true; });
        EXPECT_EQ(effects(previewTrace), c.filters) << c.name << " (preview form)";
    }
}

TEST(DetailStage, UnsharpMaskParametersFollowTheAmounts) {
    struct Case {
        double clarity, sharpen;
        float clarityRadius, clarityIntensity, sharpenRadius, sharpenIntensity;
    };
    const std::vector<Case> cases = {
        {1, 1, 20, 0.44f, 2.4f, 0.6f},
        {0.5, 0.25, 13, 0.27f, 1.2f, 0.2625f},
        {0.02, 0.02, 6.28f, 0.1068f, 0.832f, 0.159f},
        // Amounts beyond 0…1 (only a file can hold them) count as 1: a clarity of
        // 1e19 would otherwise ask for a blur of radius 1.4e20.
        {2, 3, 20, 0.44f, 2.4f, 0.6f},
        {1e19, 1e300, 20, 0.44f, 2.4f, 0.6f},
    };
    for (const Case& c : cases) {
        EditAdjustments a;
        a.clarity = c.clarity;
        a.sharpen = c.sharpen;
        FilterTrace trace;
        exportDetail(photo(), a);
        const auto masks = unsharpMasks(trace);
        ASSERT_EQ(masks.size(), 2u);
        const FilterRecord& clarity = *masks[0];
        const FilterRecord& sharpen = *masks[1];
        // Handed over in single precision.
        EXPECT_EQ(clarity.value("radius"), double(c.clarityRadius)) << c.clarity;
        EXPECT_EQ(clarity.value("intensity"), double(c.clarityIntensity)) << c.clarity;
        EXPECT_EQ(sharpen.value("radius"), double(c.sharpenRadius)) << c.sharpen;
        EXPECT_EQ(sharpen.value("intensity"), double(c.sharpenIntensity)) << c.sharpen;
    }
}

TEST(DetailStage, ClarityWorksOnTheClampedImageAndSharpenOnTheImageAsItIs) {
    const Image input = Image::fromBitmap(solidBitmap(40, 30, {120, 130, 140, 255}));
    EditAdjustments clarity;
    clarity.clarity = 1;
    // Edges repeated outwards: a flat photo stays flat and opaque to the border.
    EXPECT_EQ(renderExtent(exportDetail(input, clarity)), solidBitmap(40, 30, {120, 130, 140, 255}));

    EditAdjustments sharpen;
    sharpen.sharpen = 1;
    // Not clamped: the transparent surroundings enter the blur, so the mask overshoots
    // at the border (alpha above 1 before the render clamps it), not in the middle.
    const Image sharpened = exportDetail(input, sharpen);
    auto alphaAt = [&](const Image& image, int x, int y) {
        return RenderContext().renderPlane(image, {double(x), double(y), 1, 1})->row(y)[3];
    };
    EXPECT_GT(alphaAt(sharpened, 0, 0), 1.05f);
    EXPECT_FLOAT_EQ(alphaAt(sharpened, 20, 15), 1.f);
    EXPECT_FLOAT_EQ(alphaAt(exportDetail(input, clarity), 0, 0), 1.f);
}

namespace {

// Cards for the wide blur: hard edges (black and white, and dark on black), fine
// texture, smooth gradients, and a dark field crossed by bright lines and dots, whose
// dark surroundings show a blur's error most (sRGB is steepest there).
Bitmap detailCard(int kind, int w, int h) {
    return makeBitmap(w, h, [kind, w, h](int x, int y) {
        const auto n = std::uint32_t(x * 7919 + y * 104729) * 2654435761u >> 8;
        int r = 0, g = 0, b = 0;
        if (kind == 0) {
            const bool square = (x / 20 + y / 20) % 2, line = x % 37 < 2 || y % 53 == 0;
            int v = square != line ? 255 : 0;
            if (y > h / 2) v = square ? 12 : 0;
            if (x > 3 * w / 4) v = square ? 40 : 8;
            r = v, g = (x / 20) % 3 == 0 ? v : 255 - v, b = y % 40 < 20 ? v : 0;
        } else if (kind == 1) {
            const int base = (x * 4 / w) * 60 + 4, amp = 1 + (y * 5 / h) * 12;
            r = base + int(n % std::uint32_t(2 * amp + 1)) - amp;
            g = base + int((n >> 8) % std::uint32_t(2 * amp + 1)) - amp;
            b = base + int((n >> 16) % 7) - 3 + ((x ^ y) & 8 ? 20 : 0);
        } else if (kind == 2) {
            r = x * 255 / w, g = y * 255 / h;
            b = int(127 + 127 * std::sin(std::hypot(x - w / 2.0, y - h / 2.0) / 6));
        } else {
            const bool bright = x % 23 == 0 || (y % 29 == 0 && x % 3 == 0) || ((x / 40 + y / 40) % 7 == 0 && x % 40 < 8 && y % 40 < 8);
            r = g = b = bright ? 255 : x * 24 / w;
            if (y > h / 2) g = bright ? 128 : x * 12 / w;
        }
        return Rgba8{std::uint8_t(std::clamp(r, 0, 255)), std::uint8_t(std::clamp(g, 0, 255)),
                     std::uint8_t(std::clamp(b, 0, 255)), 255};
    });
}

}  // namespace

// Clarity's wide blur is made on a reduced copy (makeReducedUnsharpMask); against the
// mask with the blur at full size, no 8-bit level moves by more than one, for the
// whole range of clarity at the scale of a 1600-pixel preview of a 6000-pixel photo
// and at full size.
TEST(DetailStage, ClarityOnAReducedCopyStaysWithinOneLevelOfTheFullSizeMask) {
    for (int kind = 0; kind < 4; ++kind) {
        const Image card = Image::fromBitmap(detailCard(kind, 320, 240));
        for (const double lengthScale : {1600.0 / 6000, 1.0})
            for (const double clarity : {0.011, 0.1429, 0.2, 0.3, 0.45, 0.6, 0.72, 0.8, 1.0}) {
                SCOPED_TRACE(testing::Message() << "card " << kind << ", scale " << lengthScale << ", clarity " << clarity);
                EditAdjustments a;
                a.clarity = clarity;
                const float radius = float((14 * clarity + 6) * lengthScale), intensity = float(0.34 * clarity + 0.1);
                const Image fullSize =
                    filters::unsharpMask(card.clampedToExtent(), radius, intensity).cropped(card.extent());
                auto reduced = applyDetail(card, a, RenderContext(), {}, lengthScale);
                ASSERT_TRUE(reduced.has_value());
                const Bitmap expected = renderExtent(fullSize), actual = renderExtent(*reduced);
                ASSERT_FALSE(actual.isNull());
                int worst = 0;
                for (int y = 0; y < actual.height(); ++y)
                    for (int i = 0; i < actual.width() * 4; ++i)
                        worst = std::max(worst, std::abs(int(actual.row(y)[i]) - int(expected.row(y)[i])));
                EXPECT_LE(worst, 1);
            }
    }
}

TEST(DetailStage, WaveletStrengthIsCappedAt35) {
    const Image input = photo();
    for (double stored : {50.0, 35.0, 12.0, 1.0}) {
        FilterTrace trace;
        const Image out = exportDetail(input, waveletEdit(stored));
        ASSERT_TRUE(trace.find("waveletDenoise"));
        EXPECT_EQ(trace.find("waveletDenoise")->value("strength"), std::min(stored, 35.0));
        EXPECT_EQ(trace.find("waveletDenoise")->value("tileSize"), 512);
        EXPECT_EQ(renderExtent(out), renderExtent(*WaveletDenoise::render(input, 512, std::min(stored, 35.0))));
    }
}

TEST(DetailStage, FractionalOriginComesBackAtTheIntegralOrigin) {
    const Image source = photo(64, 48);
    // A whole-pixel move keeps the pixels; the crop makes the extent fractional. The
    // pixels whose centres lie inside it are those of (10, 20, 51, 41).
    const Rect extent{10.5, 20.25, 50.25, 40.5};
    const Image input = source.translated(10, 20).cropped(extent);

    const Image out = exportDetail(input, waveletEdit(20));
    EXPECT_EQ(out.extent(), extent);

    // The denoise saw the input moved by (−10, −20), all 51 × 41 pixels of it: the
    // picture keeps its size, and output pixel (10 + i, 20 + j) is denoised (i, j).
    const Bitmap expected = renderExtent(*WaveletDenoise::render(source.cropped({0, 0, 51, 41}), 512, 20));
    auto rendered = RenderContext().renderBitmap(out, extent.integral());
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(*rendered, expected);
}

TEST(DetailStage, PreviewFormDropsAnAbandonedDenoiseButKeepsClarityAndSharpen) {
    const Image input = photo(600, 300);  // two tiles
    EditAdjustments a = waveletEdit(20);
    a.clarity = 0.6;
    a.sharpen = 0.4;
    EditAdjustments withoutDenoise = a;
    withoutDenoise.liveDenoiseMethod.reset();
    const Bitmap expected = renderExtent(exportDetail(input, withoutDenoise));

    // The check answers false from its third call on: after the first tile.
    auto calls = std::make_shared<std::atomic<int>>(0);
    FilterTrace trace;
    const Image out = applyDetailCancellable(input, a, RenderContext(), [calls] { return ++*calls < 3; });
    EXPECT_GE(calls->load(), 3);
    EXPECT_EQ(trace.count("unsharpMask"), 2);
    EXPECT_EQ(renderExtent(out), expected);
}

TEST(DetailStage, ExportFormStopsOnCancellationAndReportsFailures) {
    const Image input = photo(600, 300);
    EditAdjustments a = waveletEdit(20);
    a.sharpen = 0.5;

    CancellationToken cancelled;
    cancelled.cancel();
    auto stopped = applyDetail(input, a, RenderContext(), cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, Kind::cancelled);

    // A failure of the denoise itself (here: a context whose pixel limit is too low).
    const RenderContext tight(1000);
    auto failed = applyDetail(input, a, tight);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::allocationFailed);

    // The preview form goes on without the denoise in both cases.
    EditAdjustments withoutDenoise = a;
    withoutDenoise.liveDenoiseMethod.reset();
    const Bitmap expected = renderExtent(exportDetail(input, withoutDenoise));
    EXPECT_EQ(renderExtent(applyDetailCancellable(input, a, tight, [] { return true; })), expected);
    EXPECT_EQ(renderExtent(applyDetailCancellable(input, a, RenderContext(), [] { return false; })), expected);

    // Without the wavelet there is nothing to cancel or fail.
    EditAdjustments smoothing;
    smoothing.denoise = 0.5;
    EXPECT_TRUE(applyDetail(input, smoothing, tight, cancelled).has_value());
}
