#include "Render/Vignette.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {

namespace {

// The radial gradient and the multiply of the photo over it in one pass per row, with
// the arithmetic of the two filters ("radialGradient", "multiplyCompositing") they
// replace, so the floats are theirs: no gradient row is made and read back, and pixels
// well inside the inner radius, where the gradient is its first colour, take no root.
struct Gradient {
    double cx, cy, r0, span;
    double innerSquared;  // below this squared distance the gradient is surely its first colour
    float p0[4], p1[4];   // premultiplied
};

typedef float Pixel __attribute__((vector_size(16)));  // premultiplied RGBA
typedef double D8 __attribute__((vector_size(64)));
typedef std::int64_t L8 __attribute__((vector_size(64)));

// The gradient's position t of `count` pixels of row y from x (room for whole eights
// in t), in the operations of the one-pixel form: t = clamp((√(dx² + dy²) − r0) / span,
// 0, 1) in double, 0 inside the inner radius, so the same bits. Eight pixels at a time
// in vectors of doubles, as wide as the processor has them, without fused
// multiply-adds (they would change the bits); a group wholly inside takes no root.
__attribute__((target_clones("avx512f", "avx2", "default"), optimize("fp-contract=off"))) void gradientPositions(
    const Gradient& g, std::int64_t x, double dy, int count, float* t) {
    const D8 steps = {0, 1, 2, 3, 4, 5, 6, 7};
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
        D8 v = (root - g.r0) / g.span;
        v = v < 0.0 ? D8{} : (v > 1.0 ? D8{} + 1.0 : v);
        for (int k = 0; k < 8; ++k) t[i + k] = inside[k] ? 0.f : float(v[k]);
    }
}

void vignetteRow(const Gradient& g, const float* s, float* out, int count, std::int64_t x0, std::int64_t y) {
    imaging::ScratchRow positions(std::size_t(count + 7) / 8 * 8);
    float* t = positions.data();
    gradientPositions(g, x0, double(y) + 0.5 - g.cy, count, t);
    Pixel p0, p1;
    std::memcpy(&p0, g.p0, sizeof p0);
    std::memcpy(&p1, g.p1, sizeof p1);
    const Pixel step = p1 - p0;
    for (int i = 0; i < count; ++i, s += 4, out += 4) {
        const Pixel b = p0 + step * t[i];
        Pixel v;
        std::memcpy(&v, s, sizeof v);
        const Pixel o = v * b + v * (1 - b[3]) + b * (1 - v[3]);
        std::memcpy(out, &o, sizeof o);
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
