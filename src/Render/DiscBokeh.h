#pragma once
#include "Platform/Imaging/Image.h"

#include <array>
#include <memory>
#include <vector>

// The circular bokeh of the lens blur: a gather over a disc whose radius follows a
// blur-strength mask, bright samples counting more, so that highlights open into
// discs.
//
// For each destination pixel (centre p), with N samples and aperture A pixels:
//   m = clamp(mask red at p, 0, 1) (NaN as 0), R = m × A;
//   R ≤ 1: the source pixel, exactly;
//   else for k = i + 0.5, i = 0 … N − 1: the source sampled bilinearly at
//   p + (cos θ, sin θ) × √(k / N) × R with θ = k × 2.399963229728653 (the golden
//   angle), weighted w = 1, or 1 + (luma − 0.75) × 6 when luma = 0.299 r + 0.587 g +
//   0.114 b exceeds 0.75; the result is Σ colour × w / Σ w over all four channels
//   (premultiplied working-space values), or the source pixel when Σ w ≤ 0.
// Samples outside the image repeat its edge pixels (the image clamped to its
// extent). The output covers the image's integral extent E; the mask is read over E.
// An aperture beyond twice E's longer side acts as that.
//
// Cost: N samples per blurred pixel whatever the radius; a render reads the source
// over its region grown by ceil(A) (within E).
//
// Threads: a kernel is immutable and shared; applying it builds a graph (nothing is
// rendered) whose rows are computed on the pixel pool when a context renders it,
// stopping between bands when the render is told to.
namespace quill {

class OpticalDiscKernel {
public:
    explicit OpticalDiscKernel(int sampleCount);

    int sampleCount() const { return int(offsets_.size()); }
    // Unit-radius offsets of the samples: (cos θ, sin θ) × √(k / N).
    const std::vector<std::array<float, 2>>& offsets() const { return offsets_; }

    // "opticalDiscBokeh" (samples, aperture). The image itself when it is empty,
    // unbounded or 1 pixel or less on a side, or when the aperture is not above 1
    // (no pixel could move) or not finite.
    Image apply(const Image& image, const Image& mask, double aperture) const;

private:
    std::vector<std::array<float, 2>> offsets_;
};

// The kernel for a sample count (at least 1), made once per process per count and
// shared; the lens blur uses 48 (previews) and 96 (exports).
std::shared_ptr<const OpticalDiscKernel> makeOpticalDiscKernel(int sampleCount);

}  // namespace quill
