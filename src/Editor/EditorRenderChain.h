#pragma once
#include "Editor/LensBlurRendering.h"
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Render/ImagePipeline.h"
#include "Render/WaveletDenoise.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>

// The editor's render chain: the pipeline's stages with the lens blur between the
// integral crop and the finish, the one order that previews, dither fidelity renders
// and exports share, so that an export is the preview at full size:
//
//   geometry (no frame) → tone → colour → LUT → look(ditherReferenceSize) → detail
//   → crop to the integral extent → lens blur (when active) → finish
//
// Tone through look run as ImagePipeline::applyToneThroughLook makes them (the
// colour steps baked into a lattice when they are costly enough).
//
// The preview form hands `isCurrent` to the cancellable detail stage and asks it
// again after the crop; once it answers false the chain stops with `stale`. The
// export form (no check) runs the detail stage that fails instead of skipping, and
// stops with `failed` when the wavelet denoise does.
//
// The lens blur reads the focus point and flash hotspot normalised to the framed
// output and maps them for the input's extent; its depth key is built from the
// adjustments, `sourceGeneration` and the input's integral extent. Without a
// renderer it is skipped (logged once per process).
//
// THREADS. Any thread; builds a graph and (for the lens blur) renders through the
// renderer. Nothing here touches the editor model.
//
// `lengthScale` is the input's size over the full-resolution working image (the
// preview proxy's reduction; 1 for exports): the stages' radii and grain cells are
// multiplied by it (ImagePipeline.h), so that a preview looks like the export
// reduced. The lens blur and the dither look have working sizes of their own.
namespace quill {

struct EditorRenderSettings {
    double ditherReferenceSize = 4096;  // long side of the dither look's work
    double lensBlurLongSide = std::numeric_limits<double>::infinity();
    std::uint64_t sourceGeneration = 0;  // the working image's generation
    double lengthScale = 1;              // the input's size over the working image's
};

struct EditorRenderStop {
    enum class Kind { stale, failed };
    Kind kind;
    QString message;
};

std::expected<Image, EditorRenderStop> renderEditorChain(const ImagePipeline& pipeline,
                                                         const LensBlurRendering* lensBlur, const Image& input,
                                                         const EditAdjustments& adjustments,
                                                         const EditorRenderSettings& settings,
                                                         const std::function<bool()>& isCurrent = {});

// The lens-blur step alone, on the integral crop of the chain: `input` is the
// image the chain started from (its extent gives the point mapping and the key).
Image applyEditorLensBlur(const LensBlurRendering* lensBlur, const Image& image, const Image& input,
                          const EditAdjustments& adjustments, const EditorRenderSettings& settings);

// Pixels of an image's integral extent as 8-bit sRGB through `context`; a null
// bitmap when that rectangle is 1 pixel or less on a side, the render fails or
// `keepGoing` stops it.
Bitmap renderEditorPixels(const RenderContext& context, const Image& image,
                          const std::function<bool()>& keepGoing = {});

}  // namespace quill
