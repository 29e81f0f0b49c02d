#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/SRGBCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quill;

TEST(SRGBCurve, StaysWithinTwoTenMillionthsOfTheExactCurve) {
    const SRGBCurve& curve = SRGBCurve::shared();
    double worstEncode = 0, worstDecode = 0;
    for (int i = 0; i <= 1'000'000; ++i) {
        const float v = float(i) / 1'000'000;
        worstEncode = std::max(worstEncode, std::abs(double(curve.encode(v)) - linearToSRGB(v)));
        worstDecode = std::max(worstDecode, std::abs(double(curve.decode(v)) - srgbToLinear(v)));
    }
    EXPECT_LT(worstEncode, 2e-7);
    EXPECT_LT(worstDecode, 2e-7);
    for (float v : {-0.5f, 1.5f, 40.f}) {
        EXPECT_EQ(curve.encode(v), linearToSRGB(v));
        EXPECT_EQ(curve.decode(v), srgbToLinear(v));
    }
    EXPECT_TRUE(std::isnan(curve.encode(NAN)));
}
