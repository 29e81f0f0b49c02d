#include "Platform/Imaging/ColorSpace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>

namespace quill {

const ColorSpace& ColorSpace::sRGB() {
    static const ColorSpace space("sRGB", false);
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

imaging::SRGB8Encoder makeEncoder() {
    imaging::SRGB8Encoder t{};
    for (int k = 0; k < 256; ++k) t.decoded[k] = float(decode(k / 255.0));
    for (int k = 0; k < 255; ++k) t.thresholds[k] = float(decode((k + 0.5) / 255.0));
    t.thresholds[255] = INFINITY;
    int k = 0;
    for (int b = 0; b <= imaging::SRGB8Encoder::kBuckets; ++b) {
        const float v = float(b) / imaging::SRGB8Encoder::kBuckets;
        while (k < 255 && v >= t.thresholds[k]) ++k;
        t.start[b] = std::uint8_t(k);
    }
    for (int i = 0; i < imaging::SRGB8Encoder::kSteps; ++i) {
        const std::uint32_t first = std::uint32_t(imaging::SRGB8Encoder::kStepBase + i) << 16;
        const int code = t.encode(std::bit_cast<float>(first));
        const std::uint32_t next = std::bit_cast<std::uint32_t>(t.thresholds[code]);
        const std::int32_t low = (next >> 16) == (first >> 16) ? std::int32_t(next & 0xffff) : 0x10000;
        t.steps[i] = (std::int32_t(code) << 17) | low;
    }
    return t;
}

}  // namespace

float srgbToLinear(float encoded) { return float(decode(encoded)); }
float linearToSRGB(float linear) { return float(encode(linear)); }

const imaging::SRGB8Encoder& imaging::srgb8Encoder() {
    static const SRGB8Encoder encoder = makeEncoder();
    return encoder;
}

const float* srgb8ToLinearTable() { return imaging::srgb8Encoder().decoded; }

std::uint8_t linearToSRGB8(float v) { return imaging::srgb8Encoder().encode(v); }

}  // namespace quill
