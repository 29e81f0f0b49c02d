/*
 * Checks the paintable mask and the images made from it. A canvas holds one byte per pixel, 0 or
 * 255, in row order, plus a paint flag kept apart from the bytes. Stamps are compared with a plain
 * disc formula, and resizing with hand-worked nearest samples. The image tests then follow mask
 * bytes into an opaque grey picture and a premultiplied tinted overlay, down to how the latter
 * blends when drawn.
 */
#include "Inpainting/InpaintMaskCanvas.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

using namespace quill;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Collects positions as a set, so a failed comparison shows the differing pixels and the canvas's
// paint flag plays no part.
Pixels painted(const InpaintMaskCanvas& canvas) {
    Pixels out;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.bytes()[std::size_t(y * canvas.width() + x)]) out.insert({x, y});
    return out;
}

// The disc by its definition, pixel by pixel over the whole canvas.
Pixels discByDefinition(int width, int height, double cx, double cy, double r) {
    // Visits every pixel without working out bounds first, which keeps it independent of any
    // clipping in stamp(). The edge counts as inside: a distance equal to the radius is painted.
    Pixels out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) out.insert({x, y});
    return out;
}

std::array<std::uint8_t, 4> pixelAt(const Bitmap& image, int x, int y) {
    // Four bytes per pixel, returned in memory order: red, green, blue, alpha.
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

std::array<std::uint8_t, 4> pixelAt(const QImage& image, int x, int y) {
    // Going through the scan line keeps this right if Qt pads the rows.
    const std::uint8_t* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(InpaintMaskCanvas, SidesBelowTwoBecomeOneAndBytesAreNormalised) {
    auto narrow = InpaintMaskCanvas::create(0, 5);
    EXPECT_EQ(narrow->width(), 1);
    EXPECT_EQ(narrow->height(), 5);
    EXPECT_EQ(narrow->bytes().size(), 5u);
    EXPECT_FALSE(narrow->hasPaint());
    // The sides are raised to 1 before the byte count is checked: one byte fits a 1 × 1 canvas, so
    // the 9 is kept and becomes 255.
    auto negative = InpaintMaskCanvas::create(-4, -1, {9});
    EXPECT_EQ(negative->bytes(), std::vector<std::uint8_t>{255});

    // Six bytes for four pixels: the whole input is dropped, not cut to the first four.
    auto wrongCount = InpaintMaskCanvas::create(2, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(wrongCount->bytes(), std::vector<std::uint8_t>(4, 0));
    EXPECT_FALSE(wrongCount->hasPaint());

    // Any nonzero byte becomes 255, and one such byte is enough to set the paint flag.
    auto normalised = InpaintMaskCanvas::create(2, 2, {0, 1, 0, 7});
    EXPECT_EQ(normalised->bytes(), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_TRUE(normalised->hasPaint());
    EXPECT_FALSE(InpaintMaskCanvas::create(2, 2, {0, 0, 0, 0})->hasPaint());
}

TEST(InpaintMaskCanvas, StampSetsTheHardEdgedDiscOfIntegerPositions) {
    auto canvas = InpaintMaskCanvas::create(12, 12);
    canvas->stamp(false, 5, 5, 1);
    // Radius 1 reaches the four direct neighbours, at distance exactly 1; the diagonal ones have
    // squared distance 2 and stay clear.
    EXPECT_EQ(painted(*canvas), (Pixels{{5, 4}, {4, 5}, {5, 5}, {6, 5}, {5, 6}}));
    EXPECT_FALSE(canvas->hasPaint());  // painting strokes set it, not the stamp

    auto single = InpaintMaskCanvas::create(12, 12);
    // The nearest neighbours are 1 away, beyond 0.5, so just the centre is set.
    single->stamp(false, 5, 5, 0.5);
    EXPECT_EQ(painted(*single), (Pixels{{5, 5}}));
}

TEST(InpaintMaskCanvas, StampMatchesTheDiscDefinitionEverywhere) {
    struct Case {
        double cx, cy, r;
    };
    const Case cases[] = {
        {-10, -10, 5},      // wholly outside: nothing
        {-1, 2, 2},         // partly outside on the left: columns 0 and 1 only
        {3.3, 4.7, 2.49},   // fractional centre and radius
        {10.5, 7.5, 3.5},   // over the right and bottom edges
        {6, 5, 9.999},      // larger than the canvas
        {6, 5, 1e6},        // everything
        {25, 5, 2},         // right of the canvas
        {6, -4, 4},         // touches row 0 only at the boundary
    };
    for (const auto& c : cases) {
        auto canvas = InpaintMaskCanvas::create(13, 11);
        canvas->stamp(false, c.cx, c.cy, c.r);
        EXPECT_EQ(painted(*canvas), discByDefinition(13, 11, c.cx, c.cy, c.r))
            << "centre " << c.cx << "," << c.cy << " radius " << c.r;
    }
    // The disc spans x from -3 to 1. Comparing with the formula already covers it; this pins the
    // clipped columns directly, and the check for emptiness keeps the loop from passing without a
    // pixel.
    auto partial = InpaintMaskCanvas::create(13, 11);
    partial->stamp(false, -1, 2, 2);
    for (const auto& [x, y] : painted(*partial)) EXPECT_LE(x, 1);
    EXPECT_FALSE(painted(*partial).empty());
}

TEST(InpaintMaskCanvas, StampIgnoresNonFiniteValuesAndFarAwayCentres) {
    auto canvas = InpaintMaskCanvas::create(8, 8);
    const double inf = std::numeric_limits<double>::infinity();
    canvas->stamp(false, std::nan(""), 3, 2);
    canvas->stamp(false, 3, 3, inf);
    // Both coordinates are finite but far outside the range of int, where a plain conversion would
    // be undefined behaviour.
    canvas->stamp(false, 1e300, -1e300, 5);
    EXPECT_TRUE(painted(*canvas).empty());
}

TEST(InpaintMaskCanvas, ErasingClearsPixelsButKeepsTheFlag) {
    auto canvas = InpaintMaskCanvas::create(10, 10);
    canvas->stamp(false, 5, 5, 3);
    // Set by hand, since stamp() leaves the flag alone in both directions. The larger eraser below
    // covers the whole disc, yet the flag stays true: it does not mean that painted pixels remain.
    canvas->setHasPaint(true);
    canvas->stamp(true, 5, 5, 4);
    EXPECT_TRUE(painted(*canvas).empty());
    EXPECT_TRUE(canvas->hasPaint());
}

TEST(InpaintMaskCanvas, ResizingKeepsTheObjectOrSamplesNearestPixels) {
    auto canvas = InpaintMaskCanvas::create(4, 4, {255, 255, 0, 0,  //
                                                   255, 255, 0, 0,  //
                                                   0, 0, 0, 0,      //
                                                   0, 0, 0, 255});
    // Compares pointers: an unchanged size returns the same object, so a caller may end up sharing
    // it and not holding a copy.
    EXPECT_EQ(canvas->resized(4, 4), canvas);
    // Without paint there is nothing to carry over, so the result is null and callers must check
    // for it.
    EXPECT_EQ(InpaintMaskCanvas::create(4, 4)->resized(8, 8), nullptr);
    EXPECT_EQ(canvas->resized(100000, 100000), nullptr);  // over the pixel budget

    auto larger = canvas->resized(8, 8);
    ASSERT_NE(larger, nullptr);
    ASSERT_EQ(larger->width(), 8);
    Pixels expected;
    // Doubling turns each source pixel into a 2 × 2 block: the painted 2 × 2 corner fills 0 to 3,
    // and the pixel (3, 3) fills 6 to 7.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expected.insert({x, y});
    for (int y = 6; y < 8; ++y)
        for (int x = 6; x < 8; ++x) expected.insert({x, y});
    EXPECT_EQ(painted(*larger), expected);
    EXPECT_TRUE(larger->hasPaint());

    // The height 0 is raised to 1. Samples are taken at pixel centres: (0 + 0.5) · 4 / 2 gives
    // column 1, (1 + 0.5) · 4 / 2 column 3, and 0.5 · 4 / 1 row 2.
    auto smaller = canvas->resized(2, 0);  // 2 × 1: samples the pixels (1, 2) and (3, 2)
    EXPECT_EQ(smaller->height(), 1);
    EXPECT_EQ(smaller->bytes(), (std::vector<std::uint8_t>{0, 0}));
    // The flag is worked out from the new bytes. Null is for a source without paint; a result that
    // lost its paint is still a canvas.
    EXPECT_FALSE(smaller->hasPaint());
    // Samples (1, 1), (3, 1), (1, 3) and (3, 3), of which the first and last are painted.
    EXPECT_EQ(canvas->resized(2, 2)->bytes(), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(InpaintMaskCanvas, GrayImageIsOpaqueWithTheMaskAsGrey) {
    auto canvas = InpaintMaskCanvas::create(3, 2, {0, 255, 0, 0, 0, 255});
    const auto image = grayMaskImage(*canvas);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 3);
    ASSERT_EQ(image->height(), 2);
    EXPECT_EQ(pixelAt(*image, 1, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(*image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*image, 2, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(InpaintMaskCanvas, OverlayIsShrunkToTheLargestSideButNeverBelow64) {
    struct Case {
        int width, height, side, outWidth, outHeight;
    };
    // In order: 3000 · 1000 / 4000 = 750; a side of 10 is raised to 64, giving 48; a small mask is
    // not enlarged; and 3 · 100 / 1000 = 0.3 is raised to 1 so the image keeps a width.
    const Case cases[] = {{4000, 3000, 1000, 1000, 750}, {4000, 3000, 10, 64, 48}, {30, 20, 1000, 30, 20},
                          {3, 1000, 100, 1, 100}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(std::size_t(c.width) * std::size_t(c.height), 0);
        const auto overlay = maskOverlayImage(c.width, c.height, bytes, c.side);
        ASSERT_TRUE(overlay.has_value());
        EXPECT_EQ(overlay->width(), c.outWidth) << c.width << "x" << c.height << " side " << c.side;
        EXPECT_EQ(overlay->height(), c.outHeight) << c.width << "x" << c.height << " side " << c.side;
    }
}

TEST(InpaintMaskCanvas, OverlayPixelsArePremultipliedTintSampledByNearestNeighbour) {
    // 128 × 64 shrunk to 64 × 32: output (j, i) shows source (2j, 2i).
    std::vector<std::uint8_t> bytes(128 * 64, 0);
    bytes[2 * 128 + 2] = 255;  // (2, 2) shows at (1, 1)
    bytes[3 * 128 + 5] = 255;  // odd position: skipped
    // Its alpha would be 1 · 140 / 255, about 0.5, which is cut to 0. It would show at (4, 3).
    bytes[6 * 128 + 8] = 1;    // a value of 1 stays transparent
    bytes[8 * 128 + 8] = 128;  // (4, 4)
    const auto overlay = maskOverlayImage(128, 64, bytes, 64);
    ASSERT_TRUE(overlay.has_value());
    ASSERT_EQ(overlay->width(), 64);
    using Px = std::array<std::uint8_t, 4>;
    // Full paint has alpha 140, and the colour 220, 60, 60 is scaled by it: 140 · 220 / 255 = 120
    // and 140 · 60 / 255 = 32, rounded down.
    EXPECT_EQ(pixelAt(*overlay, 1, 1), (Px{120, 32, 32, 140}));
    // Alpha follows the mask value: 128 · 140 / 255 = 70 rounded down, and the colour is then
    // scaled by 70.
    EXPECT_EQ(pixelAt(*overlay, 4, 4), (Px{(70 * 220) / 255, (70 * 60) / 255, (70 * 60) / 255, 70}));
    // Counting over the whole image catches tint in places the two checks above do not look at.
    int tinted = 0;
    for (int y = 0; y < overlay->height(); ++y)
        for (int x = 0; x < overlay->width(); ++x) tinted += pixelAt(*overlay, x, y) != Px{0, 0, 0, 0};
    EXPECT_EQ(tinted, 2);

    EXPECT_FALSE(maskOverlayImage(0, 10, bytes, 64).has_value());
    // 128 × 65 needs 8320 bytes and the vector has 8192.
    EXPECT_FALSE(maskOverlayImage(128, 65, bytes, 64).has_value());  // too few bytes
}

TEST(InpaintMaskCanvas, RGBAImageCopiesPremultipliedBytesAsTheyAre) {
    const std::vector<std::uint8_t> rgba{120, 32, 32, 140, 0, 0, 0, 0};
    const auto image = maskOverlayRGBAImage(rgba, 2, 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(pixelAt(*image, 0, 0), (std::array<std::uint8_t, 4>{120, 32, 32, 140}));
    // Three pixels need 12 bytes, but there are 8.
    EXPECT_FALSE(maskOverlayRGBAImage(rgba, 3, 1).has_value());
    EXPECT_FALSE(maskOverlayRGBAImage(rgba, 0, 1).has_value());
}

// The image says how its bytes are meant: drawn over white, a painted pixel blends
// as premultiplied colour (120 + 115, 32 + 115, 32 + 115), not as straight colour
// scaled by alpha a second time (which would be far darker).
TEST(InpaintMaskCanvas, OverlayDrawsAsPremultipliedTint) {
    const std::vector<std::uint8_t> bytes(8 * 8, 255);
    const auto overlay = maskOverlayImage(8, 8, bytes, 64);
    ASSERT_TRUE(overlay.has_value());
    EXPECT_EQ(overlay->format(), QImage::Format_RGBA8888_Premultiplied);
    // pixelColor() undoes the premultiplication: 120 · 255 / 140 is about 218 and 32 · 255 / 140
    // about 58. The tolerance of 1 allows for rounding.
    const QColor straight = overlay->pixelColor(3, 3);
    EXPECT_NEAR(straight.red(), 218, 1);
    EXPECT_NEAR(straight.green(), 58, 1);
    EXPECT_EQ(straight.alpha(), 140);

    QImage white(8, 8, QImage::Format_RGBA8888);
    white.fill(Qt::white);
    QPainter painter(&white);
    painter.drawImage(0, 0, *overlay);
    painter.end();
    const QColor drawn = white.pixelColor(3, 3);
    // White shows through with 255 - 140 = 115, added to the stored 120 for red and 32 for green
    // and blue.
    EXPECT_NEAR(drawn.red(), 235, 1);
    EXPECT_NEAR(drawn.green(), 147, 1);
    EXPECT_NEAR(drawn.blue(), 147, 1);
}
