#pragma once
#include "Platform/Imaging/Image.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

// The positions of a gradient over the whole pixels of its extent, computed on first
// use and kept for the next renders with the same gradient (a preview is rendered
// again on every slider change; the positions depend only on the geometry). Only the
// rows down to the centre are kept: row m − y, m = 2·cy − 1, lies as far from the
// centre as row y (both offsets are whole numbers plus a half, exact in double), so
// its positions have the same bits. Extents up to 2560 × 2560 pixels with whole edges;
// the last two used are kept, process-wide. Threads: any; the first row() fills the
// kept rows on the pixel pool, the others wait for it.
class GradientPositions {
public:
    // The kept positions, or null for a larger extent or one with fractional edges.
    static std::shared_ptr<const GradientPositions> of(const VignetteGradient& g, const Rect& extent);
    GradientPositions(const VignetteGradient& g, std::int64_t x, std::int64_t y, int width, int height);
    // What VignetteGradient::positions writes for these pixels, or null when they do
    // not all lie inside the extent.
    const float* row(std::int64_t x0, int count, std::int64_t y) const;

private:
    bool matches(const VignetteGradient& g, std::int64_t x, std::int64_t y, int width, int height) const;
    VignetteGradient gradient_;
    std::int64_t x_, y_;
    int width_, height_, kept_;  // kept_: the rows from the top
    mutable std::once_flag filled_;
    mutable std::vector<float> t_;
};

}  // namespace quill
