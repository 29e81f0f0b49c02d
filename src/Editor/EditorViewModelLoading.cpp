// EditorViewModel: loading a decoded photo, presenting a new working image, and the
// small resets they share with opening, closing, undo and the bake operations.
#include "Editor/EditorViewModel.h"

#include "Editor/PreviewRendering.h"
#include "Editor/ShownImages.h"
#include "Editor/InpaintMaskWriter.h"
#include "Inpainting/InpaintMaskFiles.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/L10n.h"
#include "Platform/Log.h"

#include <algorithm>

namespace quill {
namespace {

// The image moved so that its extent starts at the origin.
Image atOrigin(const Image& image) {
    const Rect extent = image.extent();
    // An image already at the origin is returned as it is, without another translation step.
    if (extent.x == 0 && extent.y == 0) return image;
    // An extent starting at (-20, 10) is moved by (20, -10).
    return image.translated(-extent.x, -extent.y);
}

// The working image for previews: at most kPreviewProxyLongSide on its longer side.
// A reduced proxy is fixed as pixels once, so that previews do not resample the
// full-size image again at every render.
Image previewProxy(const Image& working, const RenderContext& context) {
    return previewProxyImage(working, context, EditorViewModel::kPreviewProxyLongSide);
}

}  // namespace

// ---- resets ----

void EditorViewModel::cancelBackgroundWork() {
    // The cancel calls go through the stored handles, so they must come before the empty handles
    // are set below.
    profileTask_.cancel();
    faceCountTask_.cancel();
    restoreTask_.cancel();
    invalidatePendingRenders();
    setProfileTask({});
    setFaceCountTask({});
    setRestoreTask({});
    setPreviewTask({});
    setDitherFidelityTask({});
    // An inpaint run that finds its session changed returns without lowering this flag, and relies
    // on it having been lowered here.
    setIsProcessing(false);
    setRestoreProgressAllowed(false);
    setRestoreProgress(std::nullopt);
}

// The gesture baseline goes too: setCrop takes a new one only when none is set, so a leftover
// would tie the next gesture to the old adjustments.
void EditorViewModel::clearUndoHistory() {
    setUndoStack({});
    setRedoStack({});
    setGestureBaseline(std::nullopt);
}

void EditorViewModel::clearAppliedRestoreFingerprint() { setLastAppliedRestoreFingerprint(std::nullopt); }

// The record of the last bake is cleared only if it names this kind, so dropping one bake does not
// erase the record of another. The other bake resets follow the same rule.
void EditorViewModel::clearInpaintBake() {
    setInpaintApplied(false);
    setInpaintLastEngine(std::nullopt);
    setPreInpaintFullCI(std::nullopt);
    setInpaintFullCI(std::nullopt);
    setPendingInpaintBakeFromSidecar(false);
    if (lastAIPixelBake_ == AIPixelBakeKind::inpaint) setLastAIPixelBake(std::nullopt);
}

void EditorViewModel::clearColorizeBake() {
    setColorizeApplied(false);
    setPendingColorizeBakeFromSidecar(false);
    setPreColorizeFullCI(std::nullopt);
    setColorizeFullCI(std::nullopt);
    if (lastAIPixelBake_ == AIPixelBakeKind::colorize) setLastAIPixelBake(std::nullopt);
}

void EditorViewModel::clearDeblurBake() {
    setToolDeblurApplied(false);
    setDeblurBakeApplied(false);
    setPendingDeblurBakeFromSidecar(false);
    setPreDeblurFullCI(std::nullopt);
    setDeblurFullCI(std::nullopt);
    if (lastAIPixelBake_ == AIPixelBakeKind::deblur) setLastAIPixelBake(std::nullopt);
}

// Resets the images and the last-bake record but not the background-removed flag, which
// clearPixelBakes lowers itself.
void EditorViewModel::clearCutoutBake() {
    setPreCutoutFullCI(std::nullopt);
    setCutoutFullCI(std::nullopt);
    if (lastAIPixelBake_ == AIPixelBakeKind::cutout) setLastAIPixelBake(std::nullopt);
}

void EditorViewModel::clearRestoreBake() {
    setAppliedRestoreConfiguration(std::nullopt);
    setRestoreBakeOnCanvas(false);
    if (lastAIPixelBake_ == AIPixelBakeKind::restore) setLastAIPixelBake(std::nullopt);
}

void EditorViewModel::clearPixelBakes() {
    setBackgroundRemoved(false);
    clearInpaintBake();
    clearColorizeBake();
    clearDeblurBake();
    clearCutoutBake();
    clearRestoreBake();
}

// Adds the face results and the face-restore and denoise flags to what clearPixelBakes resets,
// leaving no bake state of the previous photo behind.
void EditorViewModel::forgetFacesAndBakes() {
    setFaceCount(0);
    setDetectedFaces({});
    setPendingDisabledFaces(std::nullopt);
    setFaceDetectionExtent(QRectF());
    setFaceRestoreApplied(false);
    setDenoiseBakeApplied(false);
    clearPixelBakes();
}

void EditorViewModel::refreshEngineLabels() {
    setRestoreScaleChoice(1);
    setSuperResScale(1);
    setUseRealESRGAN(true);
    setEsrganBlend(0.7);
    setCommittedDenoise(DenoiseSettings{});
    syncNeuralDenoiseSelection();
    setDeblurMode(RestoreDeblurMode::off);
    setFaceMode(RestoreFaceMode::protect());
    // Unlike the fixed defaults above, the face model comes from the saved choice. Its title is
    // used as the label only if the model is available; otherwise the classic engine's name is
    // shown.
    const FaceRestoreModelID model = models().savedFaceModel();
    setSelectedFaceModel(model);
    setFaceRestoreModel(model);
    setFaceEngineLabel(models().isFaceModelAvailable(model) ? title(model) : L10n::text("engine.classic"));
    setSrEngineLabel(L10n::text("engine.lanczos"));
    setDenoiseEngineLabel(L10n::text("engine.classic"));
}

// Brings the mask state back to that of an unpainted photo. The files are deleted only if asked
// for and if a source path is set; that also decides the disk policy left behind.
void EditorViewModel::prepareInpaintMaskCanvas(bool deleteFiles) {
    // Cancelled before the canvas is dropped, as a mask load still under way is meant for the
    // state being discarded.
    inpaintMaskLoadTask_.cancel();
    inpaintOverlayRefreshTask_.cancel();
    setInpaintOverlayRefreshTask({});
    // The canvas is dropped, not wiped: an undo snapshot may still hold it.
    setInpaintMaskCanvas(nullptr);
    updateHasInpaintMask();  // nothing left to erase: the eraser gives way to the brush
    setInpaintMaskOverlay(QImage());
    setInpaintMaskOverlayRevision(inpaintMaskOverlayRevision_ + 1);
    setInpaintStrokeLastPoint(std::nullopt);
    setInpaintMaskVisible(true);
    storedMaskSetAside_ = false;
    ++inpaintMaskSaveGeneration_;  // a stroke's save still waiting for the stored mask is dropped
    if (deleteFiles && sourceImageURL_) {
        // Queued behind the writes already waiting on the companion-file writer, so
        // none of them lands after the delete; the main thread does not wait for it.
        inpaintMaskWriter().submit([photoPath = *sourceImageURL_] {
            if (auto deleted = deleteInpaintMaskFiles(photoPath); !deleted)
                qCWarning(logCategory("Inpaint")) << "The photo's mask files could not be deleted";
        });
        // The files are to match the canvas from here on, so the next stroke is saved when it
        // ends.
        setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    } else {
        // Nothing was deleted, so files may still exist that the empty canvas does not reflect.
        // Under this policy the end of a stroke writes nothing; beginInpaintStroke switches to
        // mirroring.
        setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::unknown);
    }
}

