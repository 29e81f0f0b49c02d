#pragma once
#include "Platform/Imaging/Image.h"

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

// The whole pixels of a rectangle known to be integral and finite.
struct PixelBounds {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1)

    static PixelBounds of(const Rect& r) {
        return {std::int64_t(std::floor(r.minX())), std::int64_t(std::floor(r.minY())),
                std::int64_t(std::ceil(r.maxX())), std::int64_t(std::ceil(r.maxY()))};
    }
    PixelBounds intersected(const PixelBounds& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    PixelBounds outset(std::int64_t d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    std::int64_t width() const { return x1 - x0; }
    std::int64_t height() const { return y1 - y0; }
    Rect rect() const { return {double(x0), double(y0), double(x1 - x0), double(y1 - y0)}; }
};

// Four-channel pixels of one rectangle, rows from the top, addressed in image pixels.
struct PixelGrid {
    const float* base = nullptr;
    std::int64_t stride = 0;  // floats per row
    PixelBounds area;         // what the grid holds
    PixelBounds clamp;        // where samples are taken from (inside `area`)

    static PixelGrid of(const FloatPlane& plane, const PixelBounds& clampTo) {
        PixelGrid g;
        g.base = plane.storage.get();
        g.stride = plane.floatsPerRow();
        g.area = {plane.x, plane.y, plane.x + plane.width, plane.y + plane.height};
        g.clamp = clampTo.intersected(g.area);
        return g;
    }
    const float* pixel(std::int64_t x, std::int64_t y) const {
        return base + (area.y1 - 1 - y) * stride + (x - area.x0) * 4;
    }
    Vec4 at(std::int64_t x, std::int64_t y) const { return load4(pixel(x, y)); }

    // Bilinear sample at (px, py), edges repeated.
    Vec4 sample(float px, float py) const {
        const float fx = px - 0.5f, fy = py - 0.5f;
        const float flx = std::floor(fx), fly = std::floor(fy);
        const float tx = fx - flx, ty = fy - fly;
        const std::int64_t ix = std::int64_t(flx), iy = std::int64_t(fly);
        const std::int64_t xa = std::clamp(ix, clamp.x0, clamp.x1 - 1), xb = std::clamp(ix + 1, clamp.x0, clamp.x1 - 1);
        const std::int64_t ya = std::clamp(iy, clamp.y0, clamp.y1 - 1), yb = std::clamp(iy + 1, clamp.y0, clamp.y1 - 1);
        const Vec4 a = at(xa, ya), b = at(xb, ya), c = at(xa, yb), d = at(xb, yb);
        const Vec4 lower = a + (b - a) * tx;
        const Vec4 upper = c + (d - c) * tx;
        return lower + (upper - lower) * ty;
    }
};

// One channel (the red of a grey mask) of a rectangle, clamped to 0...1 (NaN as 0),
// rows from the bottom; sampled like PixelGrid.
struct ScalarGrid {
    std::vector<float> values;
    PixelBounds area;
    PixelBounds clamp;

    static ScalarGrid redOf(const FloatPlane& plane, const PixelBounds& clampTo) {
        ScalarGrid g;
        g.area = {plane.x, plane.y, plane.x + plane.width, plane.y + plane.height};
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
        return values[std::size_t(y - area.y0) * std::size_t(area.width()) + std::size_t(x - area.x0)];
    }
    float sample(float px, float py) const {
        const float fx = px - 0.5f, fy = py - 0.5f;
        const float flx = std::floor(fx), fly = std::floor(fy);
        const float tx = fx - flx, ty = fy - fly;
        const std::int64_t ix = std::int64_t(flx), iy = std::int64_t(fly);
        const std::int64_t xa = std::clamp(ix, clamp.x0, clamp.x1 - 1), xb = std::clamp(ix + 1, clamp.x0, clamp.x1 - 1);
        const std::int64_t ya = std::clamp(iy, clamp.y0, clamp.y1 - 1), yb = std::clamp(iy + 1, clamp.y0, clamp.y1 - 1);
        const float a = at(xa, ya), b = at(xb, ya), c = at(xa, yb), d = at(xb, yb);
        const float lower = a + (b - a) * tx;
        const float upper = c + (d - c) * tx;
        return lower + (upper - lower) * ty;
    }
};

}  // namespace quill::lensblur
