#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/FilmGrain.h"
#include "Render/PhotoFilters.h"
#include "Render/Vignette.h"
#include "Support/ImageFixtures.h"

#include <cstring>
#include <functional>
#include <tuple>

using namespace quill;
using namespace quill::test;

// The per-pixel kernels work on eight pixels at a time where they can and on single
// pixels at the end of a row, so a pixel near the end of a small region falls in the
// other kind of step than in the whole picture. Whatever the region, every pixel must
// come out with the same floats as in the whole render. The input has transparent
// and translucent pixels and colours above 1 (where the sRGB curve leaves its tables).
namespace {

Bitmap translucentNoiseCard() {
    const Bitmap noise = noisePattern(203, 157, 7);
    return makeBitmap(203, 157, [&](int x, int y) {
        Rgba8 p = pixelAt(noise, x, y);
        p[3] = std::uint8_t((x * 7 + y * 3) % 11 == 0 ? 0 : (x + y) % 5 == 0 ? 90 : 255);
        for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);  // premultiplied
        return p;
    });
}

}  // namespace

TEST(PixelLoopRegions, ARegionGetsTheFloatsOfTheWholePicture) {
    const Image input = filters::exposureAdjust(Image::fromBitmap(translucentNoiseCard()), 0.8);
    struct Case {
        const char* name;
        std::function<Image(const Image&)> apply;
    };
    const Case cases[] = {
        {"highlights and shadows, wide", [](const Image& i) { return filters::highlightShadowAdjust(i, 0.3, 0.6, 30); }},
        {"highlights and shadows, narrow", [](const Image& i) { return filters::highlightShadowAdjust(i, 0.8, -0.5, 4); }},
        {"highlights alone", [](const Image& i) { return filters::highlightShadowAdjust(i, 0.4, 0, 30); }},
        {"shadows alone", [](const Image& i) { return filters::highlightShadowAdjust(i, 1, 0.7, 12); }},
        {"vignette", [](const Image& i) { return applyVignette(i, 0.7); }},
        {"grain, medium", [](const Image& i) { return applyFilmGrain(i, FilmGrainPreset::medium, 0.5); }},
        {"grain, fine", [](const Image& i) { return applyFilmGrain(i, FilmGrainPreset::fine, 1); }},
    };
    const Rect regions[] = {{1, 2, 77, 40}, {9, 31, 13, 5}, {100, 60, 103, 97}, {0, 150, 203, 7}};
    const RenderContext context;
    for (const Case& c : cases) {
        const Image out = c.apply(input);
        const auto whole = context.renderPlane(out, input.extent());
        ASSERT_TRUE(whole.has_value()) << c.name;
        for (const Rect& r : regions) {
            const auto part = context.renderPlane(out, r);
            ASSERT_TRUE(part.has_value()) << c.name;
            for (std::int64_t y = part->y; y < part->y + part->height; ++y)
                ASSERT_EQ(std::memcmp(part->row(y), whole->row(y) + part->x * 4, std::size_t(part->width) * 4 * sizeof(float)), 0)
                    << c.name << ", region at " << r.x << ", " << r.y << ", row " << y;
        }
    }
}

// Local tone steps over a colour run that the 8-bit tables serve whole read their input
// rows again instead of keeping them; a function that changes nothing, put after the
// run, makes the same pixels an input that is kept. Both must give the same floats,
// translucent and transparent pixels included, whole and in strips.
TEST(PixelLoopRegions, ToneStepsOverAnInputReadAgainMatchKeptRows) {
    const Image cheap = filters::colorControls(filters::exposureAdjust(Image::fromBitmap(translucentNoiseCard()), 0.8), 1, 0, 1.3);
    const Image kept = applyColorFunction(cheap, [](float*, int, std::int64_t, std::int64_t) {});
    const RenderContext contexts[] = {RenderContext(), RenderContext(Bitmap::kDefaultPixelBudget, 203 * 40)};
    for (const auto& [highlights, shadows, radius] : {std::tuple{0.3, 0.6, 30.0}, std::tuple{0.8, -0.5, 4.0}}) {
        const Image a = filters::highlightShadowAdjust(cheap, highlights, shadows, radius);
        const Image b = filters::highlightShadowAdjust(kept, highlights, shadows, radius);
        for (const RenderContext& c : contexts) {
            const bool striped = &c != &contexts[0];
            const auto pa = c.renderPlane(a, a.extent()), pb = c.renderPlane(b, b.extent());
            ASSERT_TRUE(pa && pb);
            ASSERT_EQ(pa->height, pb->height);
            for (std::int64_t y = pa->y; y < pa->y + pa->height; ++y)
                ASSERT_EQ(std::memcmp(pa->row(y), pb->row(y), std::size_t(pa->width) * 4 * sizeof(float)), 0)
                    << "radius " << radius << ", row " << y << (striped ? ", in strips" : "");
        }
    }
}
