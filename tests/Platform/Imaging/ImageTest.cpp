/*
 * Checks the image operations by building small images, chaining operations on them, and comparing
 * either the resulting extents or the rendered pixels with values worked out by hand or by a
 * second route. Extents, node identity and trace records are read without a render; pixel checks
 * go through a RenderContext, to 8-bit bitmaps or to float planes. Image space has y pointing up
 * while bitmap rows count from the top, so most pixel loops turn a row into a y before comparing.
 * The last two tests run custom kernels over regions chosen to fall inside, across and beyond
 * their input.
 */
#include "ImagingTestSupport.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

// Channel values wrap at 256, so x = 7 gives a red of 280 - 256 = 24. That does no harm here: the
// tests that use this image look at extents, identity and trace records, not at its pixels.
Image gradientImage(int w, int h) {
    return Image::fromBitmap(makeBitmap(w, h, [](int x, int y) {
        return Rgba8{std::uint8_t(x * 40), std::uint8_t(y * 60), std::uint8_t(7 * x + 3 * y), 255};
    }));
}

// The order matters: then() applies the left transform first, so the centre goes to the origin, t
// acts there, and the centre goes back. For a 100 by 50 extent and a quarter turn, corner (0, 0)
// goes to (-50, -25), turns to (25, -50) and ends at (75, -25).
AffineTransform aboutCentre(const Rect& e, const AffineTransform& t) {
    return AffineTransform::translation(-e.midX(), -e.midY()).then(t).then(AffineTransform::translation(e.midX(), e.midY()));
}

}  // namespace

