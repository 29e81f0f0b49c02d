#pragma once
// Generated `.cube` texts for the LUT tests: identity and warm tables of any size,
// 1D curves, and a writer. Samples are written in their shortest exact form, so a
// parsed entry can be compared with the function's float value exactly.
#include "Render/PreparedLUT.h"
#include "Support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <charconv>
#include <functional>

namespace quill::test {

using RGB = std::array<float, 3>;
using CubeFunction = std::function<RGB(float r, float g, float b)>;

inline RGB identityColour(float r, float g, float b) {
    return {r, g, b};
}
// A warm grade: more red, a little less green, clearly less blue; affine per
// channel, so any trilinear resampling reproduces it exactly.
inline RGB warmColour(float r, float g, float b) {
    return {0.08f + 0.92f * r, 0.02f + 0.96f * g, 0.85f * b};
}

inline void appendFloat(QByteArray& out, float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

inline void appendTriple(QByteArray& out, const RGB& rgb) {
    appendFloat(out, rgb[0]);
    out += ' ';
    appendFloat(out, rgb[1]);
    out += ' ';
    appendFloat(out, rgb[2]);
    out += '\n';
}

// Grid coordinate i of n as the tables store it.
inline float gridValue(int i, int n) {
    return float(i) / float(n - 1);
}

// The data lines of an n³ table, red index fastest; `count` < 0 writes all n³.
inline QByteArray cubeSamples(int n, const CubeFunction& f, long count = -1) {
    QByteArray out;
    out.reserve(qsizetype(n) * n * n * 24);
    long written = 0;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                if (count >= 0 && written == count) return out;
                appendTriple(out, f(gridValue(r, n), gridValue(g, n), gridValue(b, n)));
                ++written;
            }
    return out;
}

// A complete 3D table: `header` (keyword lines) first, then LUT_3D_SIZE and the samples.
inline QByteArray cubeText(int n, const CubeFunction& f, const QByteArray& header = {}) {
    return header + "LUT_3D_SIZE " + QByteArray::number(n) + "\n" + cubeSamples(n, f);
}

// A 1D table of n entries, each channel through its own curve.
inline QByteArray curveText(int n, const CubeFunction& curves, long count = -1) {
    QByteArray out = "LUT_1D_SIZE " + QByteArray::number(n) + "\n";
    for (int i = 0; i < (count >= 0 ? count : n); ++i) {
        const float u = gridValue(i, n);
        appendTriple(out, curves(u, u, u));
    }
    return out;
}

// The RGBA entry (r, g, b) of a prepared cube.
inline std::array<float, 4> entryAt(const PreparedLUT& cube, int r, int g, int b) {
    const auto n = cube.dimension;
    const auto* p = cube.entries().data() + (r + n * g + n * n * b) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace quill::test

#include "Render/CubeLUT.h"

#include <ostream>

namespace quill {
// Readable failures in GoogleTest output.
inline void PrintTo(const CubeLUTParseError& error, std::ostream* os) {
    *os << error.message().toStdString();
}
}  // namespace quill
