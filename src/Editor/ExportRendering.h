#pragma once
#include "Editor/LensBlurRendering.h"
#include "Model/EditAdjustments.h"
#include "Model/ExportScaleDraft.h"
#include "Model/ProfileScaleSpec.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Render/ImagePipeline.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

// The full-resolution render of an export, save in place, multi-export or batch run.
//
// renderExportImage: the editor chain (EditorRenderChain.h) on the working image with
// the dither look at 4096 and the lens blur without a working-size limit (the same
// stages, order and lens blur as the preview, at full size); then scaling:
//   - a rule: the box of ProfileScaleSpec::targetSize for the finished image's aspect
//     (width ÷ max(height, 1)), the image fitted with fitImageToBox: `fit` letterboxed
//     over opaque black, `fill` filled and centre-cropped; long- and short-edge rules fit;
//   - a pixel size: resizeImageToPixelSize to exactly that size, unless both sides of
//     the integral extent are already within 0.5 px of it;
//   - neither: no scaling.
// The pixels of exportOutputRect are rendered as 8-bit sRGB.
//
// FAILURES. `renderFailed` when the wavelet denoise of the detail stage fails (out of
// memory); `tooLarge` when a rule asks for more than ProfileScaleSpec's pixel budget;
// `noPixels` when the output rectangle is 1 pixel or less on a side or its render
// fails. Never a picture other than the one asked for.
//
// THREADS. Any thread; reads only the request. No cancellation: an export runs to its end.
namespace quill {

struct ExportRenderRequest {
    const ImagePipeline* pipeline = nullptr;
    std::shared_ptr<const LensBlurRendering> lensBlur;
    Image workingImage;
    EditAdjustments adjustments;  // the effective adjustments; crop and frame always rendered
    std::uint64_t lensBlurSourceGeneration = 0;
    std::optional<ProfileScaleSpec> rule;
    std::optional<ExportPixelSize> pixelSize;  // when set, the rule is ignored
};

struct ExportRenderError {
    enum class Kind {
        noWorkingImage,      // nothing is open
        fullImageNotLoaded,  // the full-resolution decode of the photo is not in place yet
        renderFailed,
        tooLarge,
        noPixels,
    };
    Kind kind;
    QString message;
};

std::expected<Bitmap, ExportRenderError> renderExportImage(const ExportRenderRequest& request);

// The finished image scaled by the rule or to the pixel size (see above).
std::expected<Image, ExportRenderError> scaledForExport(const Image& finished,
                                                        const std::optional<ProfileScaleSpec>& rule,
                                                        const std::optional<ExportPixelSize>& pixelSize);

// The rectangle rendered: the integral extent; with a pixel size that differs by 0.5
// px or more on a side, the rectangle of that size at the extent's minimum x and y.
Rect exportOutputRect(const Image& image, const std::optional<ExportPixelSize>& pixelSize);

}  // namespace quill
