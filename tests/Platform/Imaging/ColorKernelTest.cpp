#include "ImagingTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/ColorSpace.h"

#include <atomic>
#include <cmath>
#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

ColorMatrix scaleRgb(float s) {
    ColorMatrix m;
    m.r[0] = m.g[1] = m.b[2] = s;
    return m;
}

}  // namespace

TEST(ColorKernel, ConsecutiveOperationsFuseIntoOneRun) {
    const Image base = Image::fromBitmap(makeBitmap(16, 9, [](int x, int y) {
        return Rgba8{std::uint8_t(x * 15), std::uint8_t(y * 25), 128, std::uint8_t(200 + y)};
    }));
    auto invert = [](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i) p[4 * i] = 1 - p[4 * i];
    };
    ColorMatrix bias;
    bias.bias = {0.05f, 0, -0.02f, 0};

    Image fused = applyColorMatrix(base, scaleRgb(0.8f));
    fused = applyColorMatrix(fused, bias);  // merged with the previous matrix
    fused = applyColorFunction(fused, invert, ColorEncoding::sRGB);
    fused = applyColorMatrix(fused, scaleRgb(1.1f));
    EXPECT_EQ(pendingColorOperations(fused), 3);

    // Rendering each step on its own gives the same pixels as the fused run.
    RenderContext ctx;
    auto step = [&](Image in, auto f) { return Image::fromPlane(*ctx.renderPlane(f(in), in.extent())); };
    Image separate = step(base, [&](Image i) { return applyColorMatrix(i, scaleRgb(0.8f)); });
    separate = step(separate, [&](Image i) { return applyColorMatrix(i, bias); });
    separate = step(separate, [&](Image i) { return applyColorFunction(i, invert, ColorEncoding::sRGB); });
    separate = step(separate, [&](Image i) { return applyColorMatrix(i, scaleRgb(1.1f)); });
    auto a = ctx.renderPlane(fused, base.extent());
    auto b = ctx.renderPlane(separate, base.extent());
    for (int r = 0; r < 9; ++r)
        for (int i = 0; i < 16 * 4; ++i) ASSERT_NEAR(a->rowFromTop(r)[i], b->rowFromTop(r)[i], 2e-6) << r << "," << i;
}

TEST(ColorKernel, SRGBFunctionsSeeEncodedValuesAndIdentityIsNeutral) {
    const Image base = Image::fromBitmap(solidBitmap(2, 2, {64, 128, 192, 255}));
    float seen[4] = {};
    const Image probed = applyColorFunction(
        base, [&](float* p, int, std::int64_t, std::int64_t) { std::copy(p, p + 4, seen); }, ColorEncoding::sRGB);
    (void)RenderContext().renderBitmap(probed, {0, 0, 1, 1});
    EXPECT_NEAR(seen[0], 64 / 255.f, 1e-5);
    EXPECT_NEAR(seen[1], 128 / 255.f, 1e-5);
    EXPECT_NEAR(seen[3], 1, 1e-6);

    EXPECT_TRUE(applyColorMatrix(base, ColorMatrix{}).isSameAs(base));
    // A matrix followed by its inverse cancels and the run disappears.
    const Image back = applyColorMatrix(applyColorMatrix(base, scaleRgb(2)), scaleRgb(0.5f));
    EXPECT_TRUE(back.isSameAs(base));
}

TEST(ColorKernel, OperationsStayInsideTheExtent) {
    ColorMatrix opaque;
    opaque.bias = {0, 0, 0, 1};
    const Image lifted = applyColorMatrix(Image::fromBitmap(solidBitmap(2, 2, {0, 0, 0, 0})), opaque);
    const Bitmap out = *RenderContext().renderBitmap(lifted, {-1, -1, 4, 4});
    EXPECT_EQ(pixelAt(out, 1, 1)[3], 255);  // inside: alpha lifted
    EXPECT_EQ(pixelAt(out, 0, 0)[3], 0);    // outside: still transparent
}

namespace {

ColorMatrix gains(float r, float g, float b) {
    ColorMatrix m;
    m.r[0] = r, m.g[1] = g, m.b[2] = b;
    return m;
}

// A per-channel curve with its own roundings, declared separate (alpha kept).
void curve(float* p, int n, std::int64_t, std::int64_t) {
    for (int i = 0; i < n; ++i, p += 4)
        for (int c = 0; c < 3; ++c) p[c] = std::sqrt(std::abs(p[c])) * 0.9f + p[c] * p[c] * 0.3f - 0.01f;
}

}  // namespace

