// Conversions between bitmaps and model tensors, on small generated arrays.
#include "Restoration/CoreMLImageBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

// Builds a float32 tensor with every element set to fill, so a test overwrites just the few values
// it is about.
MLTensor floats(std::vector<std::int64_t> shape, float fill = 0.5f) {
    auto t = MLTensor::make(MLElementType::float32, std::move(shape));
    EXPECT_TRUE(t.has_value());
    std::fill_n(t->mutableFloats(), t->elementCount(), fill);
    return *t;
}

// The red byte of pixel (x, y) of a three-channel conversion of `values` on one row.
std::vector<int> redBytes(const std::vector<float>& values, MultiArrayValueRange range) {
    // One value per column: n values make a picture n pixels wide and one row high.
    const auto n = std::int64_t(values.size());
    MLTensor t = floats({3, 1, n}, 0.0f);
    // Channel planes lie one after another, so copying n values fills exactly the first plane,
    // which is red. Green and blue stay 0 and cannot raise the largest magnitude that range
    // detection looks for.
    std::copy(values.begin(), values.end(), t.mutableFloats());
    auto img = CoreMLImageBridge::image(t, range);
    EXPECT_TRUE(img.has_value());
    std::vector<int> bytes;
    // A pixel takes four bytes with red first, so steps of 4 land on the red bytes.
    for (std::int64_t x = 0; x < n; ++x) bytes.push_back(img->row(0)[4 * x]);
    return bytes;
}

}  // namespace

// Both shapes are ones the layout test below accepts for float32, so the element type is the sole
// reason for a refusal here.
TEST(CoreMLImageBridge, OnlyFloat32ArraysBecomeImages) {
    for (MLElementType type : {MLElementType::float16, MLElementType::float64, MLElementType::int32, MLElementType::int64,
                               MLElementType::uint8}) {
        auto three = MLTensor::make(type, {1, 3, 4, 5});
        auto one = MLTensor::make(type, {1, 1, 8, 8});
        ASSERT_TRUE(three && one);
        EXPECT_FALSE(CoreMLImageBridge::image(*three, MultiArrayValueRange::unit)) << int(type);
        EXPECT_FALSE(CoreMLImageBridge::grayImage(*one, MultiArrayValueRange::unit)) << int(type);
    }
}

