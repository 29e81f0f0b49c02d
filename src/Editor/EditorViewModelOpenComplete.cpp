// EditorViewModel: completing an open — the decoded photo loaded with its sidecar,
// edits made on the first picture carried over, and the sidecar's bakes resumed.
#include "Editor/EditorViewModel.h"

#include "Platform/ImageIO/QImageBitmap.h"

namespace quill {

QCoro::Task<> EditorViewModel::completeOpen(Bitmap image, PhotoFileInfo info, std::optional<ImageProperties> properties,
                                            PhotoOpen open, std::optional<AIBakeDiskCache::Payload> cached,
                                            CancellationToken task) {
    const auto self = shared_from_this();
    if (!isCurrent(open, task)) co_return;
    auto converting = runInPool([image] { return workingCIImage(image); });
    const std::optional<Image> working = co_await converting;
    if (!isCurrent(open, task)) co_return;
    if (!working) {
        setStatusMessage(StatusMessage("status.fileLoadFailed"));
        co_return;
    }

    // Decided before anything changes.
    const bool keepEdits = hasEditsSinceClean() && sourceImageURL_ == open.url;
    const bool showNow = !cached || !open.preview;
    const EditAdjustments previousAdjustments = adjustments_;

    LoadRequest request;
    request.image = qImageSharingPixels(image);
    request.fileInfo = std::move(info);
    request.properties = std::move(properties);
    request.startsNewSession = true;
    request.applyActiveProfile = open.preview && !open.sidecar && !keepEdits;
    request.workingImage = *working;
    request.showImmediately = showNow;
    loadImage(request);  // a new loadSession: the steps below run without suspending
    setSourceImageURL(open.url);

    if (!open.sidecar) {
        if (keepEdits) restoreUnsavedAdjustments(previousAdjustments, showNow);
        markDocumentReady();
        reportUnreadableSidecar();
        startInpaintMaskLoad();
        co_return;
    }
    applySidecar(*open.sidecar, showNow && !keepEdits);
    if (keepEdits) restoreUnsavedAdjustments(previousAdjustments, showNow);
    markDocumentReady();
    reportUnreadableSidecar();

    if (cached) {
        if (applyCachedBake(*cached)) {
            setPendingInpaintBakeFromSidecar(false);
            setPendingColorizeBakeFromSidecar(false);
            setPendingDeblurBakeFromSidecar(false);
            if (!keepEdits) markClean();
            startInpaintMaskLoad();
            co_return;
        }
        // The cached image has no pixels: the decoded photo is shown and the bakes run again.
        schedulePreviewRender(true);
        startSidecarRestoreTask();
        co_return;
    }
    if (!open.preview || keepEdits) {
        startInpaintMaskLoad();
        co_return;
    }
    startSidecarRestoreTask();
}

void EditorViewModel::restoreUnsavedAdjustments(const EditAdjustments& adjustments, bool renderImmediately) {
    const EditAdjustments loaded = adjustments_;
    setAdjustments(adjustments);
    applyProfileCropAspect();
    clearUndoHistory();
    if (adjustments != loaded) setUndoStack({EditorUndoEntry::adjustments(loaded)});
    if (renderImmediately) schedulePreviewRender(true);
}

void EditorViewModel::startSidecarRestoreTask() {
    const TaskHandle task = TaskHandle::start([weak = weak_from_this(), session = loadSession_](CancellationToken token) {
        return runSidecarRestoreTask(weak, session, token);
    });
    // A replay with nothing to wait for may already have ended.
    setRestoreTask(task.isFinished() ? TaskHandle() : task);
}

QCoro::Task<> EditorViewModel::runSidecarRestoreTask(std::weak_ptr<EditorViewModel> weak, QUuid session,
                                                     CancellationToken task) {
    const auto model = weak.lock();
    if (!model) co_return;
    auto resuming = model->resumeSidecarBakes(task);
    co_await resuming;
    if (model->loadSession_ == session && model->restoreTask_.token() == task) model->setRestoreTask({});
}

QCoro::Task<> EditorViewModel::resumeSidecarBakes(CancellationToken cancellation) {
    const auto self = shared_from_this();
    const QUuid session = loadSession_;
    auto loadingMask = loadInpaintMaskAndWait();
    co_await loadingMask;
    if (cancellation.isCancelled() || loadSession_ != session) co_return;
    // The cache holds an inpainting made with exactly this mask although the sidecar
    // does not record one: the replay brings it back.
    if (!pendingInpaintBakeFromSidecar_ && hasInpaintMask_ && sourceImageURL_) {
        const auto hit = services_.lookupBake(*sourceImageURL_, bakeRecipe(true));
        if (hit && hit->recipe.inpaintApplied) setPendingInpaintBakeFromSidecar(true);
    }
    auto replaying = replayPendingBakes(cancellation);
    co_await replaying;
}

}  // namespace quill
