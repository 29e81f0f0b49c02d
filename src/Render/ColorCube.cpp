#include "Render/ColorCube.h"

#include "Platform/Imaging/Bitmap.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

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

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Float4 lerp(Float4 a, Float4 b, float t) {
    return a + (b - a) * t;
}

// NaN goes to 0 as well: comparisons with NaN are false.
inline float clampUnit(float x) {
    return x > 0.f ? (x < 1.f ? x : 1.f) : 0.f;
}

struct CubeView {
    const float* data;
    float scale;               // n − 1
    int lastLower;             // n − 2: the largest lower corner index
    std::ptrdiff_t greenStep;  // floats between neighbours along green
    std::ptrdiff_t blueStep;   // and along blue

    explicit CubeView(const PreparedLUT& cube)
        : data(cube.cubeData->data()),
          scale(float(cube.dimension - 1)),
          lastLower(int(cube.dimension - 2)),
          greenStep(std::ptrdiff_t(cube.dimension) * 4),
          blueStep(std::ptrdiff_t(cube.dimension * cube.dimension) * 4) {}
};

struct AxisPosition {
    int index;
    float t;
};

// The lower corner is kept below the last entry, so the upper corner always exists
// and an input of exactly 1 interpolates to the last entry with t = 1.
inline AxisPosition axis(float value, const CubeView& cube) {
    const float scaled = clampUnit(value) * cube.scale;
    const int index = std::min(int(scaled), cube.lastLower);
    return {index, scaled - float(index)};
}

inline void lookUp(const CubeView& cube, float* pixel) {
    const AxisPosition r = axis(pixel[0], cube);
    const AxisPosition g = axis(pixel[1], cube);
    const AxisPosition b = axis(pixel[2], cube);
    const float* c = cube.data + std::ptrdiff_t(r.index) * 4 + g.index * cube.greenStep + b.index * cube.blueStep;
    const std::ptrdiff_t gs = cube.greenStep, bs = cube.blueStep;
    const Float4 c00 = lerp(load4(c), load4(c + 4), r.t);
    const Float4 c10 = lerp(load4(c + gs), load4(c + gs + 4), r.t);
    const Float4 c01 = lerp(load4(c + bs), load4(c + bs + 4), r.t);
    const Float4 c11 = lerp(load4(c + gs + bs), load4(c + gs + bs + 4), r.t);
    const Float4 out = lerp(lerp(c00, c10, g.t), lerp(c01, c11, g.t), b.t);
    pixel[0] = out[0];
    pixel[1] = out[1];
    pixel[2] = out[2];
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
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int rowsPerBand = std::max(1, kMinPixelsPerBand / std::max(1, width));
    const int bandCount = std::clamp((height + rowsPerBand - 1) / rowsPerBand, 1, threads);
    if (bandCount == 1) {
        applyToRows(view, bits, width, 0, height);
        return;
    }
    std::vector<std::pair<int, int>> bands;
    bands.reserve(std::size_t(bandCount));
    for (int i = 0; i < bandCount; ++i)
        bands.emplace_back(int(std::int64_t(height) * i / bandCount), int(std::int64_t(height) * (i + 1) / bandCount));
    QtConcurrent::blockingMap(
        bands, [&](const std::pair<int, int>& band) { applyToRows(view, bits, width, band.first, band.second); });
}

}  // namespace quill
