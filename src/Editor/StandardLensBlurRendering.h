#pragma once
#include "Editor/LensBlurRendering.h"

// The application's lens-blur renderer (Restoration/LensBlurRenderer.h) behind the
// editor's interface: a fresh context per render, no depth override, the shared
// depth cache in use. Stateless; any thread.
namespace quill {

class StandardLensBlurRendering final : public LensBlurRendering {
public:
    Image renderLensBlur(const Image& image, const LensBlurAdjustments& settings, std::uint64_t sourceKey,
                         double workingLongSide) const override;
    std::uint64_t lensBlurDepthCacheKey(const EditAdjustments& adjustments, std::uint64_t sourceGeneration,
                                        const Rect& sourceRect) const override;
    Point normalizedPointExcludingFrame(const EditAdjustments& adjustments, Point point,
                                        Size sourcePixelSize) const override;
};

}  // namespace quill
