// EditorViewModel: scheduling, rendering and applying previews, the dither fidelity
// render, and the histogram of a freshly loaded image.
#include "Editor/EditorViewModel.h"

#include "Editor/ShownImages.h"
#include "Platform/Imaging/ImageHelpers.h"

#include <QCoreApplication>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quill {
namespace {

using namespace std::chrono_literals;

// A render that is not immediate sleeps this long before it is submitted. Each new schedule
// cancels the waiting one, so a quick run of edits renders just its last state.
constexpr auto kDebounce = 40ms;
// The rest after a shown dither preview before the fidelity render is submitted. An edit made in
// this time makes that pass stale, so it never reaches the serializer.
constexpr auto kDitherFidelityPause = 400ms;
constexpr double kWaveletPreviewLongSide = 2048;

// The framing of the preview, and nothing else: the geometry and the frame over
// neutral tone and colour.
EditAdjustments framingOnly(const EditAdjustments& from) {
    EditAdjustments result = from;
    result.copyToneAndColor(EditAdjustments::defaultValue());
    // Set again after the tone copy, so the photo's own frame holds whatever that copy does to the
    // frame fields.
    result.frameStyle = from.frameStyle;
    result.frameThickness = from.frameThickness;
    return result;
}

bool changesFraming(const EditAdjustments& a) {
    // Angles within 0.001 degrees of zero count as unturned: 0.0005 asks for no compare render,
    // -0.5 does.
    return std::abs(a.rotationDegrees) > 0.001 || std::abs(a.straightenDegrees) > 0.001 || a.flipHorizontal ||
           a.flipVertical || a.isCropActive() || a.frameStyle != PhotoFrameStyle::none;
}

}  // namespace

EditAdjustments EditorViewModel::compareBeforeAdjustments(const EditAdjustments& effective) const {
    // The framing alone, shown uncropped while the geometry tool edits it.
    return displayAdjustments(framingOnly(effective));
}

// Makes every earlier plan stale. The token stops tasks that still wait, and the new number drops
// results of renders already running. The dither flag is cleared here because endDitherRendering
// ignores a pass whose number is no longer the latest.
void EditorViewModel::invalidatePendingRenders() {
    previewTask_.cancel();
    ditherFidelityTask_.cancel();
    setIsDitherRendering(false);
    setPreviewSession(previewSession_ + 1);
    previewRenderSerializer_->setLatestSession(previewSession_);
}

void EditorViewModel::schedulePreviewRender(bool immediate) {
    invalidatePendingRenders();
    PreviewRenderPlan plan;
    // Read after the invalidation, which raised the number. A plan carrying the older one would be
    // refused as stale.
    plan.number = previewSession_;
    const auto delay = immediate ? 0ms : kDebounce;

    const EditAdjustments effective = effectiveRenderAdjustments(adjustments_);
    const EditAdjustments before = compareBeforeAdjustments(effective);
    // Without a framing change or a bake no separate "before" picture is kept:
    // applyCompareBeforeImage then clears it.
    plan.needsCompareBeforeRender = changesFraming(before) || hasAnyPixelBake();
    // Older renders are already invalidated at this point, so a photo without a working image gets
    // no late result from them.
    if (!previewCIImage_) return;

    Image previewInput = *previewCIImage_;
    // Baked pixels are in the working image, so "before" has to come from the imported one. It
    // falls back to the preview input when nothing was imported.
    Image compareInput = hasAnyPixelBake() ? importedPreviewCI_.value_or(previewInput) : previewInput;
    // Both inputs shrink together, so before and after are rendered from the same reduction.
    if (effective.liveDenoiseMethod == LiveDenoiseMethod::wavelet && effective.waveletDenoiseStrength >= 1) {
        previewInput = downscaled(previewInput, kWaveletPreviewLongSide);
        compareInput = downscaled(compareInput, kWaveletPreviewLongSide);
    }
    // The proxy's reduction of the working image, so the preview looks like the export.
    double lengthScale = 1;
    // Measured after the wavelet reduction above, since that changes the proxy. A 6000 pixel long
    // side with a 1500 pixel proxy gives 1500 / 6000 = 0.25. A proxy that is not smaller, or an
    // empty extent, leaves the scale at 1.
    if (fullCIImage_) {
        const Rect full = fullCIImage_->extent(), proxy = previewInput.extent();
        const double fullSide = std::max(full.width, full.height), proxySide = std::max(proxy.width, proxy.height);
        if (fullSide > 0 && proxySide > 0 && proxySide < fullSide) lengthScale = proxySide / fullSide;
    }
    plan.request = PreviewRenderRequest{.pipeline = &pipeline_,
                                        .lensBlur = services_.lensBlur,
                                        .previewInput = previewInput,
                                        .compareBeforeInput = compareInput,
                                        .renderAdjustments = displayAdjustments(effective),
                                        .compareBeforeAdjustments = before,
                                        .lensBlurSourceGeneration = lensBlurSourceGeneration_,
                                        .lengthScale = lengthScale};
    plan.isDitherLook = plan.request.renderAdjustments.look == PhotoLook::dither;

    // Held weakly, so a render waiting out its delay does not keep a closed editor alive.
    std::weak_ptr<EditorViewModel> weak = weak_from_this();
    setPreviewTask(TaskHandle::start(
        [weak, plan, delay](CancellationToken token) { return runPreviewTask(weak, plan, delay, token); }));
}

