/*
 * Checks applyColorCube in both its forms, on a Bitmap of four-byte pixels and on an array of
 * four-float pixels. Cubes come either from generated .cube text run through the parser or from
 * hand-written entries. Results are compared with the input itself, with the colour function
 * behind the cube, or with a slow trilinear look-up in double that serves as the reference. The
 * calls work in place, so each test keeps a copy of the input to compare against. Alpha must pass
 * through unchanged, and a cube that isn't valid must leave the pixels as they were.
 */
#include "Render/ColorCube.h"

#include "CubeFixtures.h"
#include "Platform/Imaging/Bitmap.h"
#include "Render/CubeLUT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

PreparedLUT parsedCube(int size, const CubeFunction& f) {
    return parseCubeLUT(cubeText(size, f), "t.cube")->prepared();
}

// A test picture: red across, green down, blue and alpha in a diagonal pattern,
// plus the grey ramp in the first row so every byte value occurs.
Bitmap testPicture(int width, int height) {
    Bitmap bitmap = Bitmap::allocate(width, height).value();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = row + x * 4;
            if (y == 0) {
                // Integer division steps the ramp by 255 / (width - 1), so it reaches every byte
                // value only from a width of 256 up; narrower pictures skip some. The max keeps a
                // one-pixel width from dividing by zero.
                px[0] = px[1] = px[2] = std::uint8_t(x * 255 / std::max(1, width - 1));
            } else {
                px[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
                px[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
                px[2] = std::uint8_t((x * 7 + y * 13) % 256);
            }
            // Every third diagonal is opaque and the rest vary, so a change to alpha shows up in a
            // comparison.
            px[3] = std::uint8_t((x + y) % 3 == 0 ? 255 : (x * 3 + y) % 256);
        }
    }
    return bitmap;
}

// Trilinear interpolation written out plainly, in double, as the reference.
RGB referenceLookUp(const PreparedLUT& cube, float r, float g, float b) {
    const int n = int(cube.dimension);
    // NaN is tested first because clamp would hand it back, and converting it to int below is
    // undefined.
    auto clampUnit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0); };
    const double p[3] = {clampUnit(r) * (n - 1), clampUnit(g) * (n - 1), clampUnit(b) * (n - 1)};
    int i0[3];
    double t[3];
    for (int c = 0; c < 3; ++c) {
        // The lower corner stops at n - 2 so that its neighbour at + 1 stays inside the cube. With
        // n = 17 an input of 1 gives p = 16, i0 = 15 and t = 1, which puts the full weight on the
        // last entry. The cube needs at least two points a side.
        i0[c] = std::min(int(p[c]), n - 2);
        t[c] = p[c] - i0[c];
    }
    RGB out{};
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of corner pick the lower or upper neighbour on each axis: corner 5 (binary
            // 101) is upper red, lower green, upper blue. The eight weights add up to 1.
            const int dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
            const double weight = (dr ? t[0] : 1 - t[0]) * (dg ? t[1] : 1 - t[1]) * (db ? t[2] : 1 - t[2]);
            sum += weight * entryAt(cube, i0[0] + dr, i0[1] + dg, i0[2] + db)[std::size_t(c)];
        }
        out[std::size_t(c)] = float(sum);
    }
    return out;
}

TEST(ColorCubeTest, IdentityCubesReproduceEveryPixel) {
    // At 17 points the entries lie 255 / 16 levels apart, so every byte but 0 and 255 falls
    // between two entries and has to be interpolated back exactly.
    for (const int size : {2, 17, 33, 64}) {
        SCOPED_TRACE(size);
        const Bitmap original = testPicture(301, 257);  // several bands
        Bitmap bitmap = original;
        bitmap.mutableBits();  // its own pixels, so the comparison below means something
        applyColorCube(parsedCube(size, identityColour), bitmap);
        EXPECT_EQ(bitmap, original);
    }
}

TEST(ColorCubeTest, WarmCubeWarmsAndLeavesAlpha) {
    const Bitmap original = testPicture(640, 120);
    Bitmap bitmap = original;
    applyColorCube(parsedCube(33, warmColour), bitmap);
    EXPECT_FALSE(bitmap.sharesPixelsWith(original));  // the original is never written through a shared copy
    EXPECT_EQ(original, testPicture(640, 120));
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* in = original.row(y) + x * 4;
            const std::uint8_t* out = bitmap.row(y) + x * 4;
            // Expected values come straight from the function, not from the cube. The tolerance
            // covers rounding to a byte and a little float error, so warmColour has to be
            // practically linear between neighbouring entries; a curved function would fail here.
            const RGB expected = warmColour(in[0] / 255.f, in[1] / 255.f, in[2] / 255.f);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out[c], expected[std::size_t(c)] * 255.f, 0.5f + 1e-3f) << x << "," << y;
            ASSERT_EQ(out[3], in[3]);
            ASSERT_GE(out[0], in[0]);
            ASSERT_LE(out[2], in[2]);
        }
    }
    // A mid grey turns warm: red above green above blue.
    const std::uint8_t* grey = bitmap.row(0) + 320 * 4;
    // At x = 320 the ramp holds 320 * 255 / 639 = 127.
    EXPECT_GT(grey[0], grey[1]);
    EXPECT_GT(grey[1], grey[2]);
}

