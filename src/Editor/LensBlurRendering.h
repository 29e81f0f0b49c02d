#pragma once
#include "Model/EditAdjustments.h"
#include "Model/LensBlurAdjustments.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

#include <cstdint>

// The lens-blur renderer as the editor's preview and export renders use it.
//
// The editor renders the lens blur between the integral crop of the detail stage
// and the finish stage, only when isLensBlurActive() (LensBlurRenderer.h) says so. It maps the focus
// point (and the flash hotspot when both of its coordinates are set) from the framed
// output into the unframed image with normalizedPointExcludingFrame(), keys the depth
// map with lensBlurDepthCacheKey() of the adjustments, the working image's generation
// and the integral extent of the render's input, and calls renderLensBlur() with the
// working long side: 1280 for previews, infinity for export.
//
// The editor uses the application's renderer (StandardLensBlurRendering) unless its
// services name another; with none at all the image passes unchanged (logged once).
//
// THREADS. Called on the preview queue and on export threads, several at once; an
// implementation guards its own caches.
namespace quill {

class LensBlurRendering {
public:
    virtual ~LensBlurRendering() = default;

    // The blurred image over the input's integral extent, with a fresh render context
    // that keeps no intermediates, no depth override, and the depth cache in use. Never
    // fails: the input comes back when nothing can be done.
    virtual Image renderLensBlur(const Image& image, const LensBlurAdjustments& settings, std::uint64_t sourceKey,
                                 double workingLongSide) const = 0;
    // The depth cache key of the pixels entering the lens blur.
    virtual std::uint64_t lensBlurDepthCacheKey(const EditAdjustments& adjustments, std::uint64_t sourceGeneration,
                                                const Rect& sourceRect) const = 0;
    // A point normalised to the framed output, normalised to the unframed image.
    virtual Point normalizedPointExcludingFrame(const EditAdjustments& adjustments, Point point,
                                                Size sourcePixelSize) const = 0;
};

// The settings with their focus point, and the flash hotspot when both coordinates
// are set, mapped by the renderer for a source of `sourcePixelSize`; the rest as given.
LensBlurAdjustments lensBlurSettingsForSource(const LensBlurRendering& renderer, const EditAdjustments& adjustments,
                                              Size sourcePixelSize);

}  // namespace quill
