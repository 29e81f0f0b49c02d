#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

// CIE L*a*b* (D65 white, sRGB primaries) as the colouriser uses it, in single
// precision. All values are sRGB-encoded 0...1 on the outside.
//
//   decode:  v clamped to 0...1; v ≤ 0.04045 → v / 12.92, else ((v + 0.055) / 1.055)^2.4
//   encode:  v clamped to 0...1; v ≤ 0.0031308 → 12.92 v, else 1.055 v^(1/2.4) − 0.055
//   Y = 0.2126729 R + 0.7151522 G + 0.0721750 B                   (linear)
//   f(t) = t^(1/3) when t > 0.008856, else 7.787 t + 16/116;  L* = 116 f(Y) − 16
//   fy = (L* + 16) / 116, fx = fy + a / 500, fz = fy − b / 200
//   g(t) = t³ when t³ > 0.008856, else (t − 16/116) / 7.787
//   X = 0.95047 g(fx), Y = g(fy), Z = 1.08883 g(fz)
//   R =  3.2404542 X − 1.5371385 Y − 0.4985314 Z
//   G = −0.9692660 X + 1.8760108 Y + 0.0415560 Z
//   B =  0.0556434 X − 0.2040259 Y + 1.0572252 Z                  (then encoded)
//
// Reference: sRGB red (1, 0, 0) has L* ≈ 53.24; white 100; black 0. A grey of any
// lightness with a = b = 0 comes back as (very nearly) the same grey.
namespace quill::colorizeLab {

// v clamped to 0...1, NaN as 0 (inline compares: the library's fmin/fmax are calls).
inline float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

inline float decodeSRGB(float v) {
    v = clampUnit(v);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

inline float encodeSRGB(float v) {
    v = clampUnit(v);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// t^(1/3) for t > 0: a bit-level first guess refined by two Halley steps, within
// one float rounding step of std::cbrt and several times faster (the recombination
// takes one per pixel).
inline float cubeRoot(float t) {
    float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(t) / 3u + 709921077u);
    for (int i = 0; i < 2; ++i) {
        const float y3 = y * y * y;
        y *= (y3 + 2.0f * t) / (2.0f * y3 + t);
    }
    return y;
}

inline float labF(float t) { return t > 0.008856f ? cubeRoot(t) : 7.787f * t + 16.0f / 116.0f; }

inline float labFInverse(float t) {
    const float cube = t * t * t;
    return cube > 0.008856f ? cube : (t - 16.0f / 116.0f) / 7.787f;
}

// L* of linear sRGB values.
inline float lightnessOfLinear(float r, float g, float b) {
    return 116.0f * labF(0.2126729f * r + 0.7151522f * g + 0.0721750f * b) - 16.0f;
}

// L* of sRGB-encoded values.
inline float lightness(float r, float g, float b) { return lightnessOfLinear(decodeSRGB(r), decodeSRGB(g), decodeSRGB(b)); }

// Linear sRGB of (L*, a, b), not clamped.
inline void labToLinearSRGB(float l, float a, float b, float rgb[3]) {
    const float fy = (l + 16.0f) / 116.0f;
    const float x = 0.95047f * labFInverse(fy + a / 500.0f);
    const float y = labFInverse(fy);
    const float z = 1.08883f * labFInverse(fy - b / 200.0f);
    rgb[0] = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    rgb[1] = -0.9692660f * x + 1.8760108f * y + 0.0415560f * z;
    rgb[2] = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
}

// Encoded sRGB of (L*, a, b), each channel clamped to 0...1.
inline void labToSRGB(float l, float a, float b, float rgb[3]) {
    labToLinearSRGB(l, a, b, rgb);
    for (int c = 0; c < 3; ++c) rgb[c] = encodeSRGB(rgb[c]);
}

}  // namespace quill::colorizeLab