TEST(ColorCubeTest, TwoPointCubeInterpolatesExactly) {
    // Eight unrelated corners, so every weight of the interpolation matters.
    auto data = std::make_shared<std::vector<float>>(std::vector<float>{
        0.10f, 0.90f, 0.30f, 1, 0.80f, 0.20f, 0.50f, 1, 0.40f, 0.60f, 0.00f, 1, 0.70f, 0.10f, 0.95f, 1,
        0.25f, 0.35f, 0.45f, 1, 0.55f, 0.65f, 0.75f, 1, 0.05f, 0.15f, 0.85f, 1, 1.00f, 0.50f, 0.00f, 1});
    const PreparedLUT cube{2, data};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last two inputs leave the unit range: they are read as (0, 1, 0.5) and, with NaN taken
    // as 0, (0, 0.2, 1).
    const std::vector<RGB> inputs = {{0, 0, 0},          {1, 1, 1},     {0.5f, 0.5f, 0.5f},  {0.25f, 0.75f, 0.1f},
                                     {0.9f, 0.3f, 0.6f}, {1, 0, 0.33f}, {-0.5f, 1.5f, 0.5f}, {nan, 0.2f, 2.0f}};
    std::vector<float> pixels;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        pixels.insert(pixels.end(), {inputs[i][0], inputs[i][1], inputs[i][2], float(i) / 10});
    // The count is in pixels, not floats: 8 pixels for 32 floats.
    applyColorCube(cube, pixels.data(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const RGB expected = referenceLookUp(cube, inputs[i][0], inputs[i][1], inputs[i][2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[i * 4 + std::size_t(c)], expected[std::size_t(c)], 1e-6f) << i;
        EXPECT_EQ(pixels[i * 4 + 3], float(i) / 10);  // alpha untouched
    }
    // Corners are returned exactly; out-of-range inputs read the nearest face.
    EXPECT_EQ(pixels[0], 0.10f);
    // Pixel 1 is white, which reads the last entry, whose blue is 0.
    EXPECT_EQ(pixels[4 * 1 + 2], 0.00f);
    const RGB clamped = referenceLookUp(cube, 0, 1, 0.5f);
    EXPECT_NEAR(pixels[6 * 4 + 0], clamped[0], 1e-6f);

    // The bitmap form agrees with the float form to the nearest byte.
    Bitmap bitmap = testPicture(97, 61);
    const Bitmap original = bitmap;
    // The copy above must keep the old pixels, since the loop takes its inputs from it.
    applyColorCube(cube, bitmap);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* in = original.row(y) + x * 4;
            const RGB expected = referenceLookUp(cube, in[0] / 255.f, in[1] / 255.f, in[2] / 255.f);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(bitmap.row(y)[x * 4 + c], expected[std::size_t(c)] * 255.f, 0.5f + 1e-3f);
        }
}

TEST(ColorCubeTest, LargerCubesMatchTheReferenceAndInvalidCubesChangeNothing) {
    // These curves aren't linear between entries, so results are held against the interpolated
    // cube and not against the function.
    const PreparedLUT cube = parseCubeLUT(cubeText(17,
                                                   [](float r, float g, float b) {
                                                       return RGB{r * g, std::sqrt(b), 1 - r * b};
                                                   }),
                                          "t.cube")
                                 ->prepared();
    std::vector<float> pixels;
    // A 10 x 10 x 10 grid whose odd divisors keep most points off the cube's entries. Green
    // reaches 9 / 8.7, just above 1, so clamping is exercised too.
    for (int i = 0; i < 1000; ++i)
        pixels.insert(pixels.end(), {float(i % 10) / 9.3f, float(i / 10 % 10) / 8.7f, float(i / 100) / 9.1f, 0.5f});
    const std::vector<float> input = pixels;
    applyColorCube(cube, pixels.data(), 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        const RGB expected = referenceLookUp(cube, input[i * 4], input[i * 4 + 1], input[i * 4 + 2]);
        for (std::size_t c = 0; c < 3; ++c) ASSERT_NEAR(pixels[i * 4 + c], expected[c], 1e-5f) << i;
    }

    std::vector<float> untouched = input;
    applyColorCube(PreparedLUT{}, untouched.data(), 1000);
    // Three points a side need 27 entries but the data holds 17 * 17 * 17 = 4913, so surplus data
    // makes a cube invalid as well.
    applyColorCube(PreparedLUT{3, cube.cubeData}, untouched.data(), 1000);  // wrong size for its data
    EXPECT_EQ(untouched, input);
    Bitmap bitmap = testPicture(8, 8);
    const Bitmap original = bitmap;
    applyColorCube(PreparedLUT{}, bitmap);
    EXPECT_EQ(bitmap, original);
    Bitmap null;
    // A valid cube on a null bitmap must return and leave it null.
    applyColorCube(cube, null);
    EXPECT_TRUE(null.isNull());
}

}  // namespace
