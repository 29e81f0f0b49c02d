/*
 * Checks how a picture is reduced to a bitmap of bounded size, how its pixels are counted into 256
 * bins for red, green, blue and luma, and how those bins are then read. The tests follow that
 * path: size and rendering first, then counting, then percentiles and the display scale. Most
 * inputs are solid colours or simple ramps, so the share expected in a bin can be worked out by
 * hand. Bins hold fractions of the counted pixels, not counts. The tests share no state and can
 * run in any order.
 */
#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/RawValue.h"
#include "Render/ImageHistogram.h"
#include "Render/StatsBitmap.h"

#include <numeric>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

float sum(const ImageHistogram::Bins& bins) { return std::accumulate(bins.begin(), bins.end(), 0.0f); }

// Every bin 0 except `bin`, which holds `value`.
void expectSingleBin(const ImageHistogram::Bins& bins, int bin, float value, const char* channel) {
    // Exact comparison is intended: a solid colour puts the whole share in one bin, so no rounding
    // error is allowed for.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(bins[std::size_t(i)], i == bin ? value : 0.0f) << channel << " bin " << i;
}

}  // namespace

TEST(StatsBitmap, BoundedSizes) {
    // One scale serves both sides: 3000 x 4000 at 640 is scaled by 0.16 to 480 x 640. For 1000 x 3
    // the height becomes 1.92, which is cut to 1, not rounded to 2. A NaN limit leaves the size
    // alone, while a limit of 0 still gives 1 x 1.
    struct Case {
        int width, height;
        double maxDimension;
        BoundedSize expected;
    };
    const std::vector<Case> cases = {
        {4000, 3000, 1600, {1600, 1200}},
        {100, 50, 1600, {100, 50}},        // never enlarged
        {3000, 4000, 640, {480, 640}},
        {1000, 3, 640, {640, 1}},          // floor, at least 1
        {641, 641, 640, {640, 640}},
        {500, 400, std::nan(""), {500, 400}},
        {500, 400, 0, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundedSize(c.width, c.height, c.maxDimension), c.expected) << c.width << "x" << c.height << " at " << c.maxDimension;
}

TEST(StatsBitmap, RendersImagesAtTheirBoundedSize) {
    const Bitmap pixels = solidBitmap(400, 300, {90, 90, 90, 255});
    const Image grey = Image::fromBitmap(pixels);
    // 160 / 400 is a scale of 0.4, so 300 rows become 120.
    auto small = renderStatsBitmap(grey, RenderContext(), 160);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width(), 160);
    EXPECT_EQ(small->height(), 120);
    // Scaling must not blend the border with the transparency around the image: pixels that are
    // not opaque are left out of the histogram, so the edges would be lost from the count.
    EXPECT_EQ(pixelAt(*small, 0, 0), (Rgba8{90, 90, 90, 255}));    // edges stay opaque
    EXPECT_EQ(pixelAt(*small, 159, 119), (Rgba8{90, 90, 90, 255}));

    // An image away from the origin is measured from its own extent.
    auto moved = renderStatsBitmap(grey.translated(-37, 1200), RenderContext(), 1600);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, pixels);

    // No bitmap comes back for an image 2 pixels wide, for a constant colour, which has no edges
    // to measure, or for an empty image. Callers have to test the optional.
    EXPECT_FALSE(renderStatsBitmap(Image::fromBitmap(solidBitmap(2, 50, {1, 2, 3, 255})), RenderContext(), 640));
    EXPECT_FALSE(renderStatsBitmap(Image::constantSRGBColor(0.5, 0.5, 0.5), RenderContext(), 640));
    EXPECT_FALSE(renderStatsBitmap(Image(), RenderContext(), 640));
}

