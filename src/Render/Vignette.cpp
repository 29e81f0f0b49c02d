// The 4-lane double vectors below never cross this file's boundary (everything taking
// or returning them is internal), so the note that their calling convention differs
// with and without AVX concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Render/Vignette.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace quill {

namespace {

// The radial gradient and the multiply of the photo over it in one pass per row, with
// the arithmetic of the two filters ("radialGradient", "multiplyCompositing") they
// replace, so the floats are theirs: no gradient image is made and read back. Pixels
// well inside the inner radius, where the gradient is its first colour, take t = 0.
struct Gradient {
    double cx, cy, r0, span;
    double innerSquared;  // below this squared distance the gradient is surely its first colour
    float p0[4], p1[4];   // premultiplied
};

typedef float Pixel __attribute__((vector_size(16)));  // premultiplied RGBA

typedef double D4 __attribute__((vector_size(32)));

// The gradient position t of pixels x0 … x0 + count − 1 of row y (0 inside r0, rising
// to 1 at r0 + span) into t, four at a time: the same double operations as one at a
// time, with correctly rounded roots, so the same floats.
__attribute__((target_clones("avx2", "default"))) void gradientPositions(const Gradient& g, double dy, std::int64_t x0,
                                                                         int count, float* t) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const D4 x{double(x0 + i), double(x0 + i + 1), double(x0 + i + 2), double(x0 + i + 3)};
        const D4 dx = x + 0.5 - g.cx;
        const D4 squared = dx * dx + dy * dy;
        typedef std::int64_t L4 __attribute__((vector_size(32)));
        const L4 inside = squared < g.innerSquared;
        if (inside[0] & inside[1] & inside[2] & inside[3]) {  // the first colour: no root
            std::fill(t + i, t + i + 4, 0.f);
            continue;
        }
        D4 root;
        for (int k = 0; k < 4; k += 2) _mm_storeu_pd(&root[k], _mm_sqrt_pd(_mm_loadu_pd(&squared[k])));
        D4 v = (root - g.r0) / g.span;
        v = v < 0.0 ? D4{} : (v > 1.0 ? D4{} + 1 : v);
        v = inside ? D4{} : v;
        for (int k = 0; k < 4; ++k) t[i + k] = float(v[k]);
    }
    for (; i < count; ++i) {
        const double dx = double(x0 + i) + 0.5 - g.cx;
        const double squared = dx * dx + dy * dy;
        t[i] = squared < g.innerSquared ? 0.f : float(std::clamp((std::sqrt(squared) - g.r0) / g.span, 0.0, 1.0));
    }
}

void vignetteRow(const Gradient& g, const float* s, float* out, int count, std::int64_t x0, std::int64_t y) {
    const double dy = double(y) + 0.5 - g.cy;
    Pixel p0, p1;
    std::memcpy(&p0, g.p0, sizeof p0);
    std::memcpy(&p1, g.p1, sizeof p1);
    const Pixel step = p1 - p0;
    constexpr int kChunk = 256;
    float positions[kChunk];
    for (int c0 = 0; c0 < count; c0 += kChunk) {
        const int n = std::min(kChunk, count - c0);
        gradientPositions(g, dy, x0 + c0, n, positions);
        for (int i = 0; i < n; ++i, s += 4, out += 4) {
            const Pixel b = p0 + step * positions[i];
            Pixel v;
            std::memcpy(&v, s, sizeof v);
            const Pixel o = v * b + v * (1 - b[3]) + b * (1 - v[3]);
            std::memcpy(out, &o, sizeof o);
        }
    }
}

}  // namespace

Image applyVignette(const Image& image, double amount) {
    if (!(amount > 0)) return image;
    const double v = std::min(amount, 1.0);
    if (v <= 0.001) return image;
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite() || e.width <= 8 || e.height <= 8) return image;

    const double r = std::min(e.width, e.height) * 0.5;
    const double d = std::hypot(e.width, e.height) * 0.5;
    const double inner = (0.88 - 0.06 * v) * r;
    const double r0 = std::max(1.0, inner), r1 = std::max((0.98 + 0.02 * v) * d, inner + 1);
    const double grey = 1 - (0.12 + 0.2 * v);
    const Color c0 = colorFromSRGB(1, 1, 1), c1 = colorFromSRGB(grey, grey, grey);
    FilterTrace::record("radialGradient", {{"center", {e.midX(), e.midY()}},
                                           {"radius0", {r0}},
                                           {"radius1", {r1}},
                                           {"color0", {c0[0], c0[1], c0[2], c0[3]}},
                                           {"color1", {c1[0], c1[1], c1[2], c1[3]}}});
    FilterTrace::record("multiplyCompositing");
    Gradient g{e.midX(), e.midY(), r0, r1 - r0, 0, {}, {}};
    // Half a part in a million inside r0: the root of any smaller square is below r0.
    g.innerSquared = r0 * r0 * (1 - 1e-6);
    for (int c = 0; c < 3; ++c) g.p0[c] = c0[c] * c0[3], g.p1[c] = c1[c] * c1[3];
    g.p0[3] = c0[3], g.p1[3] = c1[3];
    // Unbounded, then cropped: the crop makes the pixels outside the extent transparent,
    // where the gradient, cropped to it before, gave nothing to multiply.
    return pointKernel({image}, Rect::infinite(),
                       [g](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y) {
                           vignetteRow(g, in[0], out, count, x0, y);
                       })
        .cropped(e);
}

}  // namespace quill
