#include "Platform/Imaging/ColorSpace.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quill {

const ColorSpace& ColorSpace::sRGB() {
    static const ColorSpace space("sRGB", false);
    return space;
}

const ColorSpace& ColorSpace::linearSRGB() {
    static const ColorSpace space("Linear sRGB", true);
    return space;
}

namespace {

double decode(double v) {
    const double a = std::abs(v);
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(l, v);
}

double encode(double v) {
    const double a = std::abs(v);
    const double e = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(e, v);
}

// 8-bit encoding by thresholds: code k is chosen when the linear value lies between
// the decoded midpoints around k, which makes decode → encode the identity. A coarse
// table gives a starting code; at most a couple of comparisons refine it.
struct EncodeTables {
    static constexpr int kBuckets = 4096;
    std::array<float, 256> decoded{};
    std::array<float, 256> thresholds{};  // thresholds[k]: lowest value encoding to k + 1
    std::array<std::uint8_t, kBuckets + 1> start{};

    EncodeTables() {
        for (int k = 0; k < 256; ++k) decoded[k] = float(decode(k / 255.0));
        for (int k = 0; k < 255; ++k) thresholds[k] = float(decode((k + 0.5) / 255.0));
        thresholds[255] = INFINITY;
        int k = 0;
        for (int b = 0; b <= kBuckets; ++b) {
            const float v = float(b) / kBuckets;
            while (k < 255 && v >= thresholds[k]) ++k;
            start[b] = std::uint8_t(k);
        }
    }
};

const EncodeTables& tables() {
    static const EncodeTables t;
    return t;
}

}  // namespace

float srgbToLinear(float encoded) { return float(decode(encoded)); }
float linearToSRGB(float linear) { return float(encode(linear)); }

const float* srgb8ToLinearTable() { return tables().decoded.data(); }

std::uint8_t linearToSRGB8(float v) {
    const EncodeTables& t = tables();
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    int k = t.start[int(v * EncodeTables::kBuckets)];
    while (v >= t.thresholds[k]) ++k;
    return std::uint8_t(k);
}

}  // namespace quill
