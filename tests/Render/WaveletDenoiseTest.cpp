/*
 * Checks a tiled three-level wavelet denoise against a plain double-precision version of the same
 * decomposition written out here. Further tests require that the tile size does not change a
 * single bit, that alpha passes through, and that unusable input gives the expected kind of error.
 * Progress is reported once before the first tile and once after each finished tile, and the
 * keep-going check is what ends a render early; the last test ties the two together by stopping at
 * a known tile.
 */
#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/Cancellation.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"
#include "Render/WaveletDenoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

using Kind = WaveletDenoise::RenderError::Kind;

// Texture with noise of every amplitude, opaque.
Bitmap noisyBitmap(int w, int h, unsigned seed = 7) {
    // The generator is seeded with a fixed number, so repeated calls with the same size and seed
    // build the same bitmap and two renders can be compared.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 12);
    return makeBitmap(w, h, [&](int x, int y) {
        // The clamp must come before the cast, because the noise often leaves the byte range: the
        // blue channel starts from 0 at the left edge, where about half of the samples are
        // negative.
        auto channel = [&](double base) { return std::uint8_t(std::clamp(base + noise(rng), 0.0, 255.0)); };
        const double base = 128 + 90 * std::sin(x * 0.07) * std::cos(y * 0.05);
        return Rgba8{channel(base), channel(255 - base), channel(x % 256), 255};
    });
}

// A failed render is recorded as a test failure and gives an empty bitmap, so the caller carries
// on. The extent check expects the result at the origin with any fractional size rounded down.
Bitmap denoised(const Image& image, int tile, double strength) {
    auto out = WaveletDenoise::render(image, tile, strength);
    EXPECT_TRUE(out.has_value());
    if (!out) return {};
    EXPECT_EQ(out->extent(), Rect({0, 0, std::floor(image.extent().width), std::floor(image.extent().height)}));
    return renderExtent(*out);
}

