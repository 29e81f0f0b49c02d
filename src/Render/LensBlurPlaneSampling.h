#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Reading float planes the way the lens-blur gathers do: bilinear samples at
// continuous positions (pixel centres at i + 0.5, y up), with positions outside a
// clamp rectangle taken from its nearest edge pixel, as when the image is clamped
// to its extent. Used by the bokeh kernels inside their area-kernel computations;
// not a general filter.
namespace quill::lensblur {

using Vec4 = float __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

using imaging::PixelRect;

// The whole pixels of a rectangle known to be integral and finite, and back.
inline PixelRect pixelRectOf(const Rect& r) {
    const std::int64_t x = std::int64_t(std::floor(r.minX())), y = std::int64_t(std::floor(r.minY()));
    return {x, y, std::int64_t(std::ceil(r.maxX())) - x, std::int64_t(std::ceil(r.maxY())) - y};
}
inline Rect rectOf(const PixelRect& p) { return {double(p.x), double(p.y), double(p.width), double(p.height)}; }
inline PixelRect areaOf(const FloatPlane& plane) { return {plane.x, plane.y, plane.width, plane.height}; }

// The four neighbours of a bilinear sample at (px, py) and its weights, with
// neighbours outside `clamp` taken from its nearest edge pixel.
struct ClampedTaps {
    std::int64_t xa, xb, ya, yb;
    float tx, ty;
};
inline ClampedTaps clampedTaps(float px, float py, const PixelRect& clamp) {
    const float fx = px - 0.5f, fy = py - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const std::int64_t ix = std::int64_t(flx), iy = std::int64_t(fly);
    return {std::clamp(ix, clamp.x, clamp.maxX() - 1), std::clamp(ix + 1, clamp.x, clamp.maxX() - 1),
            std::clamp(iy, clamp.y, clamp.maxY() - 1), std::clamp(iy + 1, clamp.y, clamp.maxY() - 1), fx - flx, fy - fly};
}
// Bilinear mix of a (lower left), b (lower right), c (upper left), d (upper right).
template <typename T>
inline T bilinear(T a, T b, T c, T d, float tx, float ty) {
    const T lower = a + (b - a) * tx;
    const T upper = c + (d - c) * tx;
    return lower + (upper - lower) * ty;
}

// Runs body(x, y) for every pixel of `area`, in square tiles of `tile` pixels on the
// pixel pool: a gather's source footprint is then the tile grown by its radius, which
// stays in cache while the tile is done, instead of hundreds of rows per output row.
template <typename Body>
void forEachPixelInTiles(const PixelRect& area, std::int64_t tile, const Body& body) {
    if (area.isEmpty()) return;
    const std::int64_t across = (area.width + tile - 1) / tile, down = (area.height + tile - 1) / tile;
    imaging::parallelFor(across * down, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t t = begin; t < end; ++t) {
            const std::int64_t x0 = area.x + (t % across) * tile, y0 = area.y + (t / across) * tile;
            const std::int64_t x1 = std::min(x0 + tile, area.maxX()), y1 = std::min(y0 + tile, area.maxY());
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) body(x, y);
        }
    });
}

// Four-channel pixels of one rectangle, rows from the top, addressed in image pixels.
struct PixelGrid {
    const float* base = nullptr;
    std::int64_t stride = 0;  // floats per row
    PixelRect area;   // what the grid holds
    PixelRect clamp;  // where samples are taken from (inside `area`)

    static PixelGrid of(const FloatPlane& plane, const PixelRect& clampTo) {
        PixelGrid g;
        g.base = plane.storage.get();
        g.stride = plane.floatsPerRow();
        g.area = areaOf(plane);
        g.clamp = clampTo.intersected(g.area);
        return g;
    }
    const float* pixel(std::int64_t x, std::int64_t y) const {
        return base + (area.maxY() - 1 - y) * stride + (x - area.x) * 4;
    }
    Vec4 at(std::int64_t x, std::int64_t y) const { return load4(pixel(x, y)); }

    // True when every bilinear sample within `radius` of (px, py) reads only pixels
    // inside the clamp rectangle, so sampleInside() may be used.
    bool holds(float px, float py, float radius) const {
        return px - radius - 1 >= float(clamp.x) && px + radius + 1 <= float(clamp.maxX()) &&
               py - radius - 1 >= float(clamp.y) && py + radius + 1 <= float(clamp.maxY());
    }
    // Bilinear sample at a position known to be well inside (see holds()).
    Vec4 sampleInside(float px, float py) const {
        const float fx = px - 0.5f, fy = py - 0.5f;
        const float flx = std::floor(fx), fly = std::floor(fy);
        const float tx = fx - flx, ty = fy - fly;
        const float* lowerRow = pixel(std::int64_t(flx), std::int64_t(fly));
        const float* upperRow = lowerRow - stride;
        const Vec4 a = load4(lowerRow), b = load4(lowerRow + 4), c = load4(upperRow), d = load4(upperRow + 4);
        const Vec4 lower = a + (b - a) * tx;
        const Vec4 upper = c + (d - c) * tx;
        return lower + (upper - lower) * ty;
    }

    // Bilinear sample at (px, py), edges repeated.
    Vec4 sample(float px, float py) const {
        const ClampedTaps t = clampedTaps(px, py, clamp);
        return bilinear(at(t.xa, t.ya), at(t.xb, t.ya), at(t.xa, t.yb), at(t.xb, t.yb), t.tx, t.ty);
    }
};

// One channel (the red of a grey mask) of a rectangle, clamped to 0...1 (NaN as 0),
// rows from the bottom; sampled like PixelGrid.
struct ScalarGrid {
    std::vector<float> values;
    PixelRect area;
    PixelRect clamp;

    static ScalarGrid redOf(const FloatPlane& plane, const PixelRect& clampTo) {
        ScalarGrid g;
        g.area = areaOf(plane);
        g.clamp = clampTo.intersected(g.area);
        g.values.resize(std::size_t(plane.width) * std::size_t(plane.height));
        for (int r = 0; r < plane.height; ++r) {
            const float* src = plane.row(plane.y + r);
            float* dst = g.values.data() + std::size_t(r) * std::size_t(plane.width);
            for (int c = 0; c < plane.width; ++c) {
                const float v = src[4 * c];
                dst[c] = v > 0 ? (v < 1 ? v : 1) : 0;  // NaN fails the first test
            }
        }
        return g;
    }
    float at(std::int64_t x, std::int64_t y) const {
        return values[std::size_t(y - area.y) * std::size_t(area.width) + std::size_t(x - area.x)];
    }
    // As PixelGrid::sampleInside.
    float sampleInside(float px, float py) const {
        const float fx = px - 0.5f, fy = py - 0.5f;
        const float flx = std::floor(fx), fly = std::floor(fy);
        const float tx = fx - flx, ty = fy - fly;
        const float* lower = values.data() + (std::int64_t(fly) - area.y) * area.width + (std::int64_t(flx) - area.x);
        const float* upper = lower + area.width;
        const float l = lower[0] + (lower[1] - lower[0]) * tx;
        const float u = upper[0] + (upper[1] - upper[0]) * tx;
        return l + (u - l) * ty;
    }
    float sample(float px, float py) const {
        const ClampedTaps t = clampedTaps(px, py, clamp);
        return bilinear(at(t.xa, t.ya), at(t.xb, t.ya), at(t.xa, t.yb), at(t.xb, t.yb), t.tx, t.ty);
    }
};

}  // namespace quill::lensblur
