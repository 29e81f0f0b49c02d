#include "Render/Vignette.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"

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

void vignetteRow(const Gradient& g, const float* s, float* out, int count, std::int64_t x0, std::int64_t y) {
    const double dy = double(y) + 0.5 - g.cy;
    Pixel p0, p1;
    std::memcpy(&p0, g.p0, sizeof p0);
    std::memcpy(&p1, g.p1, sizeof p1);
    const Pixel step = p1 - p0;
    for (int i = 0; i < count; ++i, s += 4, out += 4) {
        const double dx = double(x0 + i) + 0.5 - g.cx;
        const double squared = dx * dx + dy * dy;
        float t = 0;
        if (!(squared < g.innerSquared)) t = float(std::clamp((std::sqrt(squared) - g.r0) / g.span, 0.0, 1.0));
        const Pixel b = p0 + step * t;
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