// The decomposition written out plainly in double precision on 8-bit sRGB values of
// an opaque bitmap: levels with clamped indices, soft thresholds, 8-bit result.
Bitmap referenceDenoise(const Bitmap& in, double strength) {
    const int w = in.width(), h = in.height();
    using Plane = std::vector<double>;
    // Coordinates are clamped, so reads past a border repeat the nearest edge pixel. The border
    // pixels of the tested render have to follow the same rule to match.
    auto at = [&](const Plane& p, int x, int y, int c) {
        return p[(std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * 3 + c];
    };
    // s[0] holds the input and s[1] to s[3] hold ever smoother versions of it. The detail of a
    // level is the difference between two neighbouring planes.
    std::vector<Plane> s(4, Plane(std::size_t(w) * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) s[0][(std::size_t(y) * w + x) * 3 + c] = in.row(y)[x * 4 + c] / 255.0;
    // The sample spacing k doubles per level, 1, 2 and 4, and each level reads 2 * k pixels to
    // either side. Together they reach 2 + 4 + 8 = 14 pixels, which is how far a tile's result
    // depends on its surroundings.
    for (int l = 0, k = 1; l < 3; ++l, k *= 2) {
        // The blur runs along the rows into pass and then down the columns into the next level.
        // The weights 1, 4, 6, 4, 1 add up to the divisor 16, so flat areas keep their value.
        Plane pass(s[0].size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    pass[(std::size_t(y) * w + x) * 3 + c] =
                        (at(s[l], x - 2 * k, y, c) + 4 * at(s[l], x - k, y, c) + 6 * at(s[l], x, y, c) +
                         4 * at(s[l], x + k, y, c) + at(s[l], x + 2 * k, y, c)) / 16;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    s[l + 1][(std::size_t(y) * w + x) * 3 + c] =
                        (at(pass, x, y - 2 * k, c) + 4 * at(pass, x, y - k, c) + 6 * at(pass, x, y, c) +
                         4 * at(pass, x, y + k, c) + at(pass, x, y + 2 * k, c)) / 16;
    }
    // Soft threshold: detail smaller than t becomes 0 and larger detail moves towards 0 by t. With
    // t = 0.02, 0.05 becomes 0.03 and -0.01 becomes 0.
    auto shrink = [](double d, double t) { return d > t ? d - t : (d < -t ? d + t : 0.0); };
    // The strength is given in 8-bit levels and the planes run from 0 to 1. At strength 35 the
    // finest detail is cut by 35 * 0.55 = 19.25 levels, the next by 9.8 and the coarsest by 4.9.
    const double t = strength / 255;
    return makeBitmap(w, h, [&](int x, int y) {
        Rgba8 p{0, 0, 0, 255};
        for (int c = 0; c < 3; ++c) {
            auto a = [&](int l) { return at(s[l], x, y, c); };
            // With a threshold of 0 the differences cancel out and the sum is a(0) again, which is
            // why strength 0 must return the input.
            const double v = a(3) + shrink(a(0) - a(1), t * 0.55) + shrink(a(1) - a(2), t * 0.28) +
                             shrink(a(2) - a(3), t * 0.14);
            p[c] = std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
        return p;
    });
}

struct Difference {
    int largest = 0;
    int count = 0;  // channels that differ at all
};

Difference difference(const Bitmap& a, const Bitmap& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    Difference d;
    // Sizes that differ have already failed the checks above; looping over the common area keeps
    // the reads inside both bitmaps.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int i = 0; i < std::min(a.width(), b.width()) * 4; ++i) {
            const int delta = std::abs(int(a.row(y)[i]) - int(b.row(y)[i]));
            d.largest = std::max(d.largest, delta);
            d.count += delta != 0;
        }
    return d;
}

}  // namespace

TEST(WaveletDenoise, MatchesThePlainDecompositionIncludingTheBorders) {
    const Bitmap input = noisyBitmap(61, 45);
    for (double strength : {0.0, 8.0, 35.0}) {
        // Tiles of 16 split the 61 by 45 image into 4 by 3, so the comparison covers the inner
        // seams as well as the outer borders.
        const Bitmap out = denoised(Image::fromBitmap(input), 16, strength);
        const Difference d = difference(out, referenceDenoise(input, strength));
        // Single-precision sums land on the other side of a rounding step only rarely.
        EXPECT_LE(d.largest, 1) << "strength " << strength;
        // The integer division allows 41 differing channels out of 8235, about half a percent.
        EXPECT_LE(d.count, 61 * 45 * 3 / 200) << "strength " << strength;
    }
    // The denoise does smooth: a strong strength brings neighbouring pixels closer.
    const Bitmap strong = denoised(Image::fromBitmap(input), 512, 35);
    EXPECT_GT(difference(input, strong).largest, 5);
}

TEST(WaveletDenoise, StrengthZeroGivesTheInputBackAndAlphaIsAlwaysTheInputs) {
    std::mt19937 rng(3);
    const Bitmap input = makeBitmap(70, 50, [&](int, int) {
        const auto a = std::uint8_t(rng() % 4 == 0 ? 0 : 40 + rng() % 216);
        // Fully transparent pixels get zero colour, so the exact comparison at strength 0 does not
        // hang on what becomes of colour that cannot be seen.
        if (a == 0) return Rgba8{0, 0, 0, 0};
        return Rgba8{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), a};
    });
    EXPECT_EQ(denoised(Image::fromBitmap(input), 32, 0), input);

    const Bitmap strong = denoised(Image::fromBitmap(input), 32, 35);
    for (int y = 0; y < input.height(); ++y)
        for (int x = 0; x < input.width(); ++x) ASSERT_EQ(pixelAt(strong, x, y)[3], pixelAt(input, x, y)[3]);
}

TEST(WaveletDenoise, TiledRenderIsBitForBitTheUntiledOne) {
    // A graph input (not a bare bitmap) so that every tile renders its own region.
    const Image input = applyColorMatrix(Image::fromBitmap(noisyBitmap(300, 211)), ColorMatrix{.r = {0.9f, 0.1f, 0, 0}});
    const Bitmap whole = denoised(input, 4096, 20);
    // A tile of 512 covers the whole image, 37 divides neither side, and 7 is shorter than the
    // 14-pixel reach of the blurs, so a tile then needs input from beyond its direct neighbours.
    for (int tile : {512, 64, 37, 7}) EXPECT_EQ(denoised(input, tile, 20), whole) << "tile " << tile;
}

TEST(WaveletDenoise, SmallAndUnusableImages) {
    const Image thin = Image::fromBitmap(solidBitmap(1, 500, {9, 9, 9, 255}));
    const Image flat = Image::fromBitmap(solidBitmap(500, 1, {9, 9, 9, 255}));
    for (const Image& image : {thin, flat}) {
        FilterTrace trace;
        int reports = 0;
        // An image one pixel wide or high counts as a success, not an error: the same image comes
        // back, without a progress report or a filter record.
        auto out = WaveletDenoise::render(image, 512, 10, nullptr, [&](double) { ++reports; });
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(out->isSameAs(image));
        EXPECT_EQ(reports, 0);
        EXPECT_FALSE(trace.find("waveletDenoise"));
    }

    // Fractional sizes keep their whole pixels.
    const Image fractional = Image::fromBitmap(noisyBitmap(101, 50)).cropped({0, 0, 100.4, 50});
    EXPECT_EQ(WaveletDenoise::render(fractional, 64, 4)->extent(), Rect({0, 0, 100, 50}));

    struct Case {
        const char* name;
        Image image;
        int tile;
        std::int64_t budget;
        Kind expected;
    };
    const Image ordinary = Image::fromBitmap(noisyBitmap(40, 40));
    // The ordinary image has 40 * 40 = 1600 pixels, so a budget of 1000 is too small for it and
    // the error is the allocation kind rather than the rendering kind.
    const std::vector<Case> failures = {
        {"unbounded", Image::constantSRGBColor(0.5, 0.5, 0.5), 512, Bitmap::kDefaultPixelBudget, Kind::renderingFailed},
        {"tile size 0", ordinary, 0, Bitmap::kDefaultPixelBudget, Kind::renderingFailed},
        {"over the pixel budget", ordinary, 512, 1000, Kind::allocationFailed},
    };
    for (const Case& c : failures) {
        const RenderContext context(c.budget);
        auto out = WaveletDenoise::render(c.image, c.tile, 4, &context);
        ASSERT_FALSE(out.has_value()) << c.name;
        EXPECT_EQ(out.error().kind, c.expected) << c.name;
        EXPECT_FALSE(out.error().message.isEmpty());
    }
}

TEST(WaveletDenoise, ReportsProgressAfterEveryTile) {
    struct Case {
        int width, height, tile;
        std::vector<double> expected;
    };
    // The tile count is each side divided by the tile size, rounded up. 1000 by 700 at 512 makes 2
    // * 2 tiles and steps of 0.25, and 30 by 20 at 10 makes 3 * 2 tiles and steps of a sixth.
    const std::vector<Case> cases = {
        {1000, 700, 512, {0, 0.25, 0.5, 0.75, 1}},
        {1024, 1024, 1024, {0, 1}},
        {30, 20, 10, {0, 1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<double> reported;
        auto out = WaveletDenoise::render(Image::fromBitmap(solidBitmap(c.width, c.height, {90, 90, 90, 255})),
                                          c.tile, 4, nullptr, [&](double p) { reported.push_back(p); });
        ASSERT_TRUE(out.has_value());
        // The sizes must match before the loop, which indexes the expected values by the reported
        // count.
        ASSERT_EQ(reported.size(), c.expected.size()) << c.width << "x" << c.height;
        for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_DOUBLE_EQ(reported[i], c.expected[i]);
    }
}

TEST(WaveletDenoise, StopsBeforeTheThirdTileWhenStoppedDuringTheSecond) {
    // Tiles of a 1000×700 image at 512: (0,0), (512,0), (0,512), (512,512). The second
    // tile is the only one whose input reaches past x = 600.
    const Image base = Image::fromBitmap(solidBitmap(1000, 700, {90, 90, 90, 255}));
    auto whileSecondTileRenders = [&](std::function<void()> stop) {
        return pointKernel({base}, base.extent(), [stop](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t) {
            // The kernel passes its input through unchanged, four floats per pixel. Its purpose is
            // to call stop from inside the rendering of a tile, once a span ends to the right of x
            // = 600.
            std::copy(in[0], in[0] + 4 * count, out);
            if (x0 + count > 600) stop();
        });
    };

    // Task cancellation: the token is cancelled while the second tile renders.
    {
        CancellationToken token;
        std::vector<double> reported;
        // The lambda cancels its own copy of the token, yet the check taken from the outer one
        // must answer false, so the test also relies on copies sharing one state.
        auto out = WaveletDenoise::render(whileSecondTileRenders([token] { token.cancel(); }), 512, 4, nullptr,
                                          [&](double p) { reported.push_back(p); }, token.keepGoing());
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind, Kind::cancelled);
        EXPECT_EQ(reported, (std::vector<double>{0, 0.25, 0.5}));  // the started tile finished
    }
    // Polling: a keep-going check that starts answering false during the second tile.
    {
        // The flag is atomic because the kernel may set it on a rendering thread while the render
        // polls it, and both lambdas share its ownership so that it lives as long as either.
        auto keepGoing = std::make_shared<std::atomic<bool>>(true);
        std::vector<double> reported;
        auto out = WaveletDenoise::render(whileSecondTileRenders([keepGoing] { *keepGoing = false; }), 512, 4, nullptr,
                                          [&](double p) { reported.push_back(p); }, [keepGoing] { return keepGoing->load(); });
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind, Kind::cancelled);
        EXPECT_EQ(reported, (std::vector<double>{0, 0.25, 0.5}));
    }
    // Stopped before it starts: no progress at all.
    {
        std::vector<double> reported;
        auto out = WaveletDenoise::render(base, 512, 4, nullptr, [&](double p) { reported.push_back(p); },
                                          [] { return false; });
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind, Kind::cancelled);
        // The check is asked before the opening report of 0, so a render refused at the start
        // leaves the list empty.
        EXPECT_TRUE(reported.empty());
    }
}
