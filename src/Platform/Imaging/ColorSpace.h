#pragma once
#include <cstdint>
#include <string_view>

// Colour spaces the image core knows, and the sRGB transfer function.
//
// The working space of every filter is linear sRGB (sRGB primaries and white point,
// linear light). Stored 8-bit pixels and 8-bit renders are sRGB-encoded. The shared
// sRGB colour space is one object created on first use and never changed, so code
// that hands a colour space to a render or a conversion can compare by address.
namespace quill {

class ColorSpace {
public:
    // The standard sRGB space (encoded with the sRGB transfer curve).
    static const ColorSpace& sRGB();

    std::string_view name() const { return name_; }
    bool isLinear() const { return linear_; }

    ColorSpace(const ColorSpace&) = delete;
    ColorSpace& operator=(const ColorSpace&) = delete;

private:
    ColorSpace(std::string_view name, bool linear) : name_(name), linear_(linear) {}
    std::string_view name_;
    bool linear_;
};

// The shared sRGB colour space used by the model bridges and the denoise services.
inline const ColorSpace& sharedSRGBColorSpace() { return ColorSpace::sRGB(); }

// The sRGB transfer function, extended to values outside 0...1 by mirroring and by
// continuing the curve, so extended-range working values survive a round trip.
float srgbToLinear(float encoded);
float linearToSRGB(float linear);

// 8-bit conversions: exact inverses of each other on the 256 codes.
const float* srgb8ToLinearTable();  // 256 entries
std::uint8_t linearToSRGB8(float linear);  // clamps to 0...1 first

namespace imaging {
// The tables behind linearToSRGB8, for pixel loops that encode many values: code k
// is chosen when the value lies between the decoded midpoints around k, which makes
// decode → encode the identity; a coarse table gives the starting code.
struct SRGB8Encoder {
    static constexpr int kBuckets = 4096;
    float decoded[256];
    float thresholds[256];  // thresholds[k]: lowest value encoding to k + 1 (last: infinity)
    std::uint8_t start[kBuckets + 1];
    // For vector loops, one 32-bit entry per step of 2^-7 of a binade from 2^-14 (all
    // below encode to 0) up to 1, indexed by the value's bits: (bits >> 16) - kStepBase.
    // A step holds at most one threshold: entry >> 17 is the code at the step's start,
    // entry & 0x1ffff the low 16 bits of the threshold in the step (0x10000 when none),
    // so code = (entry >> 17) + ((bits & 0xffff) >= (entry & 0x1ffff)).
    static constexpr int kStepBase = 113 << 7;  // 2^-14
    static constexpr int kSteps = 14 << 7;
    std::int32_t steps[kSteps];
    // For sixteen-lane loops, with no table read at all: X = 255 × encode(v) + 0.5, whose
    // whole part is the code but within rounding of a threshold. On [2^-8, 1) a cubic in
    // u = bits & 0x1fffff (the mantissa below its top two bits) per quarter binade, its
    // coefficient of u^k at cubic[k][(bits >> 21) & 31]; below 2^-8, 255 × 12.92 × v + 0.5
    // up to 0.0031308 and above it the cubic knee[k] in s = 256 × v − 1. In single
    // precision each is within 2.0e-4 of X (checked for every float from 2^-14 to 1), so
    // where X lies further than kCubicMargin from a whole number the code is ⌊X⌋.
    static constexpr float kCubicMargin = 1.f / 1024;
    alignas(64) float cubic[4][32];  // each half a whole cache line
    float knee[4];

    std::uint8_t encode(float v) const {
        if (!(v > 0)) return 0;  // also NaN
        if (v >= 1) return 255;
        int k = start[int(v * kBuckets)];
        while (v >= thresholds[k]) ++k;
        return std::uint8_t(k);
    }
};
const SRGB8Encoder& srgb8Encoder();
}  // namespace imaging

}  // namespace quill
