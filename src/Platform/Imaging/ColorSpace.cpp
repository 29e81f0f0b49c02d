/*
 * Evaluates the sRGB curve in double precision and derives from it the tables behind the 8-bit
 * conversions and the vector loops. The scalar conversions call decode and encode directly, while
 * the 8-bit ones read the single SRGB8Encoder that is built on first use. Its parts are filled in
 * a fixed order: the thresholds come first, then the starting codes found from them, then the
 * steps, which call the encoder's own encode and so need both.
 */
#include "Platform/Imaging/ColorSpace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>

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

// The cubic c0 + c1·t + c2·t² + c3·t³ through f at the four Chebyshev points of [t0, t1]
// (within a few per cent of the best cubic on smooth f).
template <typename F>
std::array<double, 4> chebyshevCubic(double t0, double t1, F&& f) {
    double a[4][5];
    for (int i = 0; i < 4; ++i) {
        const double t = t0 + (t1 - t0) * (0.5 - 0.5 * std::cos(std::numbers::pi * (2 * i + 1) / 8));
        double power = 1;
        for (int j = 0; j < 4; ++j, power *= t) a[i][j] = power;
        a[i][4] = f(t);
    }
    // Gaussian elimination on the powers of t, with the samples of f in column 4. No row swaps are
    // needed while the four points differ, so t0 must not equal t1.
    for (int i = 0; i < 4; ++i)
        for (int r = i + 1; r < 4; ++r) {
            const double m = a[r][i] / a[i][i];
            for (int j = i; j < 5; ++j) a[r][j] -= m * a[i][j];
        }
    std::array<double, 4> c{};
    for (int i = 3; i >= 0; --i) {
        double sum = a[i][4];
        for (int j = i + 1; j < 4; ++j) sum -= a[i][j] * c[j];
        c[i] = sum / a[i][i];
    }
    return c;
}

void fitCubics(imaging::SRGB8Encoder& t) {
    const auto measure = [](double v) { return 255 * encode(v) + 0.5; };
    // Quarter binade b = bits >> 21 of [2^-8, 1): v = 2^(b / 4 − 127) × (1 + (b % 4) / 4 + u / 2^23).
    for (int b = 119 * 4; b < 127 * 4; ++b) {
        const double base = std::ldexp(1.0, b / 4 - 127);
        const auto c = chebyshevCubic(0, 0x1p21, [&](double u) { return measure(base * (1 + (b % 4) / 4.0 + u * 0x1p-23)); });
        // The 32 quarter binades run from 476 to 507, so b & 31 starts at slot 28, wraps to 0 at b
        // = 480 and fills each slot once.
        for (int k = 0; k < 4; ++k) t.cubic[k][b & 31] = float(c[k]);
    }
    const auto c = chebyshevCubic(0.0031308 * 256 - 1, 0, [&](double s) { return measure((s + 1) / 256); });
    for (int k = 0; k < 4; ++k) t.knee[k] = float(c[k]);
}

imaging::SRGB8Encoder makeEncoder() {
    imaging::SRGB8Encoder t{};
    for (int k = 0; k < 256; ++k) t.decoded[k] = float(decode(k / 255.0));
    for (int k = 0; k < 255; ++k) t.thresholds[k] = float(decode((k + 0.5) / 255.0));
    // No value reaches infinity, which is what stops the search loops at code 255.
    t.thresholds[255] = INFINITY;
    int k = 0;
    for (int b = 0; b <= imaging::SRGB8Encoder::kBuckets; ++b) {
        const float v = float(b) / imaging::SRGB8Encoder::kBuckets;
        while (k < 255 && v >= t.thresholds[k]) ++k;
        // Holds the code at the bucket's lower edge. encode only walks upwards from it, so a
        // larger start would give wrong codes.
        t.start[b] = std::uint8_t(k);
    }
    for (int i = 0; i < imaging::SRGB8Encoder::kSteps; ++i) {
        const std::uint32_t first = std::uint32_t(imaging::SRGB8Encoder::kStepBase + i) << 16;
        const int code = t.encode(std::bit_cast<float>(first));
        const std::uint32_t next = std::bit_cast<std::uint32_t>(t.thresholds[code]);
        // 0x10000 exceeds every 16-bit remainder, so a step without a threshold never adds 1 to
        // its code. It needs bit 16, which is why the code is shifted by 17.
        const std::int32_t low = (next >> 16) == (first >> 16) ? std::int32_t(next & 0xffff) : 0x10000;
        t.steps[i] = (std::int32_t(code) << 17) | low;
    }
    fitCubics(t);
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
