/*
 * Builds the edited picture as one image passed from stage to stage, and turns a finished image
 * into pixels as a separate step. renderEditorChain overwrites its working image at each stage but
 * keeps the untouched input, because applyEditorLensBlur takes the point mapping and the depth key
 * from that input's extent. A stop travels back as the unexpected side of the result, so no partly
 * built image is handed out. renderEditorPixels is not called by the chain: it renders whatever
 * image it is given.
 */
#include "Editor/EditorRenderChain.h"

#include "Platform/Log.h"
#include "Restoration/LensBlurRenderer.h"

#include <cmath>
#include <mutex>

namespace quill {
namespace {

// The static flag is shared by all threads and call_once lets a single caller log, so repeated
// previews do not fill the log with the same line.
void logMissingRendererOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        qCInfo(logCategory("LensBlur")) << "No lens blur renderer is available; lens blur is not rendered.";
    });
}

}  // namespace

LensBlurAdjustments lensBlurSettingsForSource(const LensBlurRendering& renderer, const EditAdjustments& adjustments,
                                              Size sourcePixelSize) {
    // Works on a copy: the caller's adjustments keep their points relative to the framed output,
    // and only the copy holds the mapped ones.
    LensBlurAdjustments settings = adjustments.lensBlur;
    const Point focus = renderer.normalizedPointExcludingFrame(adjustments, {settings.focusX, settings.focusY},
                                                               sourcePixelSize);
    settings.focusX = focus.x;
    settings.focusY = focus.y;
    // A hotspot is mapped only when both coordinates are set; half a point stays as it is.
    if (settings.flashHotspotX && settings.flashHotspotY) {
        const Point hotspot = renderer.normalizedPointExcludingFrame(
            adjustments, {*settings.flashHotspotX, *settings.flashHotspotY}, sourcePixelSize);
        settings.flashHotspotX = hotspot.x;
        settings.flashHotspotY = hotspot.y;
    }
    return settings;
}

Image applyEditorLensBlur(const LensBlurRendering* lensBlur, const Image& image, const Image& input,
                          const EditAdjustments& adjustments, const EditorRenderSettings& settings) {
    // Activity is tested before the renderer, so a missing renderer is logged only when a blur was
    // really asked for.
    if (!isLensBlurActive(adjustments.lensBlur)) return image;
    if (!lensBlur) {
        logMissingRendererOnce();
        return image;
    }
    // The extent comes from `input`, not from `image`, which geometry and crop have already
    // changed by this point.
    const Rect source = input.extent();
    const LensBlurAdjustments mapped =
        lensBlurSettingsForSource(*lensBlur, adjustments, {source.width, source.height});
    const std::uint64_t key =
        lensBlur->lensBlurDepthCacheKey(adjustments, settings.sourceGeneration, source.integral());
    return lensBlur->renderLensBlur(image, mapped, key, settings.lensBlurLongSide);
}

std::expected<Image, EditorRenderStop> renderEditorChain(const ImagePipeline& pipeline,
                                                         const LensBlurRendering* lensBlur, const Image& input,
                                                         const EditAdjustments& a,
                                                         const EditorRenderSettings& settings,
                                                         const std::function<bool()>& isCurrent) {
    Image out = ImagePipeline::applyGeometry(input, a, false);
    // Tone, colour, LUT and look, with the per-pixel colour steps baked when they pay.
    out = pipeline.applyToneThroughLook(out, a, settings.ditherReferenceSize, settings.lengthScale);
    // The cancellable form assigns its image directly and reports no error here, so a stop inside
    // it is noticed only by the check after the crop.
    if (isCurrent) {
        out = pipeline.applyDetailCancellable(out, a, isCurrent, settings.lengthScale);
    } else {
        auto detailed = pipeline.applyDetail(out, a, {}, settings.lengthScale);
        if (!detailed) return std::unexpected(EditorRenderStop{EditorRenderStop::Kind::failed, detailed.error().message});
        out = *detailed;
    }
    out = ImagePipeline::cropToIntegralExtent(out);
    // Asked before the lens blur because that step renders at once, while an overtaken request can
    // still leave without paying for it.
    if (isCurrent && !isCurrent()) return std::unexpected(EditorRenderStop{EditorRenderStop::Kind::stale, {}});
    out = applyEditorLensBlur(lensBlur, out, input, a, settings);
    return ImagePipeline::applyFinish(out, a, settings.lengthScale);
}

Bitmap renderEditorPixels(const RenderContext& context, const Image& image, const std::function<bool()>& keepGoing) {
    const Rect extent = image.extent();
    if (extent.isNull() || extent.isInfinite()) return {};
    const Rect rect = extent.integral();
    // Written as a negated "greater than" so that a NaN side is refused too; 1 × 500 gives a null
    // bitmap, 2 × 2 is rendered.
    if (!(rect.width > 1 && rect.height > 1)) return {};
    auto bitmap = context.renderBitmap(image, rect, keepGoing);
    // A failed and a stopped render both end as the same null bitmap; the caller cannot tell them
    // apart from the result.
    return bitmap ? std::move(*bitmap) : Bitmap{};
}

}  // namespace quill
