/*
 * Dithering turns an image into black and white cells, and these tests follow it from the choice
 * of cell size to the rendered pixels. Results are rendered to bitmaps and read back, while a
 * FilterTrace held during the call shows the cell size and scaling used. Large photos are dithered
 * at a reduced size and enlarged by nearest-neighbour scaling, which the last test checks alone.
 */
#include "ImagingTestSupport.h"

#include "Platform/Imaging/Dither.h"
#include "Platform/Imaging/FilterTrace.h"

using namespace quill;
using namespace quill::test;

TEST(Dither, CellSize) {
    struct Case {
        int dot;
        double longSide, reference;
        int cell;
    };
    // The dot shrinks by reference / longSide on larger images and is rounded: 3 * 4096 / 8192 =
    // 1.5 gives 2, and 8 * 1600 / 6000 = 2.13 gives 2. Smaller images do not enlarge it. Dots of 0
    // and -4 give 1, 12 is held to 8, and a reference of 1 leaves 5 unscaled.
    const Case cases[] = {
        {0, 1000, 4096, 1},  {-4, 1000, 4096, 1}, {12, 1000, 4096, 8}, {2, 8192, 4096, 1},
        {2, 4096, 4096, 2},  {3, 8192, 4096, 2},  {8, 6000, 1600, 2},  {5, 10000, 1, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ditherCellSize(c.dot, c.longSide, c.reference), c.cell) << c.dot << " " << c.longSide;
}

TEST(Dither, SmallImagesAndExtents) {
    RenderContext context;
    const Image narrow = Image::fromBitmap(solidBitmap(2, 5, {90, 90, 90, 255}));
    // An image two pixels wide comes back as the same image, while the 3 × 3 one below is
    // dithered.
    EXPECT_TRUE(applyDither(narrow, context, 2, 4096).isSameAs(narrow));
    const Image tiny = Image::fromBitmap(solidBitmap(3, 3, {200, 200, 200, 255})).translated(4, -7);
    const Image out = applyDither(tiny, context, 1, 4096);
    EXPECT_FALSE(out.isSameAs(tiny));
    EXPECT_EQ(out.extent(), Rect({4, -7, 3, 3}));
    EXPECT_EQ(pixelAt(renderExtent(out), 0, 0), (Rgba8{255, 255, 255, 255}));
}

TEST(Dither, ErrorDiffusionFromTheTopLeft) {
    // Uniform luma 128: the first cell turns white and its error darkens the next.
    const Bitmap out = renderExtent(applyDither(Image::fromBitmap(solidBitmap(4, 3, {128, 128, 128, 255})), RenderContext(), 1, 4096));
    EXPECT_EQ(pixelAt(out, 0, 0), (Rgba8{255, 255, 255, 255}));
    // White leaves an error of 128 - 255 = -127, and the share passed on pulls this cell's 128
    // below the threshold.
    EXPECT_EQ(pixelAt(out, 1, 0), (Rgba8{0, 0, 0, 255}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgba8 p = pixelAt(out, x, y);
            EXPECT_TRUE(p[0] == 0 || p[0] == 255);
            EXPECT_EQ(p[0], p[1]);
        }
}

TEST(Dither, CellsAverageTheirRealPixelsAndTransparentOnesCountAsBlack) {
    // 5 × 4 with cells of 2: the last column of cells is one pixel wide.
    const Bitmap source = makeBitmap(5, 4, [](int x, int y) {
        if (x < 2 && y < 2) return (x + y) % 2 ? Rgba8{0, 0, 0, 0} : Rgba8{255, 255, 255, 255};
        return x == 4 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255};
    });
    const Bitmap out = renderExtent(applyDither(Image::fromBitmap(source), RenderContext(), 2, 4096));
    // Top-left cell: two white, two transparent: mean 127.5, so black; transparent stays transparent.
    EXPECT_EQ(pixelAt(out, 0, 0), (Rgba8{0, 0, 0, 255}));
    // Counting only opaque pixels would give the cell a mean of 255 and turn it white.
    EXPECT_EQ(pixelAt(out, 1, 0), (Rgba8{0, 0, 0, 0}));
    // Narrow last column: mean over its own two pixels (255), white whatever the error.
    EXPECT_EQ(pixelAt(out, 4, 0), (Rgba8{255, 255, 255, 255}));
    // Dividing by a full cell's four pixels would give 510 / 4 = 127.5, which is black.
    EXPECT_EQ(pixelAt(out, 4, 1), (Rgba8{255, 255, 255, 255}));
}

TEST(Dither, LargePhotosAreWorkedAtTheReferenceSizeAndScaledBackInBlocks) {
    const Bitmap ramp = makeBitmap(256, 1, [](int x, int) { return Rgba8{std::uint8_t(x), std::uint8_t(x), std::uint8_t(x), 255}; });
    // An 8192 × 6144 horizontal ramp, built cheaply by stretching a 256-pixel row.
    const Image photo = Image::fromBitmap(ramp).transformed(AffineTransform::scale(32, 6144));
    ASSERT_EQ(photo.extent(), Rect({0, 0, 8192, 6144}));
    FilterTrace trace;
    const Image out = applyDither(photo, RenderContext(), 2, 4096);
    ASSERT_TRUE(trace.find("dither"));
    EXPECT_EQ(trace.find("dither")->value("cellSize"), 1);
    EXPECT_EQ(trace.find("dither")->value("scale"), 0.5);
    EXPECT_EQ(trace.find("nearestNeighborScale")->value("factor"), 2);
    EXPECT_EQ(out.extent(), photo.extent());
    // Columns 4000 to 4063 hold ramp values 125 and 126, mid greys that need both black and white
    // cells. The even origin lines the samples up with the 2 × 2 blocks.
    const Bitmap part = *RenderContext().renderBitmap(out, {4000, 3000, 64, 64});
    int white = 0;
    for (int y = 0; y < 64; y += 2)
        for (int x = 0; x < 64; x += 2) {
            const Rgba8 p = pixelAt(part, x, y);
            white += p[0] == 255;
            EXPECT_EQ(pixelAt(part, x + 1, y), p);
            EXPECT_EQ(pixelAt(part, x, y + 1), p);
            EXPECT_EQ(pixelAt(part, x + 1, y + 1), p);
        }
    EXPECT_GT(white, 0);
    EXPECT_LT(white, 32 * 32);

    // A 4096-pixel photo keeps cells of 2 and is not rescaled.
    trace.clear();
    (void)applyDither(Image::fromBitmap(ramp).transformed(AffineTransform::scale(16, 8)), RenderContext(), 2, 4096);
    EXPECT_EQ(trace.find("dither")->value("cellSize"), 2);
    // The clear above matters here, since the first call's scaling entry would otherwise still be
    // found.
    EXPECT_FALSE(trace.find("nearestNeighborScale"));
}

TEST(Dither, NearestNeighbourScaleKeepsHardEdges) {
    const Bitmap checker = makeBitmap(2, 2, [](int x, int y) { return (x + y) % 2 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 0, 255, 255}; });
    const Image scaled = scaleNearestNeighbor(Image::fromBitmap(checker).translated(1, 2), RenderContext(), 3);
    // Scaling is about the coordinate origin, so the offset grows too: (1, 2) becomes (3, 6).
    EXPECT_EQ(scaled.extent(), Rect({3, 6, 6, 6}));
    const Bitmap out = renderExtent(scaled);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(pixelAt(out, x, y), pixelAt(checker, x / 3, y / 3));
}