TEST(ImageHistogram, GreyImageFillsBin128OfEveryChannel) {
    const Bitmap grey = solidBitmap(64, 48, {128, 128, 128, 255});
    // Three routes must agree: counted at full size, reduced to a limit of 20 first, and rendered
    // from an Image. Scaling a uniform picture changes the number of pixels but not their shares.
    for (const ImageHistogram& h : {ImageHistogram::fromBitmap(grey, 1600), ImageHistogram::fromBitmap(grey, 20),
                                    ImageHistogram::fromImage(Image::fromBitmap(grey), RenderContext(), 640)}) {
        expectSingleBin(h.red, 128, 1, "red");
        expectSingleBin(h.green, 128, 1, "green");
        expectSingleBin(h.blue, 128, 1, "blue");
        expectSingleBin(h.luma, 128, 1, "luma");
    }
}

TEST(ImageHistogram, LumaUsesRec709WeightsRoundedHalfUp) {
    // The weights are 0.2126, 0.7152 and 0.0722. For {0, 14, 76} that is 10.0128 + 5.4872 = 15.5,
    // which must round up to bin 16, so the sum has to be exact before it is rounded.
    struct Case {
        Rgba8 colour;
        int lumaBin;
    };
    const std::vector<Case> cases = {
        {{255, 0, 0, 255}, 54},    // 54.213
        {{0, 255, 0, 255}, 182},   // 182.376
        {{0, 0, 255, 255}, 18},    // 18.411
        {{255, 255, 255, 255}, 255},
        {{0, 14, 76, 255}, 16},    // exactly 15.5: a double evaluation gives 15.4999…
        {{10, 200, 30, 255}, 147}, // 147.39
    };
    for (const Case& c : cases) {
        const ImageHistogram h = ImageHistogram::fromBitmap(solidBitmap(5, 5, c.colour), 1600);
        // The int casts make the bytes print as numbers; streamed directly they would appear as
        // characters.
        EXPECT_EQ(h.luma[std::size_t(c.lumaBin)], 1.0f) << int(c.colour[0]) << "," << int(c.colour[1]) << "," << int(c.colour[2]);
        EXPECT_EQ(h.red[c.colour[0]], 1.0f);
    }
}

TEST(ImageHistogram, CountsOnlyOpaquePixels) {
    // With no opaque pixel there is nothing to divide by, and the result is the all-zero default
    // histogram. The same holds for a rendered image and for an empty bitmap.
    EXPECT_EQ(ImageHistogram::fromBitmap(solidBitmap(30, 20, {200, 10, 10, 0}), 1600), ImageHistogram{});
    EXPECT_EQ(ImageHistogram::fromImage(Image::fromBitmap(solidBitmap(30, 20, {0, 0, 0, 0})), RenderContext(), 640),
              ImageHistogram{});
    EXPECT_EQ(ImageHistogram::fromBitmap(Bitmap(), 1600), ImageHistogram{});

    // Left quarter opaque; the rest half or almost opaque: only the left quarter counts.
    const Bitmap mixed = makeBitmap(40, 30, [](int x, int y) {
        // 10 of 40 columns are opaque, which is 300 pixels: 150 with red 20 and 150 with red 220.
        if (x < 10) return Rgba8{std::uint8_t(y < 15 ? 20 : 220), 100, 100, 255};
        // Red 77 marks the pixels that must be ignored. Alpha 254 shows that even nearly opaque is
        // not enough.
        return Rgba8{77, 77, 77, std::uint8_t(x < 25 ? 128 : 254)};
    });
    const ImageHistogram h = ImageHistogram::fromBitmap(mixed, 1600);
    // Shares are taken from the opaque pixels: 150 / 300 = 0.5. Dividing by all 1200 pixels would
    // give 0.125.
    EXPECT_EQ(h.red[20], 0.5f);
    EXPECT_EQ(h.red[220], 0.5f);
    EXPECT_EQ(h.red[77], 0.0f);
    EXPECT_EQ(h.green[100], 1.0f);
    for (const auto* bins : {&h.red, &h.green, &h.blue, &h.luma}) EXPECT_FLOAT_EQ(sum(*bins), 1.0f);
}