// ---- presenting ----

void EditorViewModel::presentWorkingImage(const Image& image, std::optional<std::vector<std::uint8_t>> maskBytes) {
    // Everything below assumes an extent starting at the origin, so that the pixel size and the
    // mask bytes line up with the image.
    const Image working = atOrigin(image);
    const Rect integral = working.extent().integral();
    setFullCIImage(working);
    setPreviewCIImage(previewProxy(working, pipeline_.context()));
    // The plain pixels can stand in for the preview only without geometry edits; with a crop or
    // turn they would show the wrong framing until the scheduled render arrives.
    if (!adjustments_.hasGeometryEdits() && integral.width > 1 && integral.height > 1) {
        setPreviewImage(qImageSharingPixels(pipeline_.context().renderBitmap(working, integral).value_or(Bitmap{})));
    }
    // The sizes are widened to 64 bits before they are multiplied: 50000 by 50000 is
    // 2,500,000,000, more than a 32-bit int can hold.
    const auto width = std::int64_t(integral.width), height = std::int64_t(integral.height);
    // Bytes that do not match the new size are ignored and the present canvas stays. An 800 by 600
    // image needs exactly 480,000 bytes.
    if (maskBytes && width > 0 && height > 0 && std::int64_t(maskBytes->size()) == width * height) {
        setInpaintMaskCanvas(InpaintMaskCanvas::create(int(width), int(height), std::move(*maskBytes)));
        setHasInpaintMask(inpaintMaskCanvas_->hasPaint());
        setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
        if (inpaintMaskVisible_) refreshInpaintMaskOverlay(false);
    }
    schedulePreviewRender(true);
}

