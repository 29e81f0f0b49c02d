#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

// The per-pixel arithmetic the multiple-exposure renderer shares between its public
// helpers and its row loops, so that both give the same bits: channel bytes as 0…1
// floats, the bilinear blend of four neighbours, and the byte rounding rule.
namespace quill::multiexp {

// byte / 255 as a float, for every byte.
inline constexpr std::array<float, 256> kUnit = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) table[std::size_t(i)] = float(i) / 255.0f;
    return table;
}();

// 0 for v ≤ 0 or NaN; else min(v, 1)·255 rounded to nearest, halves away from zero.
// x − trunc(x) is exact for a float, so the half test is too.
inline std::uint8_t byteFromUnit(float v) {
    if (!(v > 0)) return 0;
    const float x = (v < 1 ? v : 1.0f) * 255.0f;
    const int t = int(x);
    return std::uint8_t(t + (x - float(t) >= 0.5f ? 1 : 0));
}

// Four channels in one register; every operation on it is the scalar operation per lane,
// so the results are the same bits as one channel at a time (the build contracts no
// multiply-add).
typedef float Float4 __attribute__((vector_size(16)));
typedef std::uint8_t Byte4 __attribute__((vector_size(4)));

// byte / 255 for the four bytes at p (the same division as kUnit).
inline Float4 unit4(const std::uint8_t* p) {
    Byte4 bytes;
    std::memcpy(&bytes, p, 4);
    return __builtin_convertvector(bytes, Float4) / 255.0f;
}

// The four channels of the bilinear blend of the pixels at byte offsets c0 and c1 of
// two rows: along x with fx, then along y with fy.
inline Float4 bilinear4(const std::uint8_t* top, const std::uint8_t* bottom, int c0, int c1, float fx, float fy) {
    const Float4 p00 = unit4(top + c0), p01 = unit4(top + c1);
    const Float4 p10 = unit4(bottom + c0), p11 = unit4(bottom + c1);
    const Float4 upper = p00 + (p01 - p00) * fx;
    const Float4 lower = p10 + (p11 - p10) * fx;
    return upper + (lower - upper) * fy;
}

// The two neighbours along one axis of n pixels for position v (pixel centres at whole
// numbers) and the weight of the second: v0 = ⌊v⌋, f = v − v0, indices clamp(v0) and
// clamp(v0 + 1) to 0…n−1 (edge repeat; the weight keeps the unclamped position). A
// position that is not finite reads the first pixel.
inline void axisNeighbours(double v, int n, int& i0, int& i1, float& f) {
    double v0 = std::floor(v);
    if (!std::isfinite(v0)) v = v0 = 0;
    f = float(v - v0);
    const double last = double(n - 1);
    i0 = int(std::clamp(v0, 0.0, last));
    i1 = int(std::clamp(v0 + 1, 0.0, last));
}

}  // namespace quill::multiexp
