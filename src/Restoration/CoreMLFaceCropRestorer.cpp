/*
 * Runs one face crop through the network: stretch to the model's square, render to bytes, predict
 * with the shared image bridge, and stretch the result back onto the crop's place. Nothing is kept
 * between calls but the model and its two feature names.
 */
#include "Restoration/CoreMLFaceCropRestorer.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/ModelImageResampling.h"

namespace quill {

ModelFeatureNames faceRestoreFeatureNames(const MLModelDescription& description) {
    return ascendingFeatureNames(description);
}

CoreMLFaceCropRestorer::CoreMLFaceCropRestorer(std::shared_ptr<const MLModel> model, std::string inputName,
                                               std::string outputName)
    : ModelWithFeatures(std::move(model), std::move(inputName), std::move(outputName)) {}

std::expected<Image, ModelRunError> CoreMLFaceCropRestorer::restore(const Image& crop) const {
    const Rect e = crop.extent();
    const Image square = fitToSquare(crop, modelSize);
    const Rect s = square.extent();
    // Rendering needs a finite, non-empty area.
    if (square.isEmpty() || s.isInfinite()) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    const auto pixels = RenderContext().renderBitmap(square, s);
    if (!pixels) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    auto output =
        CoreMLImageBridge::predictImage(model(), inputName(), outputName(), *pixels, MultiArrayValueRange::unit);
    if (!output) {
        // Only runtime errors are folded into one value; the bridge's own errors pass through as
        // they are.
        if (std::holds_alternative<MLError>(output.error())) return std::unexpected(CoreMLImageBridgeError::predictionFailed);
        return std::unexpected(output.error());
    }
    return mapBack(Image::fromBitmap(*output), e);
}

}  // namespace quill