TEST(Rect, IntegralIntersectionAndUnion) {
    struct Case {
        Rect in, integral;
    };
    // integral() rounds the edges outward, not the size. In the first case the right edge is -3.5
    // + 100.4 = 96.9, which becomes 97, and the left becomes -4, so the width is 101 and not
    // ceil(100.4) by itself; the top edge 60.2 becomes 61, giving height 51.
    const Case cases[] = {
        {{-3.5, 10.2, 100.4, 50}, {-4, 10, 101, 51}},
        {{0, 0, 100.4, 50}, {0, 0, 101, 50}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{0.25, 0.25, 0.5, 0.5}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.in.integral(), c.integral) << c.in.x << "," << c.in.y;

    EXPECT_TRUE(Rect({0, 0, 10, 10}).intersected({20, 20, 5, 5}).isNull());
    EXPECT_EQ(Rect({0, 0, 10, 10}).intersected({5, -5, 10, 10}), Rect({5, 0, 5, 5}));
    // The infinite rectangle is neutral for intersection and must stay infinite under any move,
    // even one as large as 1e300; an unbounded image relies on both when it is cropped or
    // translated.
    EXPECT_EQ(Rect::infinite().intersected({1, 2, 3, 4}), Rect({1, 2, 3, 4}));
    EXPECT_EQ(Rect({0, 0, 1, 1}).united({4, 5, 1, 1}), Rect({0, 0, 5, 6}));
    EXPECT_TRUE(Rect::infinite().translated(1e300, 5).isInfinite());
    EXPECT_TRUE(Rect::null().isEmpty());
}

TEST(Image, ExtentsFollowGeometryOperations) {
    const Image base = gradientImage(100, 50);
    const Rect e = base.extent();
    const double halfPi = std::numbers::pi / 2;
    struct Case {
        const char* name;
        Image image;
        Rect extent;
    };
    // Each expected extent follows from the edges. The crop asks for x from 20 to 220 but the
    // image ends at 100, leaving a width of 80; the composite spans both inputs, 0 to 150 by 0 to
    // 100. Moving to the origin drops the fractional offset and keeps the size.
    const Case cases[] = {
        {"translate", base.translated(10.5, -3), {10.5, -3, 100, 50}},
        {"crop", base.cropped({20, 10, 200, 20}), {20, 10, 80, 20}},
        {"crop outside", base.cropped({200, 10, 20, 20}), Rect::null()},
        {"quarter turn about centre", base.transformed(aboutCentre(e, AffineTransform::rotation(halfPi))),
         {25, -25, 50, 100}},
        {"scale", base.transformed(AffineTransform::scale(2, 0.5)), {0, 0, 200, 25}},
        {"translate then scale", base.translated(10, 10).transformed(AffineTransform::scale(2, 2)), {20, 20, 200, 100}},
        {"clamp", base.clampedToExtent(), Rect::infinite()},
        {"clamp then crop", base.clampedToExtent().cropped({-10, -10, 20, 20}), {-10, -10, 20, 20}},
        {"constant colour", Image::constantColor({1, 0, 0, 1}).cropped({1, 2, 3, 4}), {1, 2, 3, 4}},
        {"moved to origin", base.translated(-3.5, 10.2).movedToOrigin(), {0, 0, 100, 50}},
        {"composite", base.composited(base.translated(50, 50)), {0, 0, 150, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null extent is tested by its predicate instead of by its edges. The others allow a
        // tiny tolerance, because the cosine of a double near pi/2 is not exactly zero and the
        // turned edges carry that rounding.
        if (c.extent.isNull())
            EXPECT_TRUE(c.image.extent().isNull());
        else
            expectRectNear(c.image.extent(), c.extent);
    }
}

TEST(Image, WholePixelMovesAndQuarterTurnsKeepPixelsExact) {
    const Bitmap source = makeBitmap(3, 2, [](int x, int y) { return Rgba8{std::uint8_t(x * 80), std::uint8_t(y * 200), 9, 255}; });
    const Image image = Image::fromBitmap(source);

    // A whole-pixel move changes only where the extent lies. renderExtent() follows the extent, so
    // the bitmap must come back byte for byte, without resampling.
    EXPECT_EQ(renderExtent(image.translated(7, -4)), source);

    const Image turned = image.transformed(aboutCentre(image.extent(), AffineTransform::rotation(std::numbers::pi / 2)));
    // Turning 3 by 2 about its centre (1.5, 1) gives an extent from (0.5, -0.5) to (2.5, 2.5),
    // half a pixel off the grid. The integral rectangle contains it, so the crop takes nothing
    // away, and the move to the origin removes the half pixel so that the pixels can match
    // exactly.
    const Image placed = turned.cropped(turned.extent().integral()).movedToOrigin();
    const Bitmap out = renderExtent(placed);
    // These stop the test on a wrong size, before the loop below reads pixels by fixed indices.
    ASSERT_EQ(out.width(), 2);
    ASSERT_EQ(out.height(), 3);
    // A counter-clockwise turn brings the top-right corner to the top-left.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(pixelAt(out, c, r), pixelAt(source, 2 - r, c)) << c << "," << r;
}

TEST(Image, HalfPixelShiftAveragesNeighbours) {
    const Image image = Image::fromBitmap(makeBitmap(2, 1, [](int x, int) {
        return x == 0 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255};
    }));
    // The rendered pixel has its centre at x = 1.5, which is x = 1.0 in the source: midway between
    // the black centre at 0.5 and the white one at 1.5. Colour is therefore 0.5, while alpha stays
    // 1 because both neighbours are opaque.
    auto plane = RenderContext().renderPlane(image.translated(0.5, 0), {1, 0, 1, 1});
    ASSERT_TRUE(plane.has_value());
    EXPECT_NEAR(plane->row(0)[0], 0.5f, 1e-6);
    EXPECT_NEAR(plane->row(0)[3], 1.f, 1e-6);
}

TEST(Image, ClampRepeatsEdgesAndCropCutsAtPixelCentres) {
    const Bitmap source = makeBitmap(2, 2, [](int x, int y) { return Rgba8{std::uint8_t(100 * x), std::uint8_t(100 * y), 0, 255}; });
    const Image clamped = Image::fromBitmap(source).clampedToExtent();
    // Column i shows x = i - 2 and row r shows y = 3 - r. Pixel (3, 5) is thus x = 1, y = -2,
    // which clamps to the bottom right source pixel, row 1 from the top.
    auto out = RenderContext().renderBitmap(clamped, {-2, -2, 6, 6});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(pixelAt(*out, 0, 0), pixelAt(source, 0, 0));  // far top-left repeats the corner
    EXPECT_EQ(pixelAt(*out, 5, 5), pixelAt(source, 1, 1));
    EXPECT_EQ(pixelAt(*out, 3, 5), pixelAt(source, 1, 1));

    // A fractional crop keeps the pixels whose centres it contains.
    const Image cut = Image::fromBitmap(solidBitmap(4, 1, {255, 0, 0, 255})).cropped({0, 0, 2.4, 1});
    // The crop ends at 2.4: pixel 1 has its centre at 1.5 and is kept whole, pixel 2 has its
    // centre at 2.5 and becomes transparent, with no partial coverage.
    const Bitmap c = *RenderContext().renderBitmap(cut, {0, 0, 4, 1});
    EXPECT_EQ(pixelAt(c, 1, 0)[3], 255);
    EXPECT_EQ(pixelAt(c, 2, 0)[3], 0);
}

TEST(Image, ClampGivesTheNearestEdgePixelForRowsInsideAcrossAndBeyondTheEdges) {
    const Bitmap source = makeBitmap(5, 3, [](int x, int y) {
        return Rgba8{std::uint8_t(40 * x), std::uint8_t(80 * y), 9, 255};
    });
    const Image clamped = Image::fromBitmap(source).clampedToExtent();
    // Whole numbers throughout, so the int conversions below lose nothing. Each rectangle puts the
    // row's start and end differently against the columns 0 to 4, and some also reach above and
    // below the rows 0 to 2.
    const Rect cases[] = {
        {1, 0, 3, 3},    // inside
        {-3, -2, 6, 7},  // across the left edge
        {3, 0, 6, 3},    // across the right edge
        {-2, 1, 9, 1},   // across both
        {-9, -1, 4, 5},  // wholly left of the extent
        {8, 0, 3, 3},    // wholly right of it
    };
    for (const Rect& r : cases) {
        auto out = RenderContext().renderBitmap(clamped, r);
        ASSERT_TRUE(out.has_value());
        for (int row = 0; row < int(r.height); ++row)
            for (int i = 0; i < int(r.width); ++i) {
                const int x = std::clamp(int(r.x) + i, 0, 4);
                // Row 0 is the top of the rectangle. For {-3, -2, 6, 7} it is y = -2 + 7 - 1 = 4,
                // which clamps to 2, and 2 - y then selects source row 0.
                const int y = std::clamp(int(r.y + r.height) - 1 - row, 0, 2);  // y up
                ASSERT_EQ(pixelAt(*out, i, row), pixelAt(source, x, 2 - y))
                    << r.x << "," << r.y << " at " << i << "," << row;
            }
    }
}

TEST(Image, SourceOverComposites) {
    const Image red = Image::fromBitmap(solidBitmap(1, 1, {255, 0, 0, 128}));
    const Image blue = Image::fromBitmap(solidBitmap(1, 1, {0, 0, 255, 255}));
    // Red lies over blue with a = 128/255, about 0.502. Red contributes a, the opaque blue shows
    // through with 1 - a, and alpha adds up to a + (1 - a) = 1.
    auto plane = RenderContext().renderPlane(red.composited(blue), {0, 0, 1, 1});
    ASSERT_TRUE(plane.has_value());
    const float a = 128 / 255.f;
    EXPECT_NEAR(plane->row(0)[0], a, 1e-6);
    EXPECT_NEAR(plane->row(0)[2], 1 - a, 1e-6);
    EXPECT_NEAR(plane->row(0)[3], 1, 1e-6);
}

TEST(Image, NeutralGeometryReturnsTheSameImageAndRecordsNothing) {
    const Image base = gradientImage(10, 10);
    FilterTrace trace;
    EXPECT_TRUE(base.translated(0, 0).isSameAs(base));
    EXPECT_TRUE(base.transformed(AffineTransform::identity()).isSameAs(base));
    EXPECT_TRUE(base.cropped({-5, -5, 100, 100}).isSameAs(base));
    EXPECT_TRUE(base.movedToOrigin().isSameAs(base));
    EXPECT_TRUE(base.transformed(AffineTransform::scale(0, 1)).isSameAs(base));  // degenerate: no output, keep
    // NaN parameters count as neutral: the operation hands back its input, so no NaN gets into an
    // extent.
    EXPECT_TRUE(base.translated(NAN, 1).isSameAs(base));
    EXPECT_TRUE(base.cropped({0, 0, NAN, 5}).isSameAs(base));
    // Checked before the cancelling moves below, since a move by (3, 4) is a real operation and a
    // live trace records those.
    EXPECT_TRUE(trace.records().empty());
    // Moves that cancel out give back the original node.
    EXPECT_TRUE(base.translated(3, 4).translated(-3, -4).isSameAs(base));
}

TEST(Image, TraceRecordsGeometryWithParameters) {
    const Image base = gradientImage(10, 10);
    // The trace is not passed to the operations, so it has to exist before the chain runs. The
    // result is dropped without a render: records come from building the image.
    FilterTrace trace;
    (void)base.translated(2, 3).cropped({0, 0, 5, 5}).clampedToExtent();
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"translate", "crop", "clampToExtent"}));
    EXPECT_EQ(trace.find("translate")->value("dy"), 3);
    // The record holds the rectangle asked for, not what remained of the image: the extent after
    // the move is {2, 3, 10, 10}, so the crop really leaves {2, 3, 3, 2}.
    EXPECT_EQ(trace.find("crop")->values("rect"), (std::vector<double>{0, 0, 5, 5}));
}