TEST(ColorKernel, ChannelScalingIsAMatrixThatScalesEachChannelAlone) {
    ColorMatrix mixing = gains(2, 3, 4);
    mixing.r[1] = 0.1f;
    ColorMatrix biased = gains(2, 3, 4), negativeZeroBias = gains(2, 3, 4), alphaGain = gains(2, 3, 4),
                alphaTerm = gains(2, 3, 4);
    biased.bias[1] = 0.01f;
    negativeZeroBias.bias[0] = -0.f;
    alphaGain.a[3] = 0.5f;
    alphaTerm.g[3] = 0.2f;
    ColorMatrix negativeZeroTerm = gains(2, -3, 4);
    negativeZeroTerm.b[0] = -0.f;
    const std::pair<ColorMatrix, bool> cases[] = {
        {ColorMatrix{}, true}, {gains(2, 3, 4), true}, {negativeZeroTerm, true}, {gains(0, 1e30f, -1), true},
        {mixing, false},       {biased, false},        {negativeZeroBias, false}, {alphaGain, false},
        {alphaTerm, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first.isChannelScaling(), cases[i].second) << i;
}

// Opaque pixels of an 8-bit bitmap take the run's tables for its separable head; the
// pixels must be those of the usual way, bit for bit, whatever follows the head.
TEST(ColorKernel, TablesFor8BitInputGiveTheBitsOfTheUsualWay) {
    const auto separate = [](const Image& i, ColorRowFunction f, ColorEncoding e = ColorEncoding::linear) {
        return applyColorFunction(i, std::move(f), e, ColorChannels::separate);
    };
    ColorMatrix mixing = gains(0.9f, 1.1f, 1);
    mixing.g[0] = 0.2f, mixing.b[1] = -0.1f, mixing.bias = {0.01f, 0, 0.02f, 0};
    // Infinite red above code 200 (in the blue lane's light): a zero coefficient times it
    // is not zero, so the scaling after it must not be folded.
    const auto infiniteRed = [](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4)
            if (p[0] > 0.58f) p[0] = std::numeric_limits<float>::infinity();
    };
    const auto mixed = [](float* p, int n, std::int64_t x0, std::int64_t y) {
        for (int i = 0; i < n; ++i, p += 4) p[1] = p[1] * 0.5f + p[0] * 0.25f + float((x0 + i + y) % 3) * 0.01f;
    };
    const std::pair<const char*, std::function<Image(const Image&)>> cases[] = {
        {"scaling", [](const Image& i) { return applyColorMatrix(i, gains(0.7f, 1.3f, 2.2f)); }},
        {"scaling, curve, then a mixing matrix",
         [&](const Image& i) {
             return applyColorMatrix(separate(applyColorMatrix(i, gains(0.7f, 1.3f, 2.2f)), curve), mixing);
         }},
        {"curve in sRGB, then a mixing function in sRGB",
         [&](const Image& i) {
             return applyColorFunction(separate(i, curve, ColorEncoding::sRGB), mixed, ColorEncoding::sRGB);
         }},
        {"curve in sRGB, then one in linear, then a mixing function",
         [&](const Image& i) {
             return applyColorFunction(separate(separate(i, curve, ColorEncoding::sRGB), curve), mixed);
         }},
        {"infinities before a scaling",
         [&](const Image& i) {
             return applyColorMatrix(separate(applyColorMatrix(i, gains(1, 1, 1.5f)), infiniteRed), gains(0.5f, 2, 3));
         }},
        {"a mixing matrix first", [&](const Image& i) { return separate(applyColorMatrix(i, mixing), curve); }},
        {"through a crop and a whole-pixel offset",
         [](const Image& i) {
             return applyColorMatrix(i.cropped({3, 1, 200, 3}).translated(-3, -1), gains(0.6f, 1.7f, 1.2f));
         }},
    };
    // Opaque runs of 0, 3, 6, … 39 pixels between translucent ones, in rows whose width
    // is no multiple of a group.
    const Bitmap runs = makeBitmap(301, 3, [](int x, int y) {
        int start = 0, length = 0;
        while (start + length < x) start += length + 1, length += 3;
        const std::uint8_t alpha = x == start + length ? std::uint8_t(y * 60 + (length & 1)) : 255;
        return Rgba8{std::uint8_t(x + y), std::uint8_t(7 * x), std::uint8_t(255 - x), alpha};
    });
    for (const auto& [name, filter] : cases) {
        SCOPED_TRACE(name);
        expectSameBitsFromBytesAndFloats(everyCodeBitmap(), filter);
        expectSameBitsFromBytesAndFloats(runs, filter);
    }
}