TEST(ImageHistogram, LargeBitmapsAreCountedInParallelChunksExactly) {
    // 1600 × 1200 with a known share per value: every chunk boundary must add up.
    const Bitmap ramp = makeBitmap(1600, 1200, [](int x, int) {
        const auto v = std::uint8_t(x % 256);
        // Green runs against red, so green 245 belongs to the columns where red is 10 and must
        // have the same share.
        return Rgba8{v, std::uint8_t(255 - v), 7, 255};
    });
    const ImageHistogram h = ImageHistogram::fromBitmap(ramp, 1600);
    // 1600 = 6 × 256 + 64: values below 64 appear 7 times a row, the rest 6 times.
    EXPECT_FLOAT_EQ(h.red[10], 7.0f / 1600);
    // The rows are identical, so the share of a value in one row is its share in the whole bitmap.
    EXPECT_FLOAT_EQ(h.red[200], 6.0f / 1600);
    EXPECT_FLOAT_EQ(h.green[245], 7.0f / 1600);
    EXPECT_EQ(h.blue[7], 1.0f);
}

// The result is the first bin where the running total reaches the fraction, divided by 255. In
// `split` the totals are 0.25 at bin 10, 0.75 at 20 and 1 at 250, so 0.25 still gives 10 while
// 0.26 moves on to 20. A fraction of 7 acts as 1, and NaN gives 0.
TEST(ImageHistogram, Percentiles) {
    ImageHistogram::Bins at200{};
    at200[200] = 1;
    ImageHistogram::Bins split{};
    split[10] = 0.25f;
    split[20] = 0.5f;
    split[250] = 0.25f;
    struct Case {
        const ImageHistogram::Bins* bins;
        double fraction;
        double expected;
    };
    const std::vector<Case> cases = {
        {&at200, 0, 0},           {&at200, 0.0001, 200.0 / 255}, {&at200, 0.02, 200.0 / 255},
        {&at200, 0.5, 200.0 / 255}, {&at200, 0.98, 200.0 / 255}, {&at200, 1, 200.0 / 255},
        {&at200, 7, 200.0 / 255}, {&at200, std::nan(""), 0},   {&split, 0.25, 10.0 / 255},
        {&split, 0.26, 20.0 / 255}, {&split, 0.75, 20.0 / 255}, {&split, 0.76, 250.0 / 255},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(histogramPercentile(*c.bins, c.fraction), c.expected) << c.fraction;

    const ImageHistogram::Bins zeros{};
    EXPECT_EQ(histogramPercentile(zeros, 0.5), 0);
    // Input with 255 values instead of 256 gives 0, although its bins are not empty.
    const std::vector<float> short255(255, 1.0f);
    EXPECT_EQ(histogramPercentile(short255, 0.5), 0);
}

// The expected knees fit one rule, with r as the peak divided by the 98th percentile value of the
// inner bins: k = 1 / r and target = k + (0.7 - k) * min(1, (r - 4) / 4). For r = 5 that is 0.2 +
// 0.5 * 0.25 = 0.325. At r = 4 or below there is no knee.
TEST(ImageHistogram, DisplayScaleAndKnee) {
    struct Case {
        const char* name;
        ImageHistogram histogram;
        HistogramDisplayMode mode;
        float peak;
        std::optional<HistogramKnee> knee;
    };
    // Fills bins 4 to 251, which is 248 per channel, and leaves the four at each end at 0.
    auto filled = [](float inner) {
        ImageHistogram h;
        for (auto* bins : {&h.red, &h.green, &h.blue, &h.luma})
            for (int i = 4; i < 252; ++i) (*bins)[std::size_t(i)] = inner;
        return h;
    };
    std::vector<Case> cases;
    // An empty histogram still has a peak above 0, so bin heights can be divided by it.
    cases.push_back({"empty", ImageHistogram{}, HistogramDisplayMode::rgb, 0.0001f, std::nullopt});
    {
        ImageHistogram h;  // only the end bins hold anything
        // With all inner luma bins at 0, the peak falls back to the end bins.
        h.luma[0] = 0.3f;
        h.luma[255] = 0.7f;
        h.red[100] = 0.9f;  // not shown in mono
        cases.push_back({"mono, inner bins 0", h, HistogramDisplayMode::mono, 0.7f, std::nullopt});
    }
    {
        ImageHistogram h = filled(0.001f);
        h.red[100] = 0.1f;
        h.red[2] = 0.95f;  // outer bins never set the peak when the inner ones hold values
        cases.push_back({"spike 100x", h, HistogramDisplayMode::rgb, 0.1f, HistogramKnee{0.01, 0.7}});
    }
    {
        ImageHistogram h = filled(0.001f);
        h.blue[30] = 0.005f;
        cases.push_back({"spike 5x", h, HistogramDisplayMode::rgb, 0.005f, HistogramKnee{0.2, 0.325}});
    }
    {
        ImageHistogram h = filled(0.001f);
        h.green[30] = 0.004f;
        cases.push_back({"exactly 4x: no knee", h, HistogramDisplayMode::rgb, 0.004f, std::nullopt});
    }
    {
        // 744 values: position 14 is the 15th largest. Fourteen spikes leave it at the
        // floor value (knee); fifteen make it a spike (no knee).
        ImageHistogram h14 = filled(0.001f), h15 = filled(0.001f);
        // Sorted from the largest, 14 spikes fill positions 0 to 13, so position 14 holds 0.001
        // and r is 6. The fifteenth spike takes position 14 and makes r 1.
        for (int i = 0; i < 14; ++i) h14.green[std::size_t(10 + i)] = h15.green[std::size_t(10 + i)] = 0.006f;
        h15.green[200] = 0.006f;
        const HistogramKnee sixTimes{1.0 / 6, 1.0 / 6 + (0.7 - 1.0 / 6) * 0.5};
        cases.push_back({"14 spikes", h14, HistogramDisplayMode::rgb, 0.006f, sixTimes});
        cases.push_back({"15 spikes", h15, HistogramDisplayMode::rgb, 0.006f, std::nullopt});
        // Mono: 248 values, position 4.
        ImageHistogram m4 = filled(0.001f), m5 = filled(0.001f);
        for (int i = 0; i < 4; ++i) m4.luma[std::size_t(10 + i)] = m5.luma[std::size_t(10 + i)] = 0.006f;
        m5.luma[200] = 0.006f;
        cases.push_back({"mono 4 spikes", m4, HistogramDisplayMode::mono, 0.006f, sixTimes});
        cases.push_back({"mono 5 spikes", m5, HistogramDisplayMode::mono, 0.006f, std::nullopt});
    }
    {
        // The peak is 10000 times this value, yet no knee is made, because the percentile value
        // itself is too small.
        ImageHistogram h = filled(0.00005f);  // p98 below 0.0001
        h.luma[128] = 0.5f;
        cases.push_back({"tiny p98", h, HistogramDisplayMode::mono, 0.5f, std::nullopt});
    }
    for (const Case& c : cases) {
        const HistogramDisplayScale s = c.histogram.displayScale(c.mode);
        // The peak is one of the stored values, or the fixed minimum, so it is compared exactly;
        // the knee is computed and gets a tolerance.
        EXPECT_EQ(s.peak, c.peak) << c.name;
        // Stops the test here on a mismatch, since the lines below dereference the knee.
        ASSERT_EQ(s.knee.has_value(), c.knee.has_value()) << c.name;
        if (c.knee) {
            EXPECT_NEAR(s.knee->k, c.knee->k, 1e-6) << c.name;
            EXPECT_NEAR(s.knee->target, c.knee->target, 1e-6) << c.name;
        }
    }
}

TEST(ImageHistogram, DisplayModes) {
    // Fixes the order of the modes as well as their number.
    EXPECT_EQ(allCases<HistogramDisplayMode>(), (std::array{HistogramDisplayMode::rgb, HistogramDisplayMode::mono}));
    // Raw values convert in both directions and are separate from the titles, which differ in
    // case.
    EXPECT_EQ(rawValue(HistogramDisplayMode::mono), "mono");
    EXPECT_EQ(enumFromRawValue<HistogramDisplayMode>(u"rgb"), HistogramDisplayMode::rgb);
    EXPECT_EQ(title(HistogramDisplayMode::rgb), "RGB");
    EXPECT_EQ(title(HistogramDisplayMode::mono), "Mono");
}
