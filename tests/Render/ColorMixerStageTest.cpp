// The colour-mixer stage of the render chain: the mixer's kernel over the working
// space's straight linear values, on a card of saturated colours and grey ramps and
// on a portrait, whose grey backdrop a band must leave alone.
#include "RenderTestSupport.h"

#include "Model/ColorMixerKernel.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"

#include <algorithm>

using namespace quill;
using namespace quill::test;

namespace {

// The straight linear RGB of every pixel of the image's integral extent, rows from the top.
std::vector<std::array<float, 3>> linearPixels(const Image& image) {
    auto plane = RenderContext().renderPlane(image, image.extent().integral());
    EXPECT_TRUE(plane.has_value());
    std::vector<std::array<float, 3>> out;
    for (int r = 0; plane && r < plane->height; ++r)
        for (int i = 0; i < plane->width; ++i) {
            const float* p = plane->rowFromTop(r) + 4 * i;
            out.push_back({p[0] / p[3], p[1] / p[3], p[2] / p[3]});
        }
    return out;
}

float level(float linear) { return SRGBCurve::shared().encode(std::clamp(linear, 0.f, 1.f)) * 255; }

// HSL lightness and saturation of clamped linear RGB, as the kernel measures them.
std::pair<float, float> lightnessAndSaturation(const std::array<float, 3>& c) {
    const float r = std::clamp(c[0], 0.f, 1.f), g = std::clamp(c[1], 0.f, 1.f), b = std::clamp(c[2], 0.f, 1.f);
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), l = (mx + mn) / 2, d = mx - mn;
    if (d <= 0.00001f) return {l, 0.f};
    return {l, l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn)};
}

}  // namespace

TEST(ColorMixerStage, IsTheKernelOverLinearValuesOnAColourCard) {
    // Saturated hues, their fades to grey and a grey column: the stage gives each pixel
    // what the kernel gives its linear colour, within an 8-bit level.
    const Image card = testCard(96, 64);
    const std::vector<std::array<float, 3>> in = linearPixels(card);
    struct Case {
        const char* name;
        ColorMixerBandID band;
        ColorMixerBand values;
    };
    const Case cases[] = {{"red darker", ColorMixerBandID::red, {0, 0, -1}},
                          {"orange towards yellow", ColorMixerBandID::orange, {1, 0, 0}},
                          {"blue richer and lighter", ColorMixerBandID::blue, {0, 1, 0.5}},
                          {"green paler, hue back", ColorMixerBandID::green, {-0.6, -1, 0.3}}};
    for (const Case& c : cases) {
        EditAdjustments a;
        a.colorMixer.band(c.band) = c.values;
        const ColorMixerKernel kernel(a.colorMixer);
        const std::vector<std::array<float, 3>> out = linearPixels(ImagePipeline::applyColor(card, a));
        ASSERT_EQ(out.size(), in.size());
        float worst = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const ColorMixerKernel::Rgb want = kernel.apply({in[i][0], in[i][1], in[i][2]});
            worst = std::max({worst, std::abs(level(out[i][0]) - level(want.r)), std::abs(level(out[i][1]) - level(want.g)),
                              std::abs(level(out[i][2]) - level(want.b))});
        }
        EXPECT_LE(worst, 1.f) << c.name;
    }
}

TEST(ColorMixerStage, ABandLeavesThePortraitsGreysAloneAndLightensNoMoreThanItsFactor) {
    // Red luminance +0.64 on the portrait's grey crowd: a pixel whose chroma is below
    // the band's gate (HSL saturation 0.015 of the linear colour) keeps its colour, and
    // no pixel's lightness grows by more than the band's full factor 1 + 0.64 × 0.42,
    // through the steps run one by one and through the baked lattice alike (white
    // speckles in the grey were pixels lightened far beyond it).
    const std::optional<Image> portrait = samplePhotograph("messi5.jpg");
    if (!portrait) GTEST_SKIP() << "opencv-doc's sample photographs are not installed";
    EditAdjustments a;
    a.colorMixer.red.luminance = 0.64;
    const float factor = 1 + 0.64f * 0.42f;
    LUTCubeCache luts;
    const ImagePipeline pipeline{luts};
    (void)pipeline.applyToneThroughLook(*portrait, a, 1600);  // seen once: baked the next time
    const std::vector<std::array<float, 3>> in = linearPixels(*portrait);
    for (const auto& [route, image] : {std::pair{"steps", ImagePipeline::applyColor(*portrait, a)},
                                       std::pair{"lattice", pipeline.applyToneThroughLook(*portrait, a, 1600)}}) {
        const std::vector<std::array<float, 3>> out = linearPixels(image);
        ASSERT_EQ(out.size(), in.size());
        int greys = 0, greysMoved = 0, overFactor = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const auto [l, s] = lightnessAndSaturation(in[i]);
            const float lOut = lightnessAndSaturation(out[i]).first;
            overFactor += level(lOut) > level(std::min(1.f, l * factor)) + 1;
            if (s >= 0.015f) continue;
            ++greys;
            for (int k = 0; k < 3; ++k) greysMoved += std::abs(level(out[i][std::size_t(k)]) - level(in[i][std::size_t(k)])) > 1;
        }
        EXPECT_GT(greys, 1000) << route;
        EXPECT_EQ(greysMoved, 0) << route;
        EXPECT_EQ(overFactor, 0) << route;
    }
}