TEST(ColorKernel, OpaqueBitmapPixelsSkipTheSeparableHead) {
    std::atomic<std::int64_t> seen{0};
    const Image photo = Image::fromBitmap(solidBitmap(64, 64, {90, 140, 200, 255}));
    const auto counted = [&](float* p, int n, std::int64_t x0, std::int64_t y) {
        seen += n;
        curve(p, n, x0, y);
    };
    const Image edited = applyColorFunction(applyColorMatrix(photo, gains(1.2f, 1.1f, 0.9f)), counted,
                                            ColorEncoding::linear, ColorChannels::separate);
    ASSERT_TRUE(RenderContext().renderBitmap(edited, photo.extent()).has_value());
    // The tables see a few hundred grey pixels, not the photo's 4096.
    EXPECT_LE(seen.load(), 1024);
}

// A function with an entry for 8-bit input gets the head's value of every code, and
// the pixels it serves must be the usual way's, bit for bit; from the first pixel that
// is not opaque on, a row goes the usual way, with the head or without one.
TEST(ColorKernel, AnEntryFor8BitInputServesOpaqueRowsFromTheHeadsValues) {
    const auto mix = [](const float* in, float* out) {
        out[0] = in[0] * 0.5f + in[1] * 0.25f, out[1] = in[1] - in[2] * 0.125f, out[2] = in[2] * in[0];
    };
    const auto mixed = [&](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4) {
            const float in[3] = {p[0], p[1], p[2]};
            mix(in, p);
        }
    };
    std::atomic<std::int64_t> fromBytes{0};
    const ColorByteEntry entry = [&](const ColorByteHead& head) -> ColorByteRows {
        auto linear = std::make_shared<std::vector<float>>();
        for (const float* channel : head.linear) linear->insert(linear->end(), channel, channel + 256);
        return [&fromBytes, mix, linear](const std::uint8_t* rgba8, int count, float* rgba) {
            int served = 0;  // up to the first pixel that is not opaque
            for (; served < count && rgba8[3] == 255; ++served, rgba8 += 4, rgba += 4) {
                const float in[3] = {(*linear)[rgba8[0]], (*linear)[256 + rgba8[1]], (*linear)[512 + rgba8[2]]};
                mix(in, rgba);
                rgba[3] = 1;
            }
            fromBytes += served;
            return served;
        };
    };
    const std::pair<const char*, std::function<Image(const Image&)>> heads[] = {
        {"exposure and a curve",
         [](const Image& i) {
             return applyColorFunction(applyColorMatrix(i, scaleRgb(1.4f)), curve, ColorEncoding::linear,
                                       ColorChannels::separate);
         }},
        {"the decode alone", [](const Image& i) { return i; }},
    };
    for (const auto& [name, head] : heads) {
        SCOPED_TRACE(name);
        fromBytes = 0;
        const auto filter = [&](const Image& i) {
            return applyColorFunction(head(i), mixed, ColorEncoding::linear, ColorChannels::mixed, entry);
        };
        // Against the same steps on the decoded floats: rows 0 and 2 of the fixture from
        // the bytes (rows 1 and 3 start with a pixel that is not opaque), and a row
        // from the bytes up to a translucent pixel.
        expectSameBitsFromBytesAndFloats(everyCodeBitmap(), filter);
        EXPECT_EQ(fromBytes.exchange(0), 2 * 256);
        expectSameBitsFromBytesAndFloats(
            makeBitmap(
                40, 1,
                [](int x, int) {
                    return Rgba8{std::uint8_t(6 * x), std::uint8_t(255 - x), 9, std::uint8_t(x == 21 ? 100 : 255)};
                }),
            filter);
        EXPECT_EQ(fromBytes.load(), 21);
    }
}
