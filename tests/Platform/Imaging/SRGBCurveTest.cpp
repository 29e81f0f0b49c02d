/*
 * Compares the shared curve with the exact conversions linearToSRGB and srgbToLinear, then its
 * eight-lane conversions with its one-value ones. The second test demands equality, so the error
 * limit measured in the first holds for the lanes at the same inputs.
 */
#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/SRGBCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace quill;

TEST(SRGBCurve, StaysWithinTwoTenMillionthsOfTheExactCurve) {
    const SRGBCurve& curve = SRGBCurve::shared();
    double worstEncode = 0, worstDecode = 0;
    for (int i = 0; i <= 1'000'000; ++i) {
        const float v = float(i) / 1'000'000;
        // The difference is taken in double, since errors near 2e-7 are about the size of a
        // float's own rounding near 1.
        worstEncode = std::max(worstEncode, std::abs(double(curve.encode(v)) - linearToSRGB(v)));
        worstDecode = std::max(worstDecode, std::abs(double(curve.decode(v)) - srgbToLinear(v)));
    }
    EXPECT_LT(worstEncode, 2e-7);
    EXPECT_LT(worstDecode, 2e-7);
    // Outside 0...1 closeness is not enough: the results must equal the exact functions.
    for (float v : {-0.5f, 1.5f, 40.f}) {
        EXPECT_EQ(curve.encode(v), linearToSRGB(v));
        EXPECT_EQ(curve.decode(v), srgbToLinear(v));
    }
    EXPECT_TRUE(std::isnan(curve.encode(NAN)));
}

TEST(SRGBCurve, EightLanesAtOnceGiveExactlyTheValuesOneAtATime) {
    typedef float F8 __attribute__((vector_size(32)));
    typedef std::int32_t I8 __attribute__((vector_size(32)));
    const SRGBCurve& curve = SRGBCurve::shared();
    // A sweep through 0...1 with the joints, the ends and the table's last interval,
    // then vectors holding a value outside 0...1 or NaN (converted lane by lane).
    std::vector<float> values;
    for (int i = 0; i <= 80'000; ++i) values.push_back(float(i) / 80'000);
    for (float v : {0.0031308f, 0.00313081f, 0.04045f, 0.0404501f, 0.99999994f, 1.f, 0.f, 1e-30f})
        values.push_back(v);
    // These begin at index 80009, lane 1 of a vector, so -0.25, 1.75 and NaN share it with
    // ordinary values that must still come out right.
    for (float v : {-0.25f, 1.75f, NAN, 0.5f, 0.25f, 0.75f, 0.1f, 0.9f}) values.push_back(v);
    while (values.size() % 8) values.push_back(0.5f);
    for (std::size_t i = 0; i < values.size(); i += 8) {
        F8 v;
        for (int k = 0; k < 8; ++k) v[k] = values[i + std::size_t(k)];
        F8 encoded = v, decoded = v;
        curve.encodeLanes<F8, I8>(encoded);
        curve.decodeLanes<F8, I8>(decoded);
        for (int k = 0; k < 8; ++k) {
            const float one = values[i + std::size_t(k)];
            // NaN is unequal even to itself, so ASSERT_EQ could not pass here.
            if (std::isnan(one)) {
                EXPECT_TRUE(std::isnan(encoded[k]) && std::isnan(decoded[k]));
                continue;
            }
            ASSERT_EQ(encoded[k], curve.encode(one)) << one;
            ASSERT_EQ(decoded[k], curve.decode(one)) << one;
        }
    }
}