// Runs colour and grey layouts through one table. A leading 2 is accepted for colour, where {2, 3,
// 4, 5} gives 5 × 4, but {2, 8, 8} is refused for grey. A trailing channel axis is the reverse:
// {1, 8, 8, 1} works and {1, 4, 5, 3} does not.
TEST(CoreMLImageBridge, AcceptsOnlyTheListedLayouts) {
    struct Case {
        std::vector<std::int64_t> shape;
        bool color;
        int width, height;  // 0: no image
    };
    const Case cases[] = {
        {{1, 3, 4, 5}, true, 5, 4},  {{3, 4, 5}, true, 5, 4},     {{2, 3, 4, 5}, true, 5, 4},
        {{1, 4, 5, 3}, true, 0, 0},  {{4, 5}, true, 0, 0},        {{1, 3, 0, 5}, true, 0, 0},
        {{1, 1, 8, 8}, false, 8, 8}, {{1, 8, 8, 1}, false, 8, 8}, {{8, 8}, false, 8, 8},
        {{1, 6, 7}, false, 7, 6},    {{2, 8, 8}, false, 0, 0},    {{1, 3, 8, 8}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const MLTensor t = floats(c.shape);
        // Both stay 0 when no image comes back, so the two comparisons below cover refusals as
        // well as sizes.
        int w = 0, h = 0;
        if (c.color) {
            if (auto img = CoreMLImageBridge::image(t, MultiArrayValueRange::unit)) w = img->width(), h = img->height();
        } else {
            if (auto img = CoreMLImageBridge::grayImage(t, MultiArrayValueRange::unit)) w = img->width, h = img->height;
        }
        EXPECT_EQ(w, c.width) << ::testing::PrintToString(c.shape);
        EXPECT_EQ(h, c.height) << ::testing::PrintToString(c.shape);
    }
}

TEST(CoreMLImageBridge, BytesAreClampedAndTruncated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The scaled value is cut, not rounded: 0.999 × 255 = 254.7 gives 254 and 0.5 × 255 = 127.5
    // gives 127. Infinities clamp to the ends like other values out of range, and NaN becomes 0.
    EXPECT_EQ(redBytes({1.5f, -0.2f, 0.999f, nan, 0.5f, -inf, inf, 1.0f}, MultiArrayValueRange::unit),
              (std::vector<int>{255, 0, 254, 0, 127, 0, 255, 255}));
    // In the byte range values are taken as they are, so 127 stays 127 and 300 clamps to 255.
    EXPECT_EQ(redBytes({255.0f, 127.0f, 300.0f, nan}, MultiArrayValueRange::byte), (std::vector<int>{255, 127, 255, 0}));
}

TEST(CoreMLImageBridge, DetectsTheValueRangeFromASample) {
    // Largest sampled magnitude above 2 → ÷255; exactly 2 (or −2) keeps ×1.
    EXPECT_EQ(redBytes({0.5f, 1.0f}, MultiArrayValueRange::detect), (std::vector<int>{127, 255}));
    // 255 is above 2, so both values are divided by 255 first: 127.5 becomes 0.5 and ends as 127,
    // the same bytes as the unit values above.
    EXPECT_EQ(redBytes({127.5f, 255.0f}, MultiArrayValueRange::detect), (std::vector<int>{127, 255}));
    EXPECT_EQ(redBytes({0.5f, 2.0f}, MultiArrayValueRange::detect), (std::vector<int>{127, 255}));
    EXPECT_EQ(redBytes({0.5f, -2.0f}, MultiArrayValueRange::detect), (std::vector<int>{127, 0}));
    // The magnitude 2.5 is above 2, so 0.5 is read as a byte value and cut to 0. With −2 in the
    // line before, it still counted as one half and gave 127.
    EXPECT_EQ(redBytes({0.5f, -2.5f}, MultiArrayValueRange::detect), (std::vector<int>{0, 0}));

    // Only about 16 × 16 values of a large plane are looked at: rows and columns 0, 4, 8, … of a 64 × 64 plane.
    MLTensor big = floats({1, 64, 64}, 0.5f);
    // Row 1, column 1 is off the sampling grid, so the 200 goes unnoticed and pixel 0 is still 0.5
    // × 255, cut to 127.
    big.mutableFloats()[1 * 64 + 1] = 200.0f;  // not sampled
    EXPECT_EQ(CoreMLImageBridge::grayImage(big, MultiArrayValueRange::detect)->pixels[0], 127);
    // Row 4, column 8 is on the grid. The 200 switches the whole plane to the byte range, and the
    // 0.5 in pixel 0 is cut to 0.
    big.mutableFloats()[4 * 64 + 8] = 200.0f;  // sampled
    EXPECT_EQ(CoreMLImageBridge::grayImage(big, MultiArrayValueRange::detect)->pixels[0], 0);
}

TEST(CoreMLImageBridge, ChannelsAndRowsKeepTheirPlaces) {
    // Channel 0 red, 1 green, 2 blue; array row 0 is the top row; alpha opaque.
    MLTensor t = floats({1, 3, 2, 2}, 0.0f);
    // A plane holds 2 × 2 = 4 values, so channel c, row r, column x sits at 4c + 2r + x. Index 4 +
    // 3 is therefore green at row 1, column 1.
    float* v = t.mutableFloats();
    v[0] = 1.0f;          // red, top-left
    v[4 + 3] = 1.0f;      // green, bottom-right
    v[8 + 1] = 0.2f;      // blue, top-right
    auto img = CoreMLImageBridge::image(t, MultiArrayValueRange::unit);
    ASSERT_TRUE(img);
    const std::uint8_t topLeft[] = {255, 0, 0, 255};
    const std::uint8_t topRight[] = {0, 0, 51, 255};
    const std::uint8_t bottomRight[] = {0, 255, 0, 255};
    // Comparing all four bytes also checks that the other channels stay 0 and that alpha is
    // written as 255.
    EXPECT_EQ(std::memcmp(img->row(0), topLeft, 4), 0);
    EXPECT_EQ(std::memcmp(img->row(0) + 4, topRight, 4), 0);
    EXPECT_EQ(std::memcmp(img->row(1) + 4, bottomRight, 4), 0);

    auto bgr = CoreMLImageBridge::image(t, MultiArrayValueRange::unit, MLChannelOrder::bgr);
    ASSERT_TRUE(bgr);
    // The 1.0 in channel 0 now lands in byte 2 of the pixel instead of byte 0.
    EXPECT_EQ(bgr->row(0)[2], 255);  // channel 0 is blue
}

TEST(CoreMLImageBridge, BitmapsBecomePlanarUnitTensors) {
    auto bitmap = Bitmap::allocate(3, 2);
    ASSERT_TRUE(bitmap);
    std::uint8_t* p = bitmap->mutableRow(1) + 4 * 2;  // bottom-right pixel
    // The colour bytes are not premultiplied. Laid over black they become 255 × 51 / 255 = 51, 51
    // × 51 / 255 = 10.2 and 1 × 51 / 255 = 0.2, which end as the whole bytes 51, 10 and 0 checked
    // below.
    p[0] = 255, p[1] = 51, p[2] = 1, p[3] = 51;  // a fifth opaque: seen over black
    auto t = CoreMLImageBridge::pixelBuffer(*bitmap);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shape(), (std::vector<std::int64_t>{1, 3, 2, 3}));
    const float* v = t->floats();
    // A plane of this 3 × 2 picture has 6 values, and index 5 in it is row 1, column 2, the pixel
    // written above.
    EXPECT_FLOAT_EQ(v[0 * 6 + 5], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(v[1 * 6 + 5], 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(v[2 * 6 + 5], 0.0f);
    EXPECT_FLOAT_EQ(v[0], 0.0f);  // transparent black stays black

    // Now opaque, the pixel reaches the tensor with its colours unchanged: plane 0 holds blue, 1,
    // and plane 2 holds red, 255, neither divided by 255.
    p[3] = 255;
    auto bgrBytes = CoreMLImageBridge::pixelBuffer(*bitmap, MLChannelOrder::bgr, MultiArrayValueRange::byte);
    ASSERT_TRUE(bgrBytes);
    EXPECT_FLOAT_EQ(bgrBytes->floats()[0 * 6 + 5], 1.0f);
    EXPECT_FLOAT_EQ(bgrBytes->floats()[2 * 6 + 5], 255.0f);

    // Every byte survives the trip into a unit tensor and back.
    auto all = Bitmap::allocate(256, 2);
    ASSERT_TRUE(all);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 2; ++y) std::fill_n(all->mutableRow(y) + 4 * x, 3, std::uint8_t(x)), all->mutableRow(y)[4 * x + 3] = 255;
    // The way back cuts fractions off, so a byte x whose x / 255 × 255 came out just under x would
    // return as x − 1. Comparing all 256 values rules that out.
    auto back = CoreMLImageBridge::image(*CoreMLImageBridge::pixelBuffer(*all), MultiArrayValueRange::unit);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *all);

    // A side of one pixel is refused in either direction, however long the other side is. That is
    // why the bitmap above has two rows.
    EXPECT_FALSE(CoreMLImageBridge::pixelBuffer(*Bitmap::allocate(1, 100)));
    EXPECT_FALSE(CoreMLImageBridge::pixelBuffer(*Bitmap::allocate(100, 1)));
    EXPECT_FALSE(CoreMLImageBridge::pixelBuffer(Bitmap{}));
}
