// EditorViewModel: the commands of the tool panels, menus and shortcuts — the
// adjustment write, drags, brush and mask, live denoise, look, frame, geometry,
// crop aspect and the face model.
#include "Editor/EditorViewModel.h"

#include "Editor/LensBlurPointCarry.h"
#include "Platform/L10n.h"
#include "Render/CropRectangle.h"
#include "Render/GeometryMapping.h"
#include "Render/PhotoFrame.h"
#include "Render/RenderValues.h"
#include "Restoration/FaceRestoreModels.h"

#include <cmath>

namespace quill {

// ---- the adjustment write ----

std::optional<CropAspectRatio> EditorViewModel::profileLockedCropAspect() const {
    // An empty result, from a missing profile or one that locks no aspect, leaves the choice free
    // for commitAdjustments and selectCropAspect.
    const auto profile = activeProfile();
    return profile ? profile->lockedCropAspect() : std::nullopt;
}

// Stores a finished set of adjustments and reports whether something changed. It schedules no
// render, so callers do that themselves, as writeAdjustments and selectCropAspect do.
bool EditorViewModel::commitAdjustments(EditAdjustments updated) {
    // The locked aspect goes in before the comparison: if it is already the stored one, a change
    // to the aspect alone ends up equal and leaves no undo step.
    if (const auto locked = profileLockedCropAspect()) updated.cropAspect = *locked;
    if (updated == adjustments_) return false;
    registerAdjustmentUndo();
    setAdjustments(updated);
    return true;
}

// Runs the change on a copy, so one that alters nothing costs neither an undo step nor a render.
bool EditorViewModel::writeAdjustments(const std::function<void(EditAdjustments&)>& change) {
    EditAdjustments updated = adjustments_;
    change(updated);
    if (!commitAdjustments(std::move(updated))) return false;
    schedulePreviewRender(false);
    return true;
}

// A repeated start keeps the first baseline, so the gesture still reaches back to where it began.
void EditorViewModel::setAdjustmentGestureActive(bool active) {
    if (!active) {
        commitAdjustmentGesture();
    } else if (!gestureBaseline_) {
        setGestureBaseline(adjustments_);
    }
}

void EditorViewModel::toggleComparing() {
    isComparing_ = !isComparing_;
    Q_EMIT isComparingChanged();
}

// ---- inpainting brush and mask ----

void EditorViewModel::selectInpaintBrushMode(InpaintBrushMode mode) {
    if (mode == InpaintBrushMode::eraser && !hasInpaintMask_) mode = InpaintBrushMode::brush;
    const bool wasPainting = inpaintBrushMode_ != InpaintBrushMode::pan;
    setInpaintBrushMode(mode);
    // Refreshes while painting can be throttled, so switching to pan asks for an unthrottled one
    // to catch up with the last stroke. wasPainting has to be read before the mode is replaced.
    if (wasPainting && mode == InpaintBrushMode::pan && hasInpaintMask_ && inpaintMaskVisible_) {
        refreshInpaintMaskOverlay(false);
    }
}

void EditorViewModel::showInpaintMask(bool visible) {
    // Visibility is set first because refreshOwnInpaintMaskOverlay returns early for a hidden
    // mask. An overlay that still exists is shown again without a rebuild.
    setInpaintMaskVisible(visible);
    if (visible && inpaintMaskOverlay_.isNull() && hasInpaintMask_) {
        refreshInpaintMaskOverlay(false);
    }
}

// ---- live denoise ----

bool EditorViewModel::isNeuralDenoiseActive() const {
    return neuralDenoiseSelected_ || committedDenoise_.method == DenoiseBakeMethod::neural;
}

std::optional<double> EditorViewModel::committedWaveletDenoiseStrength() const {
    if (committedDenoise_.method != DenoiseBakeMethod::wavelet) return std::nullopt;
    return committedDenoise_.strength;
}

void EditorViewModel::selectLiveDenoiseMethod(LiveDenoiseMethod method) {
    if (committedDenoise_.method == DenoiseBakeMethod::neural) return;
    commitAdjustmentGesture();
    setNeuralDenoiseSelected(false);
    if (committedDenoise_.method) return;  // a baked wavelet denoise keeps the live method
    // An unset method counts as smoothing, so picking smoothing then stores nothing and the field
    // stays unset, a state effectiveRenderAdjustments tells apart from a chosen method.
    if (adjustments_.liveDenoiseMethod.value_or(LiveDenoiseMethod::smoothing) == method) return;
    writeAdjustments([method](EditAdjustments& a) { a.liveDenoiseMethod = method; });
}

void EditorViewModel::setLiveDenoiseAmount(double amount) {
    if (committedDenoise_.method) return;
    writeAdjustments([this, amount](EditAdjustments& a) { applyLiveDenoiseAmount(amount, a); });
}

// ---- look and frame ----

void EditorViewModel::selectLook(PhotoLook look) {
    writeAdjustments([look](EditAdjustments& a) { applyLookDefaults(look, a); });
}

void EditorViewModel::setFrameStyle(PhotoFrameStyle style) {
    const bool squareCrop = isSquare(adjustments_.cropAspect, workingImageSize());
    const EditAdjustments previous = adjustments_;
    writeAdjustments([&](EditAdjustments& a) {
        a.frameStyle = effective(style, squareCrop);
        // A visible frame needs some thickness: with 0.005 stored, switching a frame on writes
        // 0.08, while a stored 0.3 stays.
        if (a.frameStyle != PhotoFrameStyle::none && a.frameThickness < 0.01) a.frameThickness = 0.08;
        carryLensBlurPoints(previous, a);
    });
}

void EditorViewModel::setFrameThickness(double thickness) {
    const EditAdjustments previous = adjustments_;
    writeAdjustments([&](EditAdjustments& a) {
        a.frameThickness = clampedValue(thickness, 0, 1);
        carryLensBlurPoints(previous, a);
    });
}

// ---- geometry ----

void EditorViewModel::changeGeometry(const std::function<void(EditAdjustments&)>& change) {
    registerAdjustmentUndo();
    const EditAdjustments previous = adjustments_;
    EditAdjustments updated = adjustments_;
    change(updated);
    const Size source = sourcePixelSize();
    std::optional<Size> carrySize;
    // With no usable source size, workingImageSize() takes its place for the remapping; with
    // neither, the geometry changes and nothing is remapped.
    if (source.width > 1 && source.height > 1) {
        carrySize = source;
    } else {
        carrySize = workingImageSize();
    }
    if (carrySize) remapBetweenGeometries(previous, updated, carrySize->width, carrySize->height);
    // Stored as one change: a turn or flip always notifies once.
    adjustments_ = std::move(updated);
    Q_EMIT adjustmentsChanged();
    schedulePreviewRender(true);
}

void EditorViewModel::rotateRight() {
    rotateByQuarterTurn(-90);
}

void EditorViewModel::toggleFlipHorizontal() {
    changeGeometry([](EditAdjustments& a) { a.flipHorizontal = !a.flipHorizontal; });
}

void EditorViewModel::toggleFlipVertical() {
    changeGeometry([](EditAdjustments& a) { a.flipVertical = !a.flipVertical; });
}

void EditorViewModel::setStraighten(double degrees) {
    // std::clamp lets NaN through and NaN equals nothing, so without this exit it would get past
    // the equality test below and be stored.
    if (std::isnan(degrees)) return;
    // Tenths of a degree within ±10: 3.14 is scaled to 31.4, rounded to 31 and stored as 3.1,
    // while 12.7 ends at 10.
    const double value = std::clamp(std::round(degrees * 10) / 10, -10.0, 10.0);
    if (value == adjustments_.straightenDegrees) return;
    registerAdjustmentUndo();
    EditAdjustments updated = adjustments_;
    updated.straightenDegrees = value;
    setAdjustments(updated);
    // A drag updates its own preview here; the regular render follows when
    // setTiltDragActive(false) ends the drag.
    if (isDraggingTilt_) {
        updateTiltDragPreview();
    } else {
        schedulePreviewRender(false);
    }
}

void EditorViewModel::setTiltDragActive(bool active) {
    setAdjustmentGestureActive(active);
    if (active) {
        setIsDraggingTilt(true);
        invalidatePendingRenders();
        prepareTiltDragBase();
        updateTiltDragPreview();
    } else {
        setIsDraggingTilt(false);
        setTiltDragBaseCI(std::nullopt);
        schedulePreviewRender(true);
    }
}

void EditorViewModel::selectCropAspect(CropAspectRatio aspect) {
    // The refusal comes before the resets below. commitAdjustments would put the locked aspect
    // back, but the user's zoom and offsets would already be lost.
    if (const auto locked = profileLockedCropAspect(); locked && *locked != aspect) return;
    const EditAdjustments previous = adjustments_;
    EditAdjustments updated = adjustments_;
    updated.cropAspect = aspect;
    updated.cropZoom = 1;
    updated.cropOffsetX = 0;
    updated.cropOffsetY = 0;
    updated.cropFreeAspect = std::nullopt;
    updated.frameStyle = effective(updated.frameStyle, isSquare(aspect, workingImageSize()));
    carryLensBlurPoints(previous, updated);
    // With the geometry tool open and comparing off, displayAdjustments strips crop and frame, so
    // the new crop would not show in the preview. Comparing keeps them and needs a render.
    if (commitAdjustments(std::move(updated)) && isComparing_) schedulePreviewRender(true);
}

// ---- face model ----

void EditorViewModel::selectFaceModel(FaceRestoreModelID model) {
    setSelectedFaceModel(model);
    saveFaceRestoreModel(model);
    setFaceRestoreModel(model);
    // The label names the model only when it is available, but the choice is stored and saved
    // either way.
    setFaceEngineLabel(models().isFaceModelAvailable(model) ? title(model) : L10n::text("engine.classic"));
    setFaceMode(RestoreFaceMode::gfpgan(model));
    setStatusMessage(StatusMessage("status.faceModelSelected", {title(model)}));
}

}  // namespace quill