QCoro::Task<> EditorViewModel::runPreviewTask(std::weak_ptr<EditorViewModel> weak, PreviewRenderPlan plan,
                                              std::chrono::milliseconds delay, CancellationToken token) {
    // A cancel or a newer schedule during this sleep is caught by the check in
    // submitPreviewRender.
    if (delay > 0ms) co_await QCoro::sleepFor(delay);
    // The model is not held while the render runs.
    auto rendering = submitPreviewRender(weak, plan, token, false);
    if (!rendering) co_return;
    auto result = co_await std::move(*rendering);
    // The two levels of "no result" become one empty optional, which applyPreviewRenderResult
    // ignores.
    if (auto model = weak.lock()) model->applyPreviewRenderResult(token, plan, result ? *result : std::nullopt);
}

// Locks the model just long enough to check the plan and queue the render. The queued work owns a
// copy of the request. An empty return means the model is gone or the plan is stale, and the
// caller simply ends.
std::optional<QCoro::Task<std::optional<std::optional<PreviewRenderResult>>>> EditorViewModel::submitPreviewRender(
    const std::weak_ptr<EditorViewModel>& weak, const PreviewRenderPlan& plan, const CancellationToken& token,
    bool ditherFidelity) {
    auto model = weak.lock();
    if (!model || !model->previewResultIsCurrent(token, plan.number)) return std::nullopt;
    if (ditherFidelity) {
        // Raised after the check above, so a stale pass cannot turn the flag on with nobody left
        // to turn it off.
        model->setIsDitherRendering(true);
        return model->previewRenderSerializer_->runIfCurrent(
            plan.number, [request = plan.request](const PreviewRenderSerializer::KeepGoing& isCurrent) {
                return renderDitherFidelityImages(request, kDitherWorkingSize, isCurrent);
            });
    }
    return model->previewRenderSerializer_->runIfCurrent(
        plan.number, [request = plan.request](const PreviewRenderSerializer::KeepGoing& isCurrent) {
            return renderPreviewImages(request, kPreviewWorkingSize, isCurrent);
        });
}

// Both tests are needed: the number catches a newer schedule, the token a task cancelled by
// itself, as startDitherFidelityRender does with the pass it replaces.
bool EditorViewModel::previewResultIsCurrent(const CancellationToken& token, std::int64_t number) const {
    return !token.isCancelled() && number == previewSession_;
}

void EditorViewModel::applyCompareBeforeImage(const PreviewRenderPlan& plan, const QImage& image) {
    // A missing image leaves the present "before" picture in place; only the plan's flag clears
    // it.
    if (image.isNull()) return;
    setCompareBeforeImage(plan.needsCompareBeforeRender ? image : QImage());
}

void EditorViewModel::applyPreviewRenderResult(const CancellationToken& token, const PreviewRenderPlan& plan,
                                               const std::optional<PreviewRenderResult>& result, bool fidelityPass) {
    // Tested again after the render, because an edit may have come in while it ran.
    if (!result || !previewResultIsCurrent(token, plan.number)) return;
    if (!result->preview.isNull()) {
        setPreviewImage(result->preview);
        setHistogram(result->histogram);
        if (!fidelityPass && inpaintMaskCanvas_ && inpaintMaskCanvas_->hasPaint()) refreshInpaintMaskOverlay(true);
    }
    applyCompareBeforeImage(plan, result->compareBefore);
    // The fidelity pass must not get here, or each one would start the next without end.
    if (!fidelityPass && plan.isDitherLook) startDitherFidelityRender(plan);
}

// The plan keeps its number, so the next invalidation makes this pass stale along with the preview
// it refines.
void EditorViewModel::startDitherFidelityRender(const PreviewRenderPlan& plan) {
    ditherFidelityTask_.cancel();
    std::weak_ptr<EditorViewModel> weak = weak_from_this();
    setDitherFidelityTask(
        TaskHandle::start([weak, plan](CancellationToken token) { return runDitherFidelityTask(weak, plan, token); }));
}

QCoro::Task<> EditorViewModel::runDitherFidelityTask(std::weak_ptr<EditorViewModel> weak, PreviewRenderPlan plan,
                                                     CancellationToken token) {
    co_await QCoro::sleepFor(kDitherFidelityPause);
    auto rendering = submitPreviewRender(weak, plan, token, true);
    if (!rendering) co_return;
    auto result = co_await std::move(*rendering);
    if (auto model = weak.lock()) {
        model->applyPreviewRenderResult(token, plan, result ? *result : std::nullopt, /*fidelityPass=*/true);
        // Runs even when the render gave nothing, so the flag does not stay on after an empty
        // result.
        model->endDitherRendering(plan.number);
    }
}

// If pass 7 ends while the session is already 8, the flag belongs to the newer session and is left
// alone.
void EditorViewModel::endDitherRendering(std::int64_t number) {
    if (number == previewSession_) setIsDitherRendering(false);
}

// Counts have their own number, apart from the preview session. If counts 4 and 5 overlap and 4
// ends last, its number no longer matches and it is dropped.
void EditorViewModel::refreshHistogram(const QImage& image) {
    const std::uint64_t generation = ++histogramGeneration_;
    TaskHandle::start([weak = weak_from_this(), image, generation](CancellationToken) {
        return runHistogramTask(weak, image, generation);
    });
}

QCoro::Task<> EditorViewModel::runHistogramTask(std::weak_ptr<EditorViewModel> weak, QImage image,
                                                std::uint64_t generation) {
    // The bitmap conversion also happens in the pool, so the main thread does neither the copying
    // nor the counting.
    auto counting =
        runInPool([image] { return ImageHistogram::fromBitmap(bitmapFromQImage(image), kHistogramMaxDimension); });
    const ImageHistogram histogram = co_await counting;
    if (auto model = weak.lock(); model && model->histogramGeneration_ == generation) model->setHistogram(histogram);
}

}  // namespace quill
