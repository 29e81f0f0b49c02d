#include "ImagingTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/ColorSpace.h"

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