// A point kernel reads the rows of a plane where they lie when the whole row part is
// inside the plane, and copies (transparent outside) otherwise: both give the plane's
// pixels, and the kernel never sees a row of another place.
TEST(Image, PointKernelReadsPlaneRowsInsideAndAcrossItsEdges) {
    // Five by four pixels with the lower left at (2, 3), so the plane covers x 2 to 6 and y 3 to
    // 6. The values filled in run from 1/128 to 80/128: all different, exact in a float and never
    // zero, so a wrong place or a transparent pixel cannot pass for the right one.
    FloatPlane plane = FloatPlane::allocate(5, 4, 2, 3);
    ASSERT_FALSE(plane.isNull());
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 20; ++i) plane.rowFromTop(r)[i] = float(r * 20 + i + 1) / 128.f;
    const Image source = Image::fromPlane(plane);
    // The infinite extent lets the kernel run outside the plane too, where its input must read as
    // zeros.
    const Image copied = pointKernel({source}, Rect::infinite(), [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
        std::copy(in[0], in[0] + 4 * std::size_t(count), out);
    });
    // In order: exactly the plane, wholly inside it, beyond it on every side, and across its right
    // and bottom edges.
    for (const Rect region : {Rect{2, 3, 5, 4}, Rect{3, 4, 2, 2}, Rect{0, 1, 9, 8}, Rect{4, 2, 5, 3}}) {
        SCOPED_TRACE(region.x * 1000 + region.y);
        const auto got = RenderContext().renderPlane(copied, region);
        ASSERT_TRUE(got);
        for (int r = 0; r < got->height; ++r)
            for (int x = 0; x < got->width; ++x) {
                const std::int64_t px = got->x + x, py = got->y + got->height - 1 - r;
                const bool inside = px >= 2 && px < 7 && py >= 3 && py < 7;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(got->rowFromTop(r)[4 * x + c], inside ? plane.row(py)[4 * (px - 2) + c] : 0.f) << px << "," << py;
            }
    }
}


