#pragma once
#include "Platform/Imaging/Image.h"

#include <cstdint>
#include <optional>

// The vignette of the finish stage: the photo multiplied by a radial gradient from
// white in the middle to grey at the corners. With v = min(amount, 1) and the
// input's extent E:
//   inner radius r0 = (0.88 − 0.06·v) · min(E.width, E.height) / 2
//   outer radius r1 = (0.98 + 0.02·v) · hypot(E.width, E.height) / 2
//   edge grey    g  = 1 − (0.12 + 0.2·v)
// "radialGradient" centred on E (radius0 max(1, r0), radius1 max(r1, r0 + 1), white
// to (g, g, g)) cropped to E, then "multiplyCompositing" of the photo over it,
// cropped to E. The grey is an sRGB-encoded value, as colours are written, so that at
// v = 1 the corners keep about 0.68 of their encoded brightness; the darkening
// begins at 0.82 of the half short side.
//
// Returns the input itself when amount ≤ 0.001 (NaN included) or when E is 8 pixels
// or less on a side (or unbounded).
namespace quill {

Image applyVignette(const Image& image, double amount);

// The gradient of the vignette over an extent, for a pass that multiplies the photo
// over it together with other per-pixel work (the film grain's, FilmGrain.h);
// applyVignette is that pass on its own. Same floats as the two filters it stands for.
struct VignetteGradient {
    double cx, cy, r0, r1;
    double innerSquared;  // below this squared distance the gradient is surely its first colour
    Color c0, c1;         // straight, as recorded
    float p0[4], p1[4];   // premultiplied

    // None where applyVignette returns its input.
    static std::optional<VignetteGradient> make(const Rect& extent, double amount);
    // Records "radialGradient" and "multiplyCompositing" in the filter trace.
    void record() const;
    // out = the premultiplied pixels `in` of row y from x0 multiplied over the gradient
    // (`in` may be `out`), for any row, inside the extent or not.
    void apply(const float* in, float* out, int count, std::int64_t x0, std::int64_t y) const;
    // The gradient's position t (0 at the first colour, 1 at the second) of `count`
    // pixels of row y from x0, into t with room for whole eights.
    void positions(std::int64_t x0, std::int64_t y, int count, float* t) const;
    // apply() with the pixels' positions given.
    void applyAt(const float* t, const float* in, float* out, int count) const;
};

}  // namespace quill
