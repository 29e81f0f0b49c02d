/*
 * Turns an export request into a bitmap in three steps: the editor chain renders the working
 * image, scaledForExport resizes the result, and exportOutputRect picks the rectangle whose pixels
 * are read out. Each step works on the image of the one before, and the first failure ends the run
 * with an ExportRenderError. Scaling and rectangle share one half-pixel test, so they agree on
 * whether an image already has the requested size. No state is kept between calls.
 */
#include "Editor/ExportRendering.h"

#include "Editor/EditorRenderChain.h"
#include "Platform/Imaging/ImageHelpers.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// Both sides must pass. An integral extent of 1999 × 1500 against a requested 2000 × 1500 is off
// by 1 in width and does not match.
bool withinHalfPixel(const Rect& integral, const ExportPixelSize& size) {
    return std::abs(integral.width - size.width) < 0.5 && std::abs(integral.height - size.height) < 0.5;
}

ExportRenderError error(ExportRenderError::Kind kind, QString message) { return {kind, std::move(message)}; }

}  // namespace

std::expected<Image, ExportRenderError> scaledForExport(const Image& finished,
                                                        const std::optional<ProfileScaleSpec>& rule,
                                                        const std::optional<ExportPixelSize>& pixelSize) {
    if (pixelSize) {
        if (withinHalfPixel(finished.extent().integral(), *pixelSize)) return finished;
        return resizeImageToPixelSize(finished, pixelSize->width, pixelSize->height);
    }
    if (!rule) return finished;
    const Rect extent = finished.extent();
    // The floor of 1 keeps an empty extent from dividing by zero. An image of 6000 × 4000 gives
    // 1.5.
    const double aspect = extent.width / std::max(extent.height, 1.0);
    const ScalePixelSize box = rule->targetSize(aspect);
    // Checked before the box is narrowed to int for fitImageToBox, so an oversized request ends as
    // an error and never reaches the conversion.
    if (!ProfileScaleSpec::fitsPixelBudget(box)) {
        return std::unexpected(error(ExportRenderError::Kind::tooLarge,
                                     QStringLiteral("The scale step asks for %1 × %2 pixels, more than an export can hold")
                                         .arg(box.width)
                                         .arg(box.height)));
    }
    const auto* dimensions = std::get_if<ProfileScaleSpec::Dimensions>(&rule->sizing);
    // Sizing of another kind than Dimensions gives a null pointer and counts as fit. Only
    // Dimensions with a mode other than fit fills the box.
    const bool letterbox = !dimensions || dimensions->mode == ScaleFitMode::fit;
    return fitImageToBox(finished, int(box.width), int(box.height), letterbox);
}

Rect exportOutputRect(const Image& image, const std::optional<ExportPixelSize>& pixelSize) {
    const Rect integral = image.extent().integral();
    if (!pixelSize || withinHalfPixel(integral, *pixelSize)) return integral;
    return {integral.x, integral.y, double(pixelSize->width), double(pixelSize->height)};
}

// request.pipeline must be set, as it is dereferenced unchecked; lensBlur may be empty and is then
// passed on as null.
std::expected<Bitmap, ExportRenderError> renderExportImage(const ExportRenderRequest& request) {
    const EditorRenderSettings settings{.ditherReferenceSize = 4096,
                                        .lensBlurLongSide = std::numeric_limits<double>::infinity(),
                                        .sourceGeneration = request.lensBlurSourceGeneration};
    auto finished = renderEditorChain(*request.pipeline, request.lensBlur.get(), request.workingImage,
                                      request.adjustments, settings);
    if (!finished) return std::unexpected(error(ExportRenderError::Kind::renderFailed, finished.error().message));
    auto scaled = scaledForExport(*finished, request.rule, request.pixelSize);
    if (!scaled) return std::unexpected(scaled.error());
    // Taken from the scaled image, since scaling may have changed the extent.
    const Rect rect = exportOutputRect(*scaled, request.pixelSize);
    // Written as a negated comparison so that a NaN side is refused as well. A result of 1 × 500
    // also ends here.
    if (!(rect.width > 1 && rect.height > 1)) {
        return std::unexpected(error(ExportRenderError::Kind::noPixels, QStringLiteral("The export is empty")));
    }
    auto pixels = request.pipeline->context().renderBitmap(*scaled, rect);
    if (!pixels) return std::unexpected(error(ExportRenderError::Kind::noPixels, pixels.error().message));
    return std::move(*pixels);
}

}  // namespace quill
