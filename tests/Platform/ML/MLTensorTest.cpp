// Reading tensor elements by their type: half-precision decoding and flattening of
// every element type to floats.
#include "Platform/ML/MLTensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quill;

// A half has 1 sign bit, 5 exponent bits with a bias of 15, and 10 fraction bits. 0x3555 has
// exponent 13 and fraction 341, so it is (1 + 341/1024) / 4 = 0.333251953125. 0x0001 and 0x03ff
// are subnormal: 1 and 1023 times 2^-24.
TEST(MLTensor, HalfPrecisionDecodes) {
    struct Case {
        std::uint16_t bits;
        float value;
    };
    for (const Case c : {Case{0x0000, 0.0f}, Case{0x3c00, 1.0f}, Case{0xc000, -2.0f}, Case{0x3555, 0.333251953125f},
                         Case{0x7bff, 65504.0f}, Case{0x0001, 5.9604644775390625e-8f}, Case{0x03ff, 6.097555160522461e-5f},
                         Case{0x7c00, std::numeric_limits<float>::infinity()}})
        EXPECT_EQ(halfToFloat(c.bits), c.value) << std::hex << c.bits;
    // NaN is unequal to itself, and -0.0 equals 0.0, so neither can be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(halfToFloat(0x7e00)));
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
}

TEST(MLTensor, FlattenFloatsReadsEachElementTypeByItsOwnSize) {
    auto half = *MLTensor::make(MLElementType::float16, {3});
    const std::uint16_t h[3] = {0x3c00, 0x3800, 0xbc00};
    // The raw bit patterns of 1, 0.5 and -1 are copied in, since floats() does not serve this
    // type.
    std::memcpy(half.mutableData(), h, sizeof h);
    EXPECT_EQ(*flattenFloats(half), (std::vector<float>{1.0f, 0.5f, -1.0f}));

    auto wide = *MLTensor::make(MLElementType::float64, {2});
    const double d[2] = {0.25, -3.5};
    std::memcpy(wide.mutableData(), d, sizeof d);
    EXPECT_EQ(*flattenFloats(wide), (std::vector<float>{0.25f, -3.5f}));

    auto ints = *MLTensor::make(MLElementType::int64, {2});
    const std::int64_t i[2] = {-7, 300};
    std::memcpy(ints.mutableData(), i, sizeof i);
    EXPECT_EQ(*flattenFloats(ints), (std::vector<float>{-7.0f, 300.0f}));

    EXPECT_EQ(*flattenFloats(*MLTensor::fromFloats({2}, {1.5f, 2.5f})), (std::vector<float>{1.5f, 2.5f}));
    // A tensor without elements flattens to an empty vector, not to an error.
    EXPECT_TRUE(flattenFloats(MLTensor::make(MLElementType::float32, {0}).value())->empty());
}
