// The live preview of the multiple-exposure editor: requests, the throttled loop and
// publishing (the rules are in MultipleExposureEditorState.h).
#include "Tools/MultipleExposureEditorState.h"

#include "Tools/ToolPluginPreviewZoomState.h"

#include <QPointer>

namespace quill {

// Marks the preview as out of date and makes sure one loop is there to redraw it. The new
// generation number means that a render already running will not be published, even if it
// finishes.
void MultipleExposureEditorState::requestPreview(bool immediate) {
    previewGeneration_ += 1;
    previewDirty_ = true;
    // A render started at least kPreviewThrottle ago is cancelled even for a request that is not
    // immediate; a younger one may run to its end.
    const bool stale = lastPreviewStart_ && environment_.now() - *lastPreviewStart_ >= kPreviewThrottle;
    if ((immediate || stale) && previewCancellation_) previewCancellation_->cancel();
    // The running loop sees previewDirty_ and makes another pass, so a second loop would only
    // compete with it.
    if (activeLoop_) return;
    const std::uint64_t loopID = ++loopCounter_;
    activeLoop_ = loopID;
    QPointer<MultipleExposureEditorState> weak(this);
    TaskHandle handle = TaskHandle::start([weak, immediate, loopID](CancellationToken task) -> QCoro::Task<> {
        if (!weak) co_return;
        co_await weak->previewLoop(immediate, loopID, task);
    });
    // A loop that had nothing to wait for has already ended and cleared its identity.
    if (activeLoop_ == loopID) previewLoopTask_ = handle;
}

QCoro::Task<> MultipleExposureEditorState::previewLoop(bool immediate, std::uint64_t loopID, CancellationToken task) {
    // `this` may go away while the loop waits: it is re-checked after every suspension.
    QPointer<MultipleExposureEditorState> self(this);
    bool firstPass = true;
    while (previewDirty_ && !task.isCancelled()) {
        // An immediate request skips the wait on its first pass only; further passes keep the
        // throttle.
        if (!(firstPass && immediate) && lastPreviewStart_) {
            const auto elapsed = environment_.now() - *lastPreviewStart_;
            if (elapsed < kPreviewThrottle) {
                // Rounded up, because a truncated rest would wake the loop before the interval is
                // over.
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(kPreviewThrottle - elapsed);
                auto sleeping = environment_.sleep(rest);
                co_await sleeping;
                if (!self || task.isCancelled()) break;
                // resetSession() clears the flag during the wait, and then there is nothing left
                // to draw.
                if (!previewDirty_) break;
            }
        }
        firstPass = false;

        // Cleared before the inputs are gathered, so a request arriving during the render sets it
        // again and brings another pass.
        previewDirty_ = false;
        const std::int64_t generation = previewGeneration_;
        auto inputs = makeRenderInputs(true);
        const Size canvas = canvasSize_;
        const MultipleExposureBlendMode mode = blendMode_;
        const QUuid session = sessionID_;
        if (previewCancellation_) previewCancellation_->cancel();
        const MultipleExposureRenderCancellation token;
        previewCancellation_ = token;
        lastPreviewStart_ = environment_.now();
        setRenderingPreview(true);

        auto rendering = environment_.render(std::move(inputs), mode, kPreviewMaxPixel, token, canvas);
        const std::optional<QImage> image = co_await rendering;
        if (!self) co_return;
        // The session was replaced during the render, so its image belongs to layers that are
        // gone.
        if (sessionID_ != session) break;
        if (previewGeneration_ == generation) {
            if (image) {
                previewImage_ = *image;
                Q_EMIT previewImageChanged();
            }
            setContentSizeToCanvas();
        }
    }
    if (!self) co_return;
    // Only what is still this loop's own is cleared.
    if (activeLoop_ == loopID) {
        // The identity goes first: requestPreview() returns early while activeLoop_ is set and
        // could not start a successor.
        activeLoop_.reset();
        previewLoopTask_ = TaskHandle();
        setRenderingPreview(false);
        if (previewDirty_ && !task.isCancelled()) requestPreview(false);
    }
}

// Starts a render without a pixel limit from the current layers, after cancelling the preview and
// any earlier export. The token is stored for later cancelling and also returned with the render.
MultipleExposureEditorState::ExportRender MultipleExposureEditorState::startExportRender() {
    auto inputs = makeRenderInputs(false);
    if (previewCancellation_) previewCancellation_->cancel();
    if (exportCancellation_) exportCancellation_->cancel();
    const MultipleExposureRenderCancellation token;
    exportCancellation_ = token;
    return {environment_.render(std::move(inputs), blendMode_, std::nullopt, token, canvasSize_), token};
}

}  // namespace quill