// ---- loading ----

void EditorViewModel::loadImage(const LoadRequest& request) {
    cancelBackgroundWork();
    // Tasks and coroutines keep the session they started with and compare it after waiting, so a
    // new id makes the late results of the previous photo drop out.
    setLoadSession(QUuid::createUuid());
    clearUndoHistory();
    clearAppliedRestoreFingerprint();
    setOriginalImage(request.image);
    setFailedPhotoURL(std::nullopt);
    setAdjustments(EditAdjustments{});
    setStatusMessage(std::nullopt);
    setCompareBeforeImage(QImage());
    setIsComparing(false);
    setSourceFileInfo(request.fileInfo);
    setSourceImageProperties(request.properties);
    if (request.startsNewSession) {
        // The path must be cleared before prepareInpaintMaskCanvas runs below. Without a path it
        // deletes no files, so opening another photo leaves the masks of the previous one on disk.
        setSourceImageURL(std::nullopt);
        documentReady_ = false;
    }
    forgetFacesAndBakes();
    // When the session continues, the path is still set, so this queues the deletion of the
    // photo's mask files: a mask painted for the former pixels does not carry over.
    prepareInpaintMaskCanvas(true);
    refreshEngineLabels();

    std::optional<Image> working = request.workingImage;
    // A request without a working image falls back to the pixels of its display image; if those
    // are null too, the load fails below.
    if (!working) {
        const Bitmap pixels = bitmapFromQImage(request.image);
        if (!pixels.isNull()) working = Image::fromBitmap(pixels);
    }
    if (!working) {
        setStatusMessage(StatusMessage("status.fileLoadFailed"));
        // Nothing of the photo shown before may be saved, exported or baked now.
        setImportedFullCI(std::nullopt);
        setImportedPreviewCI(std::nullopt);
        setFullCIImage(std::nullopt);
        setPreviewCIImage(std::nullopt);
        return;
    }
    // The imported pair and the current pair start out the same. Bakes replace only the current
    // pair through presentWorkingImage.
    const Image full = atOrigin(*working);
    const Image proxy = previewProxy(full, pipeline_.context());
    setImportedFullCI(full);
    setImportedPreviewCI(proxy);
    setFullCIImage(full);
    setPreviewCIImage(proxy);
    awaitingFullImage_ = false;
    if (request.showImmediately) setPreviewImage(request.image);
    // The session's original is recorded only when a session starts, so later loads within it keep
    // the first image, properties and file data.
    if (request.startsNewSession) {
        setSessionOriginalImage(request.image);
        setSessionOriginalProperties(request.properties);
        setSessionOriginalFileData(request.originalFileData);
        setDidSaveInPlaceSinceOpen(false);
    }
    // Comes after the resets above, so that they do not leave the fresh photo marked as changed.
    markClean();
    if (request.showImmediately) schedulePreviewRender(true);
    refreshHistogram(request.image);

    std::weak_ptr<EditorViewModel> weak = weak_from_this();
    if (request.applyActiveProfile) {
        auto profile = activeProfile();
        if (profile) {
            setProfileTask(
                TaskHandle::start([weak, profile = *profile, session = loadSession_](CancellationToken token) {
                    return runProfileTask(weak, profile, session, token);
                }));
        }
    }
    // Started whether or not a profile applies. The task gets only a weak pointer, so it does not
    // keep the model alive by itself.
    setFaceCountTask(TaskHandle::start([weak](CancellationToken token) { return detectFaceList(weak, token); }));
}

// Once locked, the model is held until the run ends, so the editor cannot be destroyed while the
// profile is being applied.
QCoro::Task<> EditorViewModel::runProfileTask(std::weak_ptr<EditorViewModel> weak, EditProfile profile, QUuid session,
                                              CancellationToken cancellation) {
    auto model = weak.lock();
    if (!model) co_return;
    const ProfileRunOutcome outcome = co_await model->applyProfile(profile, cancellation);
    // The session is checked besides the token, because the message and the clean mark below would
    // otherwise land on a photo loaded meanwhile.
    if (cancellation.isCancelled() || model->loadSession_ != session) co_return;
    if (outcome.kind == ProfileRunOutcome::Kind::cancelled) co_return;
    // A failure keeps the status text the run showed.
    if (outcome.kind == ProfileRunOutcome::Kind::succeeded) {
        model->setStatusMessage(StatusMessage("status.profileApplied", {profile.name}));
    }
    // Successful and failed runs both get here, so what the automatic profile changed does not
    // count as an unsaved edit by the user.
    model->markClean();
}

}  // namespace quill
