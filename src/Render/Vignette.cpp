#include "Render/Vignette.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/TargetClones.h"
#include "Render/RecentlyUsed.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace quill {

namespace {

typedef float Pixel __attribute__((vector_size(16)));  // premultiplied RGBA
typedef double D8 __attribute__((vector_size(64)));
typedef std::int64_t L8 __attribute__((vector_size(64)));

// The gradient's position t of `count` pixels of row y from x (room for whole eights
// in t), in the operations of the one-pixel form: t = clamp((√(dx² + dy²) − r0) / (r1 − r0),
// 0, 1) in double, 0 inside the inner radius, so the same bits. Eight pixels at a time
// in vectors of doubles, as wide as the processor has them, without fused
// multiply-adds (they would change the bits); a group wholly inside takes no root.
__attribute__((QUILL_CLONES("avx512f", "avx2", "default"), optimize("fp-contract=off"))) void gradientPositions(
    const VignetteGradient& g, std::int64_t x, double dy, int count, float* t) {
    const D8 steps = {0, 1, 2, 3, 4, 5, 6, 7};
    const double span = g.r1 - g.r0;
    for (int i = 0; i < count; i += 8) {
        const D8 dx = (__builtin_convertvector(L8{} + (x + i), D8) + steps + 0.5) - g.cx;
        const D8 squared = dx * dx + dy * dy;
        const L8 inside = squared < g.innerSquared;
        bool all = true;
        for (int k = 0; k < 8; ++k) all = all && inside[k];
        if (all) {
            for (int k = 0; k < 8; ++k) t[i + k] = 0;
            continue;
        }
        D8 root;  // correctly rounded, as std::sqrt, two lanes per instruction in every build
        for (int k = 0; k < 8; k += 2)
            _mm_storeu_pd(reinterpret_cast<double*>(&root) + k,
                          _mm_sqrt_pd(_mm_loadu_pd(reinterpret_cast<const double*>(&squared) + k)));
        D8 v = (root - g.r0) / span;
        v = v < 0.0 ? D8{} : (v > 1.0 ? D8{} + 1.0 : v);
        for (int k = 0; k < 8; ++k) t[i + k] = inside[k] ? 0.f : float(v[k]);
    }
}

}  // namespace

std::optional<VignetteGradient> VignetteGradient::make(const Rect& e, double amount) {
    if (!(amount > 0)) return std::nullopt;
    const double v = std::min(amount, 1.0);
    if (v <= 0.001) return std::nullopt;
    if (e.isEmpty() || e.isInfinite() || e.width <= 8 || e.height <= 8) return std::nullopt;

    const double r = std::min(e.width, e.height) * 0.5;
    const double d = std::hypot(e.width, e.height) * 0.5;
    const double inner = (0.88 - 0.06 * v) * r;
    const double grey = 1 - (0.12 + 0.2 * v);
    VignetteGradient g;
    g.cx = e.midX(), g.cy = e.midY();
    g.r0 = std::max(1.0, inner), g.r1 = std::max((0.98 + 0.02 * v) * d, inner + 1);
    // Half a part in a million inside r0: the root of any smaller square is below r0.
    g.innerSquared = g.r0 * g.r0 * (1 - 1e-6);
    g.c0 = colorFromSRGB(1, 1, 1), g.c1 = colorFromSRGB(grey, grey, grey);
    for (int c = 0; c < 3; ++c) g.p0[c] = g.c0[c] * g.c0[3], g.p1[c] = g.c1[c] * g.c1[3];
    g.p0[3] = g.c0[3], g.p1[3] = g.c1[3];
    return g;
}

void VignetteGradient::record() const {
    FilterTrace::record("radialGradient", {{"center", {cx, cy}},
                                           {"radius0", {r0}},
                                           {"radius1", {r1}},
                                           {"color0", {c0[0], c0[1], c0[2], c0[3]}},
                                           {"color1", {c1[0], c1[1], c1[2], c1[3]}}});
    FilterTrace::record("multiplyCompositing");
}

// The radial gradient and the multiply of the photo over it in one pass per row, with
// the arithmetic of the two filters they replace, so the floats are theirs: no
// gradient row is made and read back, and pixels well inside the inner radius, where
// the gradient is its first colour, take no root.
void VignetteGradient::apply(const float* s, float* out, int count, std::int64_t x0, std::int64_t y) const {
    imaging::ScratchRow t(std::size_t(count + 7) / 8 * 8);
    positions(x0, y, count, t.data());
    applyAt(t.data(), s, out, count);
}

