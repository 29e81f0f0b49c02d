#pragma once
#include "Tools/MultipleExposureBlendMode.h"
#include "Tools/MultipleExposureLayer.h"
#include "Tools/MultipleExposureRenderer.h"

#include <vector>

// The renderer's inputs for the editor's layers, whose list is the stacking order
// (the first layer on top), for the preview (`preview` true: each layer's preview copy
// when it has one) and the export (false: the full images):
//   normal: every layer, bottom first, so that the first ends on top;
//   the other modes: the opaque layers in list order (their blend does not depend on
//   the order), then the layers with transparency bottom first, laid over the blend.
// A layer without an image is left out.
namespace quill {

std::vector<MultipleExposureRenderer::RenderInput> multipleExposureRenderInputs(
    const std::vector<MultipleExposureLayer>& layers, MultipleExposureBlendMode mode, bool preview);

}  // namespace quill
