/*
 * Checks the vignette at three depths: the gradient parameters it passes to the filters, read back
 * through a trace; the rendered pixels; and the precomputed gradient positions. The expected
 * figures come from the short side, the diagonal and the amount capped at 1. Neutral amounts and
 * images with a side of 8 or less must come back as the same image, with no filter recorded.
 */
#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/Vignette.h"

#include <cmath>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

// The bitmap is rounded up to whole pixels and then cropped, so a size of 8.5 by 9 is a 9 by 9
// bitmap with a fractional extent.
Image grey(double w, double h, std::uint8_t v = 128) {
    return Image::fromBitmap(solidBitmap(int(std::ceil(w)), int(std::ceil(h)), {v, v, v, 255})).cropped({0, 0, w, h});
}

}  // namespace

TEST(Vignette, GradientFollowsTheAmount) {
    struct Case {
        double amount;
        double width, height;
        double radius0, radius1, edgeGrey;
    };
    const double halfDiagonal = std::hypot(3000.0, 2000.0) / 2;  // 1802.78
    // The inner radius is (0.88 - 0.06 * amount) times half the short side and the edge grey is
    // 0.88 - 0.2 * amount. For amount 0.5 on 3000 by 2000 that gives 0.85 * 1000 = 850 and 0.78.
    // The long thin case shows that only the outer radius follows the diagonal.
    const std::vector<Case> cases = {
        {0.5, 3000, 2000, 850, 0.99 * halfDiagonal, 0.78},
        {1, 3000, 2000, 820, halfDiagonal, 0.68},
        {2, 3000, 2000, 820, halfDiagonal, 0.68},  // treated as 1
        {0.25, 2000, 3000, 865, 0.985 * halfDiagonal, 0.83},
        {1, 9, 9, 3.69, std::hypot(9.0, 9.0) / 2, 0.68},
        {1, 9, 1.0e5, 3.69, std::hypot(9.0, 1.0e5) / 2, 0.68},
    };
    for (const Case& c : cases) {
        const Image input = grey(c.width, c.height);
        // The trace has to exist before applyVignette is called, since it is read for the filters
        // built during that call.
        FilterTrace trace;
        const Image out = applyVignette(input, c.amount);
        const FilterRecord* gradient = trace.find("radialGradient");
        ASSERT_TRUE(gradient) << c.amount;
        EXPECT_EQ(gradient->values("center"), (std::vector<double>{c.width / 2, c.height / 2}));
        EXPECT_NEAR(gradient->value("radius0"), std::max(1.0, c.radius0), 1e-9) << c.amount;
        EXPECT_NEAR(gradient->value("radius1"), c.radius1, 1e-9) << c.amount;
        const std::vector<double> edge = gradient->values("color1");
        // The table gives the edge grey as an encoded sRGB value, so it is converted the same way
        // before being compared with the recorded colour.
        const Color expected = colorFromSRGB(c.edgeGrey, c.edgeGrey, c.edgeGrey);
        ASSERT_EQ(edge.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(edge[i], expected[i], 1e-6) << c.amount;
        EXPECT_EQ(gradient->values("color0"), (std::vector<double>{1, 1, 1, 1}));
        EXPECT_TRUE(trace.find("multiplyCompositing"));
        EXPECT_EQ(out.extent(), input.extent());
    }
}

TEST(Vignette, NeutralAmountsAndSmallImagesReturnTheInput) {
    struct Case {
        const char* name;
        double amount, width, height;
    };
    const std::vector<Case> cases = {
        {"zero", 0, 100, 100},         {"negative", -1, 100, 100},   {"at the threshold", 0.001, 100, 100},
        {"not a number", NAN, 100, 100}, {"8 wide", 1, 8, 100},       {"8 high", 1, 100, 8},
        {"8.0 wide", 0.5, 8.0, 8.5},
    };
    for (const Case& c : cases) {
        const Image input = grey(c.width, c.height);
        FilterTrace trace;
        EXPECT_TRUE(applyVignette(input, c.amount).isSameAs(input)) << c.name;
        EXPECT_TRUE(trace.records().empty()) << c.name;
    }
    EXPECT_FALSE(applyVignette(grey(8.5, 9), 0.5).isSameAs(grey(8.5, 9)));
    EXPECT_TRUE(applyVignette(Image(), 1).isEmpty());
}

TEST(Vignette, DarkensTheCornersAndLeavesTheMiddle) {
    const Image input = grey(300, 200, 200);
    // Half the short side is 100, so at amount 1 the darkening starts 82 pixels from the centre.
    // The pixel 80 above the middle is still inside that radius, while the one on the top edge,
    // about 100 away, is not.
    const Bitmap out = renderExtent(applyVignette(input, 1));
    EXPECT_EQ(pixelAt(out, 150, 100), (Rgba8{200, 200, 200, 255}));
    // Still untouched at 0.8 of the half short side, darker beyond.
    EXPECT_EQ(pixelAt(out, 150, 100 - 80), (Rgba8{200, 200, 200, 255}));
    EXPECT_LT(pixelAt(out, 150, 0)[0], 200);
    // The corners fall to about 0.68 of their encoded brightness.
    for (auto [x, y] : {std::pair{0, 0}, {299, 0}, {0, 199}, {299, 199}}) {
        const Rgba8 p = pixelAt(out, x, y);
        // 200 * 0.68 is 136. The centre of a corner pixel lies slightly inside the outer radius,
        // so it is not quite at the full edge grey; the tolerance covers that and the rounding.
        EXPECT_NEAR(p[0], 200 * 0.68, 3) << x << "," << y;
        EXPECT_EQ(p[3], 255);
    }
}

TEST(Vignette, IsExactlyTheGradientWithThePhotoMultipliedOverIt) {
    // The header's recipe built from the two filters, against the vignette: the same
    // floats, for an opaque card, a half-transparent one and a fractional extent.
    const Image card = Image::fromBitmap(makeBitmap(120, 90, [](int x, int y) {
        return Rgba8{std::uint8_t(2 * x), std::uint8_t(255 - 2 * y), std::uint8_t((x * y) & 255), 255};
    }));
    const Image faded = Image::fromBitmap(makeBitmap(120, 90, [](int x, int y) {
        return Rgba8{std::uint8_t(x), std::uint8_t(y), 40, std::uint8_t(x < 60 ? 128 : 255)};
    }));
    for (const Image& input : {card, faded, card.cropped({0.5, 1.25, 100.5, 80})})
        for (double amount : {0.3, 1.0}) {
            const Rect e = input.extent();
            const double v = std::min(amount, 1.0), r = std::min(e.width, e.height) * 0.5;
            const double r0 = (0.88 - 0.06 * v) * r, r1 = (0.98 + 0.02 * v) * std::hypot(e.width, e.height) * 0.5;
            // For amount 0.3 on the 120 by 90 card, r is 45 and half the diagonal is 75, so r0 =
            // 0.862 * 45 = 38.79, r1 = 0.986 * 75 = 73.95 and g = 0.82.
            const double g = 1 - (0.12 + 0.2 * v);
            // The inner radius is kept at 1 or more and the outer one at least 1 beyond it, so the
            // ramp has a width above zero for any extent.
            const Image gradient = filters::radialGradient({e.midX(), e.midY()}, std::max(1.0, r0), std::max(r1, r0 + 1),
                                                           colorFromSRGB(1, 1, 1), colorFromSRGB(g, g, g))
                                       .cropped(e);
            const Image expected = filters::multiplyCompositing(input, gradient).cropped(e);
            const Rect area = e.integral();
            // Both sides are rendered as float planes and compared for equality, so even a
            // difference that would vanish in 8-bit rounding fails the test.
            auto want = RenderContext().renderPlane(expected, area);
            auto got = RenderContext().renderPlane(applyVignette(input, amount), area);
            ASSERT_TRUE(want && got);
            for (int row = 0; row < want->height; ++row)
                for (int i = 0; i < want->width * 4; ++i)
                    ASSERT_EQ(want->rowFromTop(row)[i], got->rowFromTop(row)[i]) << amount << " " << row << " " << i;
        }
}

// The kept positions are those the gradient computes, to the bit, in the rows above
// the centre and the mirrored rows below it, for odd and even heights and an offset
// extent; none for pixels outside the extent, fractional edges or a large extent.
TEST(Vignette, KeptPositionsAreTheComputedOnes) {
    const std::vector<Rect> extents = {{0, 0, 160, 120}, {0, 0, 97, 61}, {-13, 7, 64, 33}};
    for (const Rect& e : extents) {
        const auto g = VignetteGradient::make(e, 0.8);
        ASSERT_TRUE(g);
        const auto kept = GradientPositions::of(*g, e);
        ASSERT_TRUE(kept);
        // This compares pointers, not contents: asking again for the same gradient and extent must
        // give the same stored table.
        EXPECT_EQ(kept, GradientPositions::of(*g, e));  // shared
        const auto x0 = std::int64_t(e.x), y0 = std::int64_t(e.y);
        const int w = int(e.width), h = int(e.height);
        // The length is rounded up to a multiple of 8, so a width of 97 gets 104 floats. Only the
        // first w entries are compared.
        std::vector<float> computed(std::size_t(w + 7) / 8 * 8);
        for (std::int64_t y = y0; y < y0 + h; ++y) {
            g->positions(x0, y, w, computed.data());
            const float* row = kept->row(x0, w, y);
            ASSERT_NE(row, nullptr);
            for (int i = 0; i < w; ++i) ASSERT_EQ(row[i], computed[std::size_t(i)]) << "row " << y << " pixel " << i;
            // A request that starts inside the row must point into the same storage, three floats
            // further on, rather than at a copy.
            ASSERT_EQ(kept->row(x0 + 3, w - 5, y), row + 3);
        }
        EXPECT_EQ(kept->row(x0 - 1, 4, y0), nullptr);
        // Four pixels starting three before the right edge run one past it, and a partly covered
        // span gives null just as one wholly outside does.
        EXPECT_EQ(kept->row(x0 + w - 3, 4, y0), nullptr);
        EXPECT_EQ(kept->row(x0, 4, y0 - 1), nullptr);
        EXPECT_EQ(kept->row(x0, 4, y0 + h), nullptr);
    }
    const Rect fractional{0, 0, 100.5, 80};
    // The result of make is dereferenced at once, so make has to succeed for this extent; only the
    // table of positions is refused.
    EXPECT_EQ(GradientPositions::of(*VignetteGradient::make(fractional, 0.8), fractional), nullptr);
    const Rect large{0, 0, 6000, 4000};
    EXPECT_EQ(GradientPositions::of(*VignetteGradient::make(large, 0.8), large), nullptr);
}