// A summary kernel reads its input rows for the summary and keeps those of the output:
// whatever part a render asks for, in strips or not, its pixels are those an area
// kernel computes from a plane of the input, also on the output rows the summary never
// read, and transparent outside the output.
TEST(Image, SummaryKernelGivesThePixelsOfTheSameKernelOnAPlane) {
    const Image photo = Image::fromBitmap(makeBitmap(53, 150, [](int x, int y) {
        return Rgba8{std::uint8_t(5 * x), std::uint8_t(y), std::uint8_t((x * y) & 255), std::uint8_t(x < 40 && y % 7 ? 255 : 90)};
    }));
    // Colour scaled by the alpha summed over the even rows within two of the pixel's.
    const auto scale = [](float sum, const float* in, float* out) {
        // Both kernels share this function and add their sums in the same row order, which lets
        // the results be compared for exact float equality.
        for (int c = 0; c < 3; ++c) out[c] = in[c] * (1 + 0.1f * sum);
        out[3] = in[3];
    };
    // The first even row not below y - 2. For y = 4 the sum takes rows 2, 4 and 6; for y = 5 it
    // takes 4 and 6. It holds for negative y as well.
    const auto firstEven = [](std::int64_t y) { return y % 2 == 0 ? y - 2 : y - 1; };
    AreaKernel planeKernel;
    // A negative inset grows the region by two rows above and below, the reach of the sum; without
    // it row(e) would be asked for rows outside the input plane.
    planeKernel.regionOfInterest = [](int, const Rect& r) { return r.insetBy(0, -2); };
    planeKernel.compute = [=](std::span<const FloatPlane> in, const FloatPlane& out) {
        for (int r = 0; r < out.height; ++r)
            for (int x = 0; x < out.width; ++x) {
                const std::int64_t px = out.x + x, py = out.y + out.height - 1 - r;
                float sum = 0;
                for (std::int64_t e = firstEven(py); e <= py + 2; e += 2) sum += in[0].row(e)[(px - in[0].x) * 4 + 3];
                scale(sum, in[0].row(py) + (px - in[0].x) * 4, out.rowFromTop(r) + 4 * x);
            }
    };
    SummaryKernel summaryKernelSpec;
    summaryKernelSpec.regionOfInterest = [](const Rect& r) { return r.insetBy(0, -2); };
    summaryKernelSpec.prepare = [=](const SummaryInput& input, const Rect& roi, const Rect&) -> SummaryRowFunction {
        // The alpha of the even rows only: the odd rows of the output are never read.
        auto alpha = std::make_shared<std::vector<std::vector<float>>>(std::size_t(roi.height));
        // The table is indexed relative to the region's origin, so the row function must subtract
        // the same y0 and x0 that filled it.
        const std::int64_t y0 = std::int64_t(roi.y), x0 = std::int64_t(roi.x);
        for (std::int64_t y = y0; y < y0 + std::int64_t(roi.height); ++y) {
            // Odd rows keep an empty vector in the table. That is sound only because the row
            // function steps from an even row by two and so never indexes one.
            if (y % 2 != 0) continue;
            const float* row = input(y);
            auto& a = (*alpha)[std::size_t(y - y0)];
            for (int x = 0; x < int(roi.width); ++x) a.push_back(row[4 * x + 3]);
        }
        // Captures by value: the shared pointer keeps the table alive after prepare returns, and
        // copies of the function share one table. The pixel's own colour comes from in, which
        // starts at column from, not from the table.
        return [=](const float* in, float* out, int count, std::int64_t from, std::int64_t y) {
            for (int i = 0; i < count; ++i) {
                float sum = 0;
                for (std::int64_t e = firstEven(y); e <= y + 2; e += 2) sum += (*alpha)[std::size_t(e - y0)][std::size_t(from + i - x0)];
                scale(sum, in + 4 * i, out + 4 * i);
            }
        };
    };
    // Set in from the photo's borders so that the rows two away, 1 to 144, still lie within its
    // 150 rows. The first render is larger than this extent and so covers the transparent
    // surroundings too.
    const Rect extent{2, 3, 45, 140};
    const Image byPlane = areaKernel({photo}, extent, planeKernel);
    const Image bySummary = summaryKernel(photo, extent, summaryKernelSpec);
    const std::pair<RenderContext, Rect> renders[] = {
        {RenderContext(), {0, 0, 53, 150}},
        {RenderContext(), {10, 7, 9, 5}},
        {RenderContext(Bitmap::kDefaultPixelBudget, 53 * 64), {0, 0, 53, 150}},  // in strips of 64 rows
    };
    for (const auto& [context, region] : renders) {
        SCOPED_TRACE(region.width);
        const auto want = context.renderPlane(byPlane, region);
        const auto got = context.renderPlane(bySummary, region);
        ASSERT_TRUE(want && got);
        for (int r = 0; r < got->height; ++r)
            for (int i = 0; i < got->width * 4; ++i) ASSERT_EQ(got->rowFromTop(r)[i], want->rowFromTop(r)[i]) << r << " " << i;
    }
}
