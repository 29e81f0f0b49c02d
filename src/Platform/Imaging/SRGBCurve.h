#pragma once
#include "Platform/Imaging/ColorSpace.h"

#include <cmath>

// The sRGB transfer curve by table, for pixel loops that convert every pixel: colour
// runs with operations written for sRGB-encoded values, film grain, the wavelet
// denoise. The exact curve (ColorSpace.h) costs a double-precision power per channel;
// this one interpolates 4097-entry tables and stays within 2e-7 of it on 0...1, which
// is far below what an 8-bit or half-float result can show. Values outside 0...1 and
// NaN take the exact curve.
namespace quill {

class SRGBCurve {
public:
    static const SRGBCurve& shared();

    float encode(float linear) const {
        if (!(linear >= 0.f && linear <= 1.f)) return linearToSRGB(linear);
        // The straight segment near black is exact; the tables hold the power segment
        // only, so that no table interval straddles the joint.
        if (linear <= 0.0031308f) return linear * 12.92f;
        // Indexed by the square root: the curve is steep near black in the linear
        // domain but gentle in this one, so one table spacing suits the whole range.
        return lookup(encodeTable_, std::sqrt(linear));
    }
    float decode(float encoded) const {
        if (!(encoded >= 0.f && encoded <= 1.f)) return srgbToLinear(encoded);
        if (encoded <= 0.04045f) return encoded * (1.f / 12.92f);
        return lookup(decodeTable_, encoded);
    }

    static constexpr int kSteps = 4096;

private:
    SRGBCurve();
    static float lookup(const float* table, float t) {
        const float scaled = t * float(kSteps);
        const int i = int(scaled);
        const float f = scaled - float(i);
        return table[i] + (table[i + 1] - table[i]) * f;
    }

    // One entry beyond the end so that t = 1 interpolates without a branch.
    float encodeTable_[kSteps + 2];
    float decodeTable_[kSteps + 2];
};

}  // namespace quill
