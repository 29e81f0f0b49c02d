/*
 * Chooses the drawing order for a blend mode and lets the renderer build its inputs from it.
 * Compositing paints later inputs over earlier ones, hence the reversed walks over a list that
 * starts with the top layer.
 */
#include "Tools/MultipleExposureRenderOrder.h"

namespace quill {

std::vector<MultipleExposureRenderer::RenderInput> multipleExposureRenderInputs(
    const std::vector<MultipleExposureLayer>& layers, MultipleExposureBlendMode mode, bool preview) {
    if (mode == MultipleExposureBlendMode::normal)
        return MultipleExposureRenderer::renderInputsForLayers({layers.rbegin(), layers.rend()}, preview);
    std::vector<MultipleExposureLayer> opaque, transparent;
    for (const MultipleExposureLayer& layer : layers)
        if (!layer.hasTransparency) opaque.push_back(layer);
    // With A opaque and B, C transparent, listed A, B, C, this gives C, B: B is laid over C, and A
    // ends beneath both although it is listed first.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
        if (layer->hasTransparency) transparent.push_back(*layer);
    return MultipleExposureRenderer::renderInputsOpaqueThenTransparent(opaque, transparent, preview);
}

}  // namespace quill
