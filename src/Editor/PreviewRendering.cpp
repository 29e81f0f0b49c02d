/*
 * Renders one captured request into a preview, a compare-before image and a histogram. Both public
 * renders run the same routine and differ only in whether staleness is checked once more after the
 * preview's pixels exist. Those pixels feed both the shown image and the histogram, so the edited
 * chain runs once per request. The proxy reduction stands apart from this path and makes a smaller
 * working image.
 */
#include "Editor/PreviewRendering.h"

#include "Editor/EditorRenderChain.h"
#include "Editor/ShownImages.h"
#include "Platform/Imaging/ImageHelpers.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// The compare-before side: the whole chain with the compare-before adjustments.
QImage renderCompareBefore(const PreviewRenderRequest& request, double workingSize) {
    auto image = request.pipeline->render(request.compareBeforeInput, request.compareBeforeAdjustments, workingSize);
    if (!image) return {};
    return qImageSharingPixels(renderEditorPixels(request.pipeline->context(), *image));
}

std::optional<PreviewRenderResult> render(const PreviewRenderRequest& request, double workingSize,
                                          const std::function<bool()>& isCurrent, bool checkAfterPixels) {
    const EditorRenderSettings settings{.ditherReferenceSize = workingSize,
                                        .lensBlurLongSide = kPreviewLensBlurLongSide,
                                        .sourceGeneration = request.lensBlurSourceGeneration,
                                        .lengthScale = request.lengthScale};
    auto edited = renderEditorChain(*request.pipeline, request.lensBlur.get(), request.previewInput,
                                    request.renderAdjustments, settings, isCurrent);
    if (!edited) return std::nullopt;  // stale: the preview chain never fails otherwise
    const Bitmap pixels = renderEditorPixels(request.pipeline->context(), *edited, isCurrent);
    // A request that went stale during the pixel render ends here, before the compare-before chain
    // and the histogram are paid for.
    if (checkAfterPixels && !isCurrent()) return std::nullopt;
    PreviewRenderResult result;
    result.preview = qImageSharingPixels(pixels);
    // Takes no isCurrent, so once started this second chain runs to its end even if the request
    // goes stale.
    result.compareBefore = renderCompareBefore(request, workingSize);
    if (!pixels.isNull()) result.histogram = ImageHistogram::fromBitmap(pixels, kHistogramMaxDimension);
    return result;
}

}  // namespace

Image previewProxyImage(const Image& working, const RenderContext& context, double longSide) {
    const Rect e = working.extent();
    const double longer = std::max(e.width, e.height);
    // The negated comparisons also hold for NaN, so an unusable size returns the image untouched
    // instead of reaching the division.
    if (working.isEmpty() || e.isInfinite() || !(longer > longSide) || !(longSide >= 1)) return working;
    const double f = longSide / longer;
    // With longSide 1600, 6000 x 4001 becomes 1600 x 1067 (1066.93 rounded). The floor of 1 keeps
    // a thin strip alive: 10000 x 2 would otherwise round to a height of 0.
    const int width = int(std::max(1.0, std::round(e.width * f))), height = int(std::max(1.0, std::round(e.height * f)));
    return context.materialised(resizeImageToPixelSize(working, width, height));
}

std::optional<PreviewRenderResult> renderPreviewImages(const PreviewRenderRequest& request, double workingSize,
                                                       const std::function<bool()>& isCurrent) {
    return render(request, workingSize, isCurrent, true);
}

std::optional<PreviewRenderResult> renderDitherFidelityImages(const PreviewRenderRequest& request,
                                                              double workingSize,
                                                              const std::function<bool()>& isCurrent) {
    return render(request, workingSize, isCurrent, false);
}

}  // namespace quill
