// EditorViewModel: the resets that bypass the undo history (back to the imported
// image, taking the inpainting bake out) and the reset of the adjustments.
#include "Editor/EditorViewModel.h"

#include "Editor/ShownImages.h"
#include "Inpainting/AIBakeDiskCache.h"

namespace quill {

void EditorViewModel::resetAllEdits() {
    clearUndoHistory();
    clearAppliedRestoreFingerprint();
    if (!importedFullCI_ || !importedPreviewCI_) return;
    // Copied first because the setters below notify listeners; the render further down then works
    // on this image whatever happens to the member.
    const Image importedPreview = *importedPreviewCI_;
    setFullCIImage(importedFullCI_);
    setPreviewCIImage(importedPreviewCI_);
    setFaceRestoreApplied(false);
    setDenoiseBakeApplied(false);
    setCommittedDenoise(DenoiseSettings{});
    syncNeuralDenoiseSelection();
    clearPixelBakes();
    setInpaintMaskVisible(false);
    setSuperResScale(1);
    // If rendering or the bitmap conversion fails, the old pictures stay in place until the
    // preview render scheduled below.
    if (auto rendered = pipeline_.render(importedPreview, EditAdjustments{}, 1600)) {
        if (auto bitmap = renderedBitmap(*rendered)) {
            const QImage shown = qImageSharingPixels(*bitmap);
            setOriginalImage(shown);
            setPreviewImage(shown);
        }
    }
    setStatusMessage(StatusMessage("status.reset"));
    schedulePreviewRender(true);
    faceCountTask_.cancel();
    // The task gets only a weak pointer, so a running detection does not keep the view model
    // alive.
    setFaceCountTask(TaskHandle::start(
        [weak = weak_from_this()](CancellationToken token) { return detectFaceList(weak, token); }));
}

void EditorViewModel::discardInpaintBake() {
    if (!inpaintApplied_) return;
    // With the image from before inpainting, only that bake is taken out. Without it, the fallback
    // is a full reset, which drops the other edits too.
    if (preInpaintFullCI_) {
        presentWorkingImage(*preInpaintFullCI_);
        setInpaintApplied(false);
        setInpaintLastEngine(std::nullopt);
        setPendingInpaintBakeFromSidecar(false);
        setInpaintMaskVisible(false);
        setLastAIPixelBake(remainingPixelBakeKind(AIPixelBakeKind::inpaint));
        setStatusMessage(StatusMessage("status.reset"));
    } else {
        resetAllEdits();
    }
    syncBakeCache();
}

void EditorViewModel::resetAdjustments() {
    EditAdjustments target;
    const auto profile = activeProfile();
    // An active profile with a locked crop aspect keeps that aspect; otherwise the target is the
    // plain defaults.
    if (const auto locked = profile ? profile->lockedCropAspect() : std::nullopt) target.cropAspect = *locked;
    if (adjustments_ != target) {
        registerAdjustmentUndo();
        setAdjustments(target);
        setStatusMessage(StatusMessage("status.reset"));
        schedulePreviewRender(true);
        return;
    }
    // The message is shown even when nothing had to change, but without an undo step or render.
    setStatusMessage(StatusMessage("status.reset"));
}

}  // namespace quill
