#pragma once
#include "Editor/LensBlurRendering.h"
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Image.h"
#include "Render/ImageHistogram.h"
#include "Render/ImagePipeline.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The render side of the editor's previews: what one preview request captures on
// the main thread, and the two renders that run on the preview queue
// (PreviewRenderSerializer) from nothing but that capture.
//
// renderPreviewImages: the editor chain (EditorRenderChain.h) on the preview input
// with the look at `workingSize` and the lens blur at 1280; then the compare-before
// image (the whole chain with the compare-before adjustments at `workingSize`) and
// the histogram of the preview (at most 1600 px long side). Stale at the cancellable
// detail stage, after the integral crop, and after the preview pixels: no result.
//
// renderDitherFidelityImages: the same at the dither working size (4096), with the
// same lens blur as the preview (working size 1280, same depth key), so that the
// finer dots never take away a blur the export will have; no check after the
// preview pixels. Its histogram is computed here, off the main thread.
//
// A preview or compare-before image is missing (null) when its integral extent is
// 1 pixel or less on a side or its render produced no pixels; the histogram of a
// missing preview is empty.
//
// THREADS. Any thread (the preview queue); reads only the request. The pipeline is
// the model's and outlives every queued render (the model's serializer drains its
// queue before the pipeline goes).
namespace quill {

struct PreviewRenderRequest {
    const ImagePipeline* pipeline = nullptr;
    std::shared_ptr<const LensBlurRendering> lensBlur;  // none: no lens blur renderer
    Image previewInput;
    Image compareBeforeInput;
    EditAdjustments renderAdjustments;
    EditAdjustments compareBeforeAdjustments;
    std::uint64_t lensBlurSourceGeneration = 0;
    // The preview input's size over the full-resolution working image's (at most 1):
    // the render chain's lengths are scaled by it (EditorRenderChain.h). The
    // compare-before side shows the framing only, which has no lengths in pixels.
    double lengthScale = 1;
};

struct PreviewRenderResult {
    QImage compareBefore;  // null: none
    QImage preview;        // null: none
    ImageHistogram histogram;
};

// Long sides of the preview's work.
inline constexpr double kPreviewWorkingSize = 1600;
inline constexpr double kDitherWorkingSize = 4096;
inline constexpr double kPreviewLensBlurLongSide = 1280;
inline constexpr double kHistogramMaxDimension = 1600;

// The working image reduced (Lanczos) to whole pixels, rounded, with its long side at
// most `longSide`, fixed as pixels at the origin; the image itself when it is no
// larger. Whole pixels, because a fractional extent rendered as pixels gains a
// transparent last row that the stages would treat as part of the picture (the
// vignette greys it, the clarity's edge repeats it).
Image previewProxyImage(const Image& working, const RenderContext& context, double longSide);

std::optional<PreviewRenderResult> renderPreviewImages(const PreviewRenderRequest& request, double workingSize,
                                                       const std::function<bool()>& isCurrent);
std::optional<PreviewRenderResult> renderDitherFidelityImages(const PreviewRenderRequest& request,
                                                              double workingSize,
                                                              const std::function<bool()>& isCurrent);

}  // namespace quill