// The gradient is symmetric about the centre: when m = 2·cx − 1 is whole, pixel m − x
// lies as far from it as pixel x (the offsets of their centres, whole numbers plus a
// half, are exact in double and only differ in sign), so its position has the same
// bits. A row asked for whole takes its right half from the left one.
void VignetteGradient::positions(std::int64_t x0, std::int64_t y, int count, float* t) const {
    const double dy = double(y) + 0.5 - cy;
    const double m = 2 * cx - 1;
    const std::int64_t end = x0 + count;
    if (!(std::abs(m) < 0x1p40) || m != std::floor(m) || end - 1 > std::int64_t(m) - x0)
        return gradientPositions(*this, x0, dy, count, t);
    const std::int64_t mirror = std::int64_t(m);
    // The pixels up to the centre, x ≤ m / 2, are computed; every one after has its
    // mirror among them.
    const std::int64_t split = std::clamp(std::int64_t(std::floor(m / 2)) + 1, x0, end);
    if (split > x0) gradientPositions(*this, x0, dy, int(split - x0), t);
    for (std::int64_t x = split; x < end; ++x) t[x - x0] = t[mirror - x - x0];
}

void VignetteGradient::applyAt(const float* t, const float* s, float* out, int count) const {
    Pixel a, b;
    std::memcpy(&a, p0, sizeof a);
    std::memcpy(&b, p1, sizeof b);
    const Pixel step = b - a;
    for (int i = 0; i < count; ++i, s += 4, out += 4) {
        const Pixel g = a + step * t[i];
        Pixel v;
        std::memcpy(&v, s, sizeof v);
        const Pixel o = v * g + v * (1 - g[3]) + g * (1 - v[3]);
        std::memcpy(out, &o, sizeof o);
    }
}

// Extents up to the size of a large preview (a 2560 px square proxy).
constexpr std::int64_t kMaxKeptPixels = std::int64_t(2560) * 2560;

std::shared_ptr<const GradientPositions> GradientPositions::of(const VignetteGradient& g, const Rect& e) {
    if (e.isEmpty() || e.isInfinite()) return nullptr;
    const double x0 = e.minX(), y0 = e.minY(), x1 = e.maxX(), y1 = e.maxY();
    if (x0 != std::floor(x0) || y0 != std::floor(y0) || x1 != std::floor(x1) || y1 != std::floor(y1)) return nullptr;
    if (!(std::abs(x0) < 0x1p40 && std::abs(y0) < 0x1p40 && e.width * e.height <= double(kMaxKeptPixels)))
        return nullptr;
    // The rows below the centre mirror those above it only about the extent's own middle.
    if (g.cy != e.midY()) return nullptr;
    const std::int64_t x = std::int64_t(x0), y = std::int64_t(y0);
    const int w = int(e.width), h = int(e.height);
    static RecentlyUsed<GradientPositions, 2> kept;
    return kept.find([&](const GradientPositions& p) { return p.matches(g, x, y, w, h); },
                     [&] { return std::make_shared<const GradientPositions>(g, x, y, w, h); });
}

GradientPositions::GradientPositions(const VignetteGradient& g, std::int64_t x, std::int64_t y, int width,
                                     int height)
    : gradient_(g), x_(x), y_(y), width_(width), height_(height), kept_((height + 1) / 2) {}

bool GradientPositions::matches(const VignetteGradient& g, std::int64_t x, std::int64_t y, int width,
                                int height) const {
    const VignetteGradient& k = gradient_;
    return g.cx == k.cx && g.cy == k.cy && g.r0 == k.r0 && g.r1 == k.r1 && g.innerSquared == k.innerSquared &&
           x == x_ && y == y_ && width == width_ && height == height_;
}

const float* GradientPositions::row(std::int64_t x0, int count, std::int64_t y) const {
    if (y < y_ || y >= y_ + height_ || x0 < x_ || x0 + count > x_ + width_) return nullptr;
    std::call_once(filled_, [this] {
        // Whole eights of room after the last row, as positions() asks.
        t_.resize(std::size_t(kept_) * std::size_t(width_) + 8);
        imaging::parallelFor(kept_, 8, [this](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r) {
                imaging::ScratchRow row(std::size_t(width_ + 7) / 8 * 8);
                gradient_.positions(x_, y_ + r, width_, row.data());
                std::memcpy(t_.data() + std::size_t(r) * std::size_t(width_), row.data(),
                            std::size_t(width_) * sizeof(float));
            }
        });
    });
    // Rows past the kept ones: their mirror (y_ + height_ − 1 = 2·cy − 1 − y_).
    const std::int64_t r = y - y_ < kept_ ? y - y_ : height_ - 1 - (y - y_);
    return t_.data() + std::size_t(r) * std::size_t(width_) + std::size_t(x0 - x_);
}

Image applyVignette(const Image& image, double amount) {
    if (image.isEmpty()) return image;
    const Rect e = image.extent();
    const auto gradient = VignetteGradient::make(e, amount);
    if (!gradient) return image;
    gradient->record();
    // Unbounded, then cropped: the crop makes the pixels outside the extent transparent,
    // where the gradient, cropped to it before, gave nothing to multiply.
    return pointKernel({image}, Rect::infinite(),
                       [g = *gradient](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y) {
                           g.apply(in[0], out, count, x0, y);
                       })
        .cropped(e);
}

}  // namespace quill
