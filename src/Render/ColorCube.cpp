#include "Render/ColorCube.h"

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Parallel.h"


#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quill {
namespace {

// Each cube entry is one RGBA quadruple, so a corner is one 16-byte load and the
// seven interpolations of a lookup are seven vector operations.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Float4 lerp(Float4 a, Float4 b, Float4 t) {
    return a + (b - a) * t;
}

inline float clampUnit(float x) {
    return x > 0.f ? (x < 1.f ? x : 1.f) : 0.f;
}

struct CubeView {
    const float* data;
    Float4 scale;    // n − 1 in every lane
    Int4 lastLower;  // n − 2: the largest lower corner index
    Int4 steps;      // floats between neighbours along red, green, blue
    std::ptrdiff_t greenStep;
    std::ptrdiff_t blueStep;

    explicit CubeView(const PreparedLUT& cube)
        : data(cube.cubeData->data()),
          greenStep(std::ptrdiff_t(cube.dimension) * 4),
          blueStep(std::ptrdiff_t(cube.dimension * cube.dimension) * 4) {
        const float n1 = float(cube.dimension - 1);
        const int n2 = int(cube.dimension - 2);
        scale = Float4{n1, n1, n1, 0};
        lastLower = Int4{n2, n2, n2, 0};
        steps = Int4{4, int(greenStep), int(blueStep), 0};
    }
};

// All three channels at once: clamp to 0…1 (NaN to 0: comparisons with NaN are
// false), scale to the grid, and split into the lower corner and the fractions.
// The lower corner is kept below the last entry, so the upper corner always
// exists and an input of exactly 1 interpolates to the last entry with t = 1.
inline void lookUp(const CubeView& cube, float* pixel) {
    const Float4 zero{}, one{1, 1, 1, 1};
    const Float4 in = load4(pixel);
    Float4 unit = in > zero ? in : zero;
    unit = unit < one ? unit : one;
    const Float4 scaled = unit * cube.scale;
    Int4 index = __builtin_convertvector(scaled, Int4);
    index = index < cube.lastLower ? index : cube.lastLower;
    const Float4 t = scaled - __builtin_convertvector(index, Float4);
    const Int4 offsets = index * cube.steps;
    const float* c = cube.data + offsets[0] + offsets[1] + offsets[2];
    const std::ptrdiff_t gs = cube.greenStep, bs = cube.blueStep;
    const Float4 tr = Float4{} + t[0], tg = Float4{} + t[1], tb = Float4{} + t[2];
    const Float4 c00 = lerp(load4(c), load4(c + 4), tr);
    const Float4 c10 = lerp(load4(c + gs), load4(c + gs + 4), tr);
    const Float4 c01 = lerp(load4(c + bs), load4(c + bs + 4), tr);
    const Float4 c11 = lerp(load4(c + gs + bs), load4(c + gs + bs + 4), tr);
    const Float4 out = lerp(lerp(c00, c10, tg), lerp(c01, c11, tg), tb);
    // Colour from the cube, alpha as it was: one 16-byte store.
    const Float4 merged = __builtin_shufflevector(out, in, 0, 1, 2, 7);
    std::memcpy(pixel, &merged, sizeof merged);
}

constexpr std::array<float, 256> kByteToUnit = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) table[std::size_t(i)] = float(i) / 255.f;
    return table;
}();

inline std::uint8_t unitToByte(float x) {
    return std::uint8_t(clampUnit(x) * 255.f + 0.5f);
}

void applyToRows(const CubeView& cube, std::uint8_t* bits, int width, int y0, int y1) {
    constexpr int kChunk = 512;  // pixels converted at a time: 8 KiB of floats stays in L1
    float buffer[kChunk * 4];
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = bits + std::ptrdiff_t(y) * width * 4;
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int count = std::min(kChunk, width - x0);
            std::uint8_t* px = row + std::ptrdiff_t(x0) * 4;
            for (int i = 0; i < count * 4; ++i) buffer[i] = kByteToUnit[px[i]];
            for (int i = 0; i < count; ++i) lookUp(cube, buffer + i * 4);
            for (int i = 0; i < count; ++i) {
                px[i * 4 + 0] = unitToByte(buffer[i * 4 + 0]);
                px[i * 4 + 1] = unitToByte(buffer[i * 4 + 1]);
                px[i * 4 + 2] = unitToByte(buffer[i * 4 + 2]);
            }
        }
    }
}

}  // namespace

void applyColorCube(const PreparedLUT& cube, float* rgba, std::size_t pixelCount) {
    if (!cube.isValid() || !rgba) return;
    const CubeView view(cube);
    for (std::size_t i = 0; i < pixelCount; ++i) lookUp(view, rgba + i * 4);
}

void applyColorCube(const PreparedLUT& cube, Bitmap& bitmap) {
    if (!cube.isValid() || bitmap.isNull()) return;
    const CubeView view(cube);
    // Taken once here: a shared bitmap is copied before any band writes to it.
    std::uint8_t* bits = bitmap.mutableBits();
    const int width = bitmap.width();
    const int height = bitmap.height();

    constexpr int kMinPixelsPerBand = 1 << 15;  // below this, a thread costs more than it saves
    const int rowsPerBand = std::max(1, kMinPixelsPerBand / std::max(1, width));
    imaging::parallelFor(height, rowsPerBand, [&](std::int64_t r0, std::int64_t r1) {
        applyToRows(view, bits, width, int(r0), int(r1));
    });
}

}  // namespace quill
