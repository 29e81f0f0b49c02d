/*
 * Implements the lens blur interface by handing each call to the free function of the same name.
 * It keeps no state of its own here: every blur gets a fresh render context that lasts for that
 * call.
 */
#include "Editor/StandardLensBlurRendering.h"

#include "Render/LensBlurFocusPoint.h"
#include "Restoration/LensBlurCache.h"
#include "Restoration/LensBlurRenderer.h"

namespace quill {

Image StandardLensBlurRendering::renderLensBlur(const Image& image, const LensBlurAdjustments& settings,
                                                std::uint64_t sourceKey, double workingLongSide) const {
    const RenderContext context;  // keeps no intermediates
    return ::quill::renderLensBlur(image, settings, context, std::nullopt, sourceKey, false, workingLongSide);
}

std::uint64_t StandardLensBlurRendering::lensBlurDepthCacheKey(const EditAdjustments& adjustments,
                                                               std::uint64_t sourceGeneration,
                                                               const Rect& sourceRect) const {
    // The leading ::quill:: is essential: inside the class the bare name finds this member, which
    // takes the same arguments and would call itself without end.
    return ::quill::lensBlurDepthCacheKey(adjustments, sourceGeneration, sourceRect);
}

Point StandardLensBlurRendering::normalizedPointExcludingFrame(const EditAdjustments& adjustments, Point point,
                                                               Size sourcePixelSize) const {
    return ::quill::normalizedPointExcludingFrame(adjustments, point, sourcePixelSize);
}

}  // namespace quill
