// EditorViewModel: opening a photo file — the start of an open, its first picture
// (the fast preview or a cached result) and the background decode that completes it.
#include "Editor/EditorViewModel.h"

#include "Editor/PhotoLoadFailure.h"
#include "Editor/SidecarBakeRecipe.h"
#include "Editor/UnsavedEdits.h"
#include "Platform/ImageIO/QImageBitmap.h"

namespace quill {
namespace {

// What the fast-preview conversion hands back to the main thread.
struct ConvertedPreview {
    std::optional<Image> image;
    ImageHistogram histogram;
};

}  // namespace

std::optional<Image> EditorViewModel::workingCIImage(const Bitmap& image) {
    if (image.isNull()) return std::nullopt;
    const Image working = Image::fromBitmap(image);
    const Rect extent = working.extent();
    if (extent.x == 0 && extent.y == 0) return working;
    return working.translated(-extent.x, -extent.y);
}

bool EditorViewModel::isCurrent(const PhotoOpen& open, const CancellationToken& task) const {
    return loadSession_ == open.session && !open.cancellation.isCancelled() && !task.isCancelled();
}

// Nothing of the previous photo may reach this one: not its bakes (a save, a cache
// store or an undo would carry them over), its faces, its mask canvas (its policy
// becomes unknown, so no mask file is touched until this photo's own mask is read)
// nor its working images (a render would show it again, an export would write it).
// The pictures shown stay until this photo's first picture replaces them.
void EditorViewModel::resetPhotoStateForOpen() {
    const bool wasClean = !hasEditsSinceClean();
    documentReady_ = false;
    awaitingFullImage_ = true;
    storedSidecarUnreadable_ = false;
    clearUndoHistory();
    clearAppliedRestoreFingerprint();
    setImportedFullCI(std::nullopt);
    setImportedPreviewCI(std::nullopt);
    setFullCIImage(std::nullopt);
    setPreviewCIImage(std::nullopt);
    setTiltDragBaseCI(std::nullopt);
    forgetFacesAndBakes();
    refreshEngineLabels();
    prepareInpaintMaskCanvas(false);
    // Only what was unsaved before stays unsaved: the cleared flags are no edit.
    if (wasClean) markClean();
}

void EditorViewModel::reportUnreadableSidecar() {
    if (storedSidecarUnreadable_) setStatusMessage(StatusMessage("status.sidecarUnreadable"));
    reportKeptEdits();
}

bool EditorViewModel::refusesBakeWhileLoading() {
    if (!awaitingFullImage_) return false;
    setStatusMessage(StatusMessage("status.photoStillLoading"));
    return true;
}

QCoro::Task<> EditorViewModel::openPhoto(QString path, bool preview, CancellationToken cancellation) {
    const auto self = shared_from_this();
    fileDecodeTask_.cancel();  // the handle stays: callers may still await it
    PhotoOpen open{.url = path, .preview = preview, .session = QUuid::createUuid(), .sidecar = std::nullopt,
                   .cancellation = cancellation};
    setLoadSession(open.session);
    cancelBackgroundWork();
    resetPhotoStateForOpen();

    SidecarReadResult read = EditSidecarDocument::load(path);
    open.sidecar = std::move(read.document);
    // Edits whose save failed earlier in the session are newer than any file.
    if (auto kept = UnsavedEdits::shared().find(path)) open.sidecar = std::move(kept->document);
    storedSidecarUnreadable_ = !read.unreadable.empty();
    sidecarMaskFingerprint_ = open.sidecar ? open.sidecar->inpaintMaskFingerprint : std::nullopt;

    // The cached result is looked up beside the fast preview, both off the main thread.
    std::optional<QFuture<std::optional<AIBakeDiskCache::Payload>>> prefetch;
    if (preview && open.sidecar && open.sidecar->needsAIWork()) {
        const AIBakeDiskCache::Recipe recipe = sidecarBakeRecipe(*open.sidecar, models());
        prefetch = runInPool([lookup = services_.lookupBake, path, recipe] { return lookup(path, recipe); });
    }
    auto fetching = runInPool([reader = services_.openPreviewPayload, path] { return reader(path); });
    std::expected<ImageOpenPreviewPayload, ImageIOError> payload = co_await fetching;
    std::optional<AIBakeDiskCache::Payload> cached;
    if (prefetch) {
        QFuture<std::optional<AIBakeDiskCache::Payload>> looking = *prefetch;
        cached = co_await looking;
    }

    if (!isCurrent(open, {})) co_return;
    if (!payload || payload->image.isNull()) {
        // Nothing of the previous photo may stay: it would be taken for this one.
        closeSession();
        const char* reason = payload ? photoLoadFailureReasonKey(ImageIOError::Kind::corrupt)
                                     : photoLoadFailureReasonKey(payload.error().kind);
        setFailedPhoto(open.url, reason ? QString::fromLatin1(reason) : QString());
        setStatusMessage(StatusMessage("status.fileLoadFailed"));
        co_return;
    }
    if (payload->isFullResolution) {
        auto completing = completeOpen(payload->image, payload->info, payload->properties, open, std::move(cached),
                                       CancellationToken());
        co_await completing;
        co_return;
    }
    if (cached && open.sidecar) {
        presentCachedBakeEarly(*cached, payload->info, payload->properties, open.url, *open.sidecar);
    } else {
        presentFastPreview(open, *payload);
    }
    setFileDecodeTask(TaskHandle::start(
        [self, open, payload = std::move(*payload), cached = std::move(cached)](CancellationToken task) {
            return runFileDecode(self, open, payload, cached, task);
        }));
}

void EditorViewModel::presentFastPreview(const PhotoOpen& open, const ImageOpenPreviewPayload& payload) {
    const QImage shown = qImageSharingPixels(payload.image);
    setPreviewImage(shown);
    setOriginalImage(shown);
    setFailedPhotoURL(std::nullopt);
    setSourceFileInfo(payload.info);
    setSourceImageProperties(payload.properties);
    setSourceImageURL(open.url);
    setStatusMessage(std::nullopt);
    setCompareBeforeImage(QImage());
    setIsComparing(false);
    reportUnreadableSidecar();
    setAdjustments(EditAdjustments{});
    clearUndoHistory();
    clearAppliedRestoreFingerprint();
    markClean();
    // A sidecar without AI work can be shown on the preview; one with AI work waits
    // for the decoded photo, where its bakes are replayed.
    const bool applyNow = open.sidecar && !open.sidecar->needsAIWork();
    TaskHandle::start([weak = weak_from_this(), open, image = payload.image, applyNow](CancellationToken) {
        return runFastPreviewTask(weak, open, image, applyNow);
    });
}

QCoro::Task<> EditorViewModel::runFastPreviewTask(std::weak_ptr<EditorViewModel> weak, PhotoOpen open, Bitmap image,
                                                  bool applyNow) {
    if (weak.expired()) co_return;
    auto converting = runInPool([image] {
        return ConvertedPreview{workingCIImage(image), ImageHistogram::fromBitmap(image, kHistogramMaxDimension)};
    });
    const ConvertedPreview converted = co_await converting;
    const auto model = weak.lock();
    if (!model || !converted.image || !model->isCurrent(open, {}) || model->sourceImageURL_ != open.url) co_return;
    model->setImportedFullCI(converted.image);
    model->setImportedPreviewCI(converted.image);
    model->setFullCIImage(converted.image);
    model->setPreviewCIImage(converted.image);
    model->setHistogram(converted.histogram);
    if (applyNow) {
        model->applySidecar(*open.sidecar, true);
    } else {
        model->schedulePreviewRender(true);
    }
}

void EditorViewModel::presentCachedBakeEarly(const AIBakeDiskCache::Payload& cached, const PhotoFileInfo& info,
                                             const std::optional<ImageProperties>& properties, const QString& url,
                                             const EditSidecarDocument& sidecar) {
    const QImage shown = qImageSharingPixels(cached.image);
    setOriginalImage(shown);
    setFailedPhotoURL(std::nullopt);
    setSourceFileInfo(info);
    setSourceImageProperties(properties);
    setSourceImageURL(url);
    setStatusMessage(std::nullopt);
    setCompareBeforeImage(QImage());
    setIsComparing(false);
    reportUnreadableSidecar();
    applySidecar(sidecar, false);
    (void)applyCachedBake(cached);
    setPendingInpaintBakeFromSidecar(false);
    setPendingColorizeBakeFromSidecar(false);
    setPendingDeblurBakeFromSidecar(false);
    markClean();
    refreshHistogram(shown);
}

QCoro::Task<> EditorViewModel::runFileDecode(std::shared_ptr<EditorViewModel> model, PhotoOpen open,
                                             ImageOpenPreviewPayload payload,
                                             std::optional<AIBakeDiskCache::Payload> cached, CancellationToken task) {
    if (!model->isCurrent(open, task)) co_return;
    auto decoding = runInPool([decoder = model->services_.loadOrientedImage, url = open.url, task] {
        std::optional<Bitmap> image;
        if (task.isCancelled()) return image;
        if (auto decoded = decoder(url); decoded && !decoded->isNull()) image = std::move(*decoded);
        return image;
    });
    std::optional<Bitmap> decoded = co_await decoding;
    if (!model->isCurrent(open, task)) co_return;
    if (!decoded) {
        model->setStatusMessage(StatusMessage("status.fileLoadFailed"));
        co_return;
    }
    auto completing = model->completeOpen(std::move(*decoded), std::move(payload.info), std::move(payload.properties),
                                          open, std::move(cached), task);
    co_await completing;
}

}  // namespace quill
