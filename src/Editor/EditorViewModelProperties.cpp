// The setters of EditorViewModel: each stores its value by the observation rule
// (EditorViewModel.h) and emits the property's notify signal only on a change.
#include "Editor/EditorViewModel.h"

#include "Platform/Observable.h"

namespace quill {
namespace {

// Same value by the observation rule of the property's type.
template <typename T>
bool same(const T& a, const T& b) {
    // The catch-all for types with their own operator==. For floating-point fields this is an
    // exact comparison, so the smallest difference counts as a change, and a NaN differs even from
    // itself. The two plain overloads below are preferred over this template for optional Image
    // handles and for QImage.
    return a == b;
}
// Image handles: the same image object (or both none).
bool same(const std::optional<Image>& a, const std::optional<Image>& b) {
    // With at least one side empty, the two match only if both are empty. This line also keeps the
    // dereferences below away from an empty optional.
    if (!a || !b) return !a && !b;
    // Identity is compared, not pixels: a second image object with the same content counts as a
    // change.
    return a->isSameAs(*b);
}
// Shown images: the same cached image (a copy of a QImage shares its key; any
// change to its pixels gives it a new one). Null images have key 0.
bool same(const QImage& a, const QImage& b) {
    // Comparing keys costs the same for any picture size. Two images built separately from equal
    // pixels have different keys, so they count as a change, while two null images match.
    return a.cacheKey() == b.cacheKey();
}

}  // namespace

// Compares, stores and notifies, in that order. T comes from the field and U from the argument, so
// an rvalue is moved into the field and an lvalue is copied. The comparison takes both sides as
// const T&, which means the field's type picks the overload of same().
template <typename T, typename U>
void EditorViewModel::assign(T& field, U&& value, Signal signal) {
    if (setIfChanged(field, std::forward<U>(value), [](const T& a, const T& b) { return same(a, b); })) {
        // The field already holds the new value here, so a slot that reads the property back sees
        // it. Directly connected slots run inside this call, before the setter that called assign
        // goes on.
        Q_EMIT(this->*signal)();
    }
}

// Stores and notifies without comparing, so passing an equal value again still emits. It asks no
// operator== of T. Listeners of the properties set this way must cope with repeated signals for an
// unchanged value.
template <typename T, typename U>
void EditorViewModel::assignAlways(T& field, U&& value, Signal signal) {
    field = std::forward<U>(value);
    Q_EMIT(this->*signal)();
}

// Emits on each call, even for the model already set. setSelectedFaceModel takes the same type but
// stays silent on a repeat.
void EditorViewModel::setFaceRestoreModel(FaceRestoreModelID model) {
    assignAlways(faceRestoreModel_, model, &EditorViewModel::faceRestoreModelChanged);
}

void EditorViewModel::setFullCIImage(std::optional<Image> image) {
    // The old handle has to be copied before assign overwrites the field, since
    // workingImageDidChange needs it afterwards.
    std::optional<Image> previous = fullCIImage_;
    assign(fullCIImage_, std::move(image), &EditorViewModel::fullCIImageChanged);
    // Runs on each call, also when the same image was passed and no signal went out. It comes
    // after fullCIImageChanged, so directly connected slots see the new image before this
    // follow-up has run.
    workingImageDidChange(previous);
}

void EditorViewModel::setSelectedTool(EditorTool tool) {
    assign(selectedTool_, tool, &EditorViewModel::selectedToolChanged);
    // Outside the change check, so choosing the tool that is already selected still runs the
    // follow-up, though no signal is emitted.
    selectedToolDidChange();
}

// A copy of the QImage already held shares its key and emits nothing; a newly rendered picture
// emits even if it looks identical.
void EditorViewModel::setOriginalImage(const QImage& value) {
    assign(originalImage_, value, &EditorViewModel::originalImageChanged);
}
// resetAllEdits goes back to the imported picture only while both this image and
// importedPreviewCI_ are set. If either is empty, it stops after clearing the history and the
// restore fingerprint.
void EditorViewModel::setImportedFullCI(std::optional<Image> value) {
    assign(importedFullCI_, std::move(value), &EditorViewModel::importedFullCIChanged);
}
void EditorViewModel::setImportedPreviewCI(std::optional<Image> value) {
    assign(importedPreviewCI_, std::move(value), &EditorViewModel::importedPreviewCIChanged);
}
void EditorViewModel::setPreviewCIImage(std::optional<Image> value) {
    assign(previewCIImage_, std::move(value), &EditorViewModel::previewCIImageChanged);
}
void EditorViewModel::setPreviewImage(const QImage& value) {
    assign(previewImage_, value, &EditorViewModel::previewImageChanged);
}
void EditorViewModel::setHistogram(const ImageHistogram& value) {
    // The counter must move before, and regardless of, the comparison: even a histogram equal to
    // the held one, which emits nothing, makes running counts out of date.
    ++histogramGeneration_;  // a count still running is of an older picture
    assign(histogram_, value, &EditorViewModel::histogramChanged);
}
void EditorViewModel::setCompareBeforeImage(const QImage& value) {
    assign(compareBeforeImage_, value, &EditorViewModel::compareBeforeImageChanged);
}
void EditorViewModel::setTiltDragBaseCI(std::optional<Image> value) {
    assign(tiltDragBaseCI_, std::move(value), &EditorViewModel::tiltDragBaseCIChanged);
}
// revertToPreSave depends on this image. While it is null, that command falls back to resetting
// the adjustments instead of loading the earlier picture.
void EditorViewModel::setSessionOriginalImage(const QImage& value) {
    assign(sessionOriginalImage_, value, &EditorViewModel::sessionOriginalImageChanged);
}
// Emits without comparing, like setSourceImageProperties, so a listener can be called for
// properties that are unchanged.
void EditorViewModel::setSessionOriginalProperties(std::optional<ImageProperties> value) {
    assignAlways(sessionOriginalProperties_, std::move(value), &EditorViewModel::sessionOriginalPropertiesChanged);
}
// Compared by content: another buffer with the same bytes emits nothing. An engaged but empty
// array still differs from no value.
void EditorViewModel::setSessionOriginalFileData(std::optional<QByteArray> value) {
    assign(sessionOriginalFileData_, std::move(value), &EditorViewModel::sessionOriginalFileDataChanged);
}
// No path and an empty path are different values here: going from nullopt to an empty string
// emits, while going from a null QString to an empty one does not.
void EditorViewModel::setSourceImageURL(std::optional<QString> value) {
    assign(sourceImageURL_, std::move(value), &EditorViewModel::sourceImageURLChanged);
}
// Setting only the path drops the stored reason. If the path is unchanged but a reason was held,
// the reason goes from text to empty, so failedPhotoURLChanged is still emitted.
void EditorViewModel::setFailedPhotoURL(std::optional<QString> value) {
    setFailedPhoto(std::move(value), QString());
}
void EditorViewModel::setFailedPhoto(std::optional<QString> path, QString reason) {
    // Keeps the rule that a reason exists only together with a path. It must come before the
    // comparison below; otherwise clearing with a leftover reason text would look like a change
    // each time.
    if (!path) reason.clear();
    // Path and reason are compared as a pair, because one signal serves both. The same path with a
    // new reason therefore still notifies.
    if (failedPhotoURL_ == path && failedPhotoReason_ == reason) return;
    // Both fields are stored before the single signal, so a slot cannot read the new path with the
    // old reason.
    failedPhotoURL_ = std::move(path);
    failedPhotoReason_ = std::move(reason);
    emit failedPhotoURLChanged();
}
void EditorViewModel::setSourceFileInfo(std::optional<PhotoFileInfo> value) {
    assign(sourceFileInfo_, std::move(value), &EditorViewModel::sourceFileInfoChanged);
}
void EditorViewModel::setSourceImageProperties(std::optional<ImageProperties> value) {
    assignAlways(sourceImageProperties_, std::move(value), &EditorViewModel::sourceImagePropertiesChanged);
}
void EditorViewModel::setDidSaveInPlaceSinceOpen(bool value) {
    assign(didSaveInPlaceSinceOpen_, value, &EditorViewModel::didSaveInPlaceSinceOpenChanged);
}
// Compares the whole set of adjustments, so writing back an equal set is silent. Undo and
// rendering are not handled here: commands such as resetToneColor register the undo step before
// calling this and schedule the preview after it.
void EditorViewModel::setAdjustments(const EditAdjustments& value) {
    assign(adjustments_, value, &EditorViewModel::adjustmentsChanged);
}
void EditorViewModel::setGestureBaseline(std::optional<EditAdjustments> value) {
    assign(gestureBaseline_, std::move(value), &EditorViewModel::gestureBaselineChanged);
}
void EditorViewModel::setIsSettingFlashHotspot(bool value) {
    assign(isSettingFlashHotspot_, value, &EditorViewModel::isSettingFlashHotspotChanged);
}
void EditorViewModel::setIsComparing(bool value) {
    assign(isComparing_, value, &EditorViewModel::isComparingChanged);
}
void EditorViewModel::setIsDraggingTilt(bool value) {
    assign(isDraggingTilt_, value, &EditorViewModel::isDraggingTiltChanged);
}
void EditorViewModel::setFaceRestoreApplied(bool value) {
    assign(faceRestoreApplied_, value, &EditorViewModel::faceRestoreAppliedChanged);
}
void EditorViewModel::setDenoiseBakeApplied(bool value) {
    assign(denoiseBakeApplied_, value, &EditorViewModel::denoiseBakeAppliedChanged);
}
// This is the denoise state that hasRestoreResult and resetRestore go by. resetRestore compares it
// before and after applying a snapshot to decide whether the preview must be rendered again.
void EditorViewModel::setCommittedDenoise(const DenoiseSettings& value) {
    assign(committedDenoise_, value, &EditorViewModel::committedDenoiseChanged);
}
// Stored as given, without a range check. resetAllEdits puts it back to 1.
void EditorViewModel::setSuperResScale(int value) {
    assign(superResScale_, value, &EditorViewModel::superResScaleChanged);
}
void EditorViewModel::setDeblurBakeApplied(bool value) {
    assign(deblurBakeApplied_, value, &EditorViewModel::deblurBakeAppliedChanged);
}
void EditorViewModel::setToolDeblurApplied(bool value) {
    assign(toolDeblurApplied_, value, &EditorViewModel::toolDeblurAppliedChanged);
}
void EditorViewModel::setBackgroundRemoved(bool value) {
    assign(backgroundRemoved_, value, &EditorViewModel::backgroundRemovedChanged);
}
void EditorViewModel::setInpaintApplied(bool value) {
    assign(inpaintApplied_, value, &EditorViewModel::inpaintAppliedChanged);
}
void EditorViewModel::setColorizeApplied(bool value) {
    assign(colorizeApplied_, value, &EditorViewModel::colorizeAppliedChanged);
}
// Notifies on each call, without comparing the configurations.
void EditorViewModel::setAppliedRestoreConfiguration(std::optional<RestoreConfiguration> value) {
    assignAlways(appliedRestoreConfiguration_, std::move(value), &EditorViewModel::appliedRestoreConfigurationChanged);
}
// canApplyRestore compares this with the fingerprint of the current choices. While it is empty, a
// pending stage is enough to allow a run; once it is set, the choices must differ from it.
void EditorViewModel::setLastAppliedRestoreFingerprint(std::optional<QString> value) {
    assign(lastAppliedRestoreFingerprint_, std::move(value), &EditorViewModel::lastAppliedRestoreFingerprintChanged);
}
void EditorViewModel::setRestoreBakeOnCanvas(bool value) {
    assign(restoreBakeOnCanvas_, value, &EditorViewModel::restoreBakeOnCanvasChanged);
}
void EditorViewModel::setLastAIPixelBake(std::optional<AIPixelBakeKind> value) {
    assign(lastAIPixelBake_, std::move(value), &EditorViewModel::lastAIPixelBakeChanged);
}
void EditorViewModel::setPreInpaintFullCI(std::optional<Image> value) {
    assign(preInpaintFullCI_, std::move(value), &EditorViewModel::preInpaintFullCIChanged);
}
void EditorViewModel::setInpaintFullCI(std::optional<Image> value) {
    assign(inpaintFullCI_, std::move(value), &EditorViewModel::inpaintFullCIChanged);
}
void EditorViewModel::setPreColorizeFullCI(std::optional<Image> value) {
    assign(preColorizeFullCI_, std::move(value), &EditorViewModel::preColorizeFullCIChanged);
}
void EditorViewModel::setColorizeFullCI(std::optional<Image> value) {
    assign(colorizeFullCI_, std::move(value), &EditorViewModel::colorizeFullCIChanged);
}
void EditorViewModel::setPreDeblurFullCI(std::optional<Image> value) {
    assign(preDeblurFullCI_, std::move(value), &EditorViewModel::preDeblurFullCIChanged);
}
void EditorViewModel::setDeblurFullCI(std::optional<Image> value) {
    assign(deblurFullCI_, std::move(value), &EditorViewModel::deblurFullCIChanged);
}
void EditorViewModel::setPreCutoutFullCI(std::optional<Image> value) {
    assign(preCutoutFullCI_, std::move(value), &EditorViewModel::preCutoutFullCIChanged);
}
void EditorViewModel::setCutoutFullCI(std::optional<Image> value) {
    assign(cutoutFullCI_, std::move(value), &EditorViewModel::cutoutFullCIChanged);
}
void EditorViewModel::setInpaintLastEngine(std::optional<LaMaInpaintService::Engine> value) {
    assign(inpaintLastEngine_, std::move(value), &EditorViewModel::inpaintLastEngineChanged);
}
void EditorViewModel::setPendingInpaintBakeFromSidecar(bool value) {
    assign(pendingInpaintBakeFromSidecar_, value, &EditorViewModel::pendingInpaintBakeFromSidecarChanged);
}
void EditorViewModel::setPendingColorizeBakeFromSidecar(bool value) {
    assign(pendingColorizeBakeFromSidecar_, value, &EditorViewModel::pendingColorizeBakeFromSidecarChanged);
}
void EditorViewModel::setPendingDeblurBakeFromSidecar(bool value) {
    assign(pendingDeblurBakeFromSidecar_, value, &EditorViewModel::pendingDeblurBakeFromSidecarChanged);
}
void EditorViewModel::setFaceMode(const RestoreFaceMode& value) {
    assign(faceMode_, value, &EditorViewModel::faceModeChanged);
}
void EditorViewModel::setSelectedFaceModel(FaceRestoreModelID value) {
    assign(selectedFaceModel_, value, &EditorViewModel::selectedFaceModelChanged);
}
void EditorViewModel::setDeblurMode(RestoreDeblurMode value) {
    assign(deblurMode_, value, &EditorViewModel::deblurModeChanged);
}
// Only a value above 1 counts as a pending stage in canApplyRestore, so 1 does not enable the
// restore command by itself.
void EditorViewModel::setRestoreScaleChoice(int value) {
    assign(restoreScaleChoice_, value, &EditorViewModel::restoreScaleChoiceChanged);
}
void EditorViewModel::setUseRealESRGAN(bool value) {
    assign(useRealESRGAN_, value, &EditorViewModel::useRealESRGANChanged);
}
// Compared exactly and stored without clamping, as with the other double settings here. Dragging a
// slider can thus emit for each tiny step.
void EditorViewModel::setEsrganBlend(double value) {
    assign(esrganBlend_, value, &EditorViewModel::esrganBlendChanged);
}
void EditorViewModel::setNeuralDenoiseSelected(bool value) {
    assign(neuralDenoiseSelected_, value, &EditorViewModel::neuralDenoiseSelectedChanged);
}
void EditorViewModel::setNeuralDenoiseStrength(double value) {
    assign(neuralDenoiseStrength_, value, &EditorViewModel::neuralDenoiseStrengthChanged);
}
void EditorViewModel::setFaceEngineLabel(const QString& value) {
    assign(faceEngineLabel_, value, &EditorViewModel::faceEngineLabelChanged);
}
void EditorViewModel::setDenoiseEngineLabel(const QString& value) {
    assign(denoiseEngineLabel_, value, &EditorViewModel::denoiseEngineLabelChanged);
}
void EditorViewModel::setDeblurEngineLabel(const QString& value) {
    assign(deblurEngineLabel_, value, &EditorViewModel::deblurEngineLabelChanged);
}
void EditorViewModel::setSrEngineLabel(const QString& value) {
    assign(srEngineLabel_, value, &EditorViewModel::srEngineLabelChanged);
}
void EditorViewModel::setFaceCount(int value) {
    assign(faceCount_, value, &EditorViewModel::faceCountChanged);
}
// Vectors are compared element by element in order, so the same faces in another order count as a
// change.
void EditorViewModel::setDetectedFaces(std::vector<SelectableFace> value) {
    assign(detectedFaces_, std::move(value), &EditorViewModel::detectedFacesChanged);
}
// Qt compares QRectF values approximately, so an extent that differs only by rounding noise emits
// nothing.
void EditorViewModel::setFaceDetectionExtent(const QRectF& value) {
    assign(faceDetectionExtent_, value, &EditorViewModel::faceDetectionExtentChanged);
}
// An empty list and no list are distinct: replacing nullopt with an empty vector emits.
void EditorViewModel::setPendingDisabledFaces(std::optional<std::vector<SidecarDisabledFace>> value) {
    assign(pendingDisabledFaces_, std::move(value), &EditorViewModel::pendingDisabledFacesChanged);
}
// Ownership of the canvas is shared with the caller. The signal goes out even when the same canvas
// object is passed again, which a pointer comparison would have suppressed.
void EditorViewModel::setInpaintMaskCanvas(std::shared_ptr<InpaintMaskCanvas> value) {
    assignAlways(inpaintMaskCanvas_, std::move(value), &EditorViewModel::inpaintMaskCanvasChanged);
}
void EditorViewModel::setHasInpaintMask(bool value) {
    assign(hasInpaintMask_, value, &EditorViewModel::hasInpaintMaskChanged);
}
void EditorViewModel::setInpaintBrushMode(InpaintBrushMode value) {
    assign(inpaintBrushMode_, value, &EditorViewModel::inpaintBrushModeChanged);
}
void EditorViewModel::setInpaintBrushSize(double value) {
    assign(inpaintBrushSize_, value, &EditorViewModel::inpaintBrushSizeChanged);
}
void EditorViewModel::setInpaintEdgeSoftness(double value) {
    assign(inpaintEdgeSoftness_, value, &EditorViewModel::inpaintEdgeSoftnessChanged);
}
void EditorViewModel::setInpaintMaskVisible(bool value) {
    assign(inpaintMaskVisible_, value, &EditorViewModel::inpaintMaskVisibleChanged);
}
void EditorViewModel::setInpaintMaskOverlay(const QImage& value) {
    assign(inpaintMaskOverlay_, value, &EditorViewModel::inpaintMaskOverlayChanged);
}
void EditorViewModel::setInpaintMaskOverlayRevision(int value) {
    assign(inpaintMaskOverlayRevision_, value, &EditorViewModel::inpaintMaskOverlayRevisionChanged);
}
void EditorViewModel::setInpaintStrokeLastPoint(std::optional<Point> value) {
    assign(inpaintStrokeLastPoint_, std::move(value), &EditorViewModel::inpaintStrokeLastPointChanged);
}
void EditorViewModel::setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy value) {
    assign(inpaintMaskDiskPolicy_, value, &EditorViewModel::inpaintMaskDiskPolicyChanged);
}
void EditorViewModel::setLastInpaintOverlayRefresh(double value) {
    assign(lastInpaintOverlayRefresh_, value, &EditorViewModel::lastInpaintOverlayRefreshChanged);
}
void EditorViewModel::setCutoutPreviewBackdrop(CutoutPreviewBackdrop value) {
    assign(cutoutPreviewBackdrop_, value, &EditorViewModel::cutoutPreviewBackdropChanged);
}
// A message that compares equal to the one held emits nothing, so a repeated command does not
// necessarily give listeners a new signal.
void EditorViewModel::setStatusMessage(std::optional<StatusMessage> value) {
    assign(statusMessage_, std::move(value), &EditorViewModel::statusMessageChanged);
}
void EditorViewModel::setIsProcessing(bool value) {
    assign(isProcessing_, value, &EditorViewModel::isProcessingChanged);
}
void EditorViewModel::setIsExporting(bool value) {
    assign(isExporting_, value, &EditorViewModel::isExportingChanged);
}
void EditorViewModel::setIsDitherRendering(bool value) {
    assign(isDitherRendering_, value, &EditorViewModel::isDitherRenderingChanged);
}
// No progress and a progress of 0.0 are different values, so starting at zero after nullopt emits.
// setRestoreTimeLeft follows the same rule.
void EditorViewModel::setRestoreProgress(std::optional<double> value) {
    assign(restoreProgress_, std::move(value), &EditorViewModel::restoreProgressChanged);
}
void EditorViewModel::setRestoreProgressAllowed(bool value) {
    assign(restoreProgressAllowed_, value, &EditorViewModel::restoreProgressAllowedChanged);
}
void EditorViewModel::setRestoreProgressStageStart(double value) {
    assign(restoreProgressStageStart_, value, &EditorViewModel::restoreProgressStageStartChanged);
}
void EditorViewModel::setRestoreProgressStageWeight(double value) {
    assign(restoreProgressStageWeight_, value, &EditorViewModel::restoreProgressStageWeightChanged);
}
void EditorViewModel::setRestoreTimeLeft(std::optional<double> value) {
    assign(restoreTimeLeft_, std::move(value), &EditorViewModel::restoreTimeLeftChanged);
}
void EditorViewModel::setLoadSession(const QUuid& value) {
    assign(loadSession_, value, &EditorViewModel::loadSessionChanged);
}
void EditorViewModel::setPreviewSession(std::int64_t value) {
    assign(previewSession_, value, &EditorViewModel::previewSessionChanged);
}
// The stacks are replaced whole and announced without comparing the entries. takeNewestPixelBake
// changes undoStack_ in place instead of coming through here, so it has to emit undoStackChanged
// itself.
void EditorViewModel::setUndoStack(std::vector<EditorUndoEntry> value) {
    assignAlways(undoStack_, std::move(value), &EditorViewModel::undoStackChanged);
}
void EditorViewModel::setRedoStack(std::vector<EditorUndoEntry> value) {
    assignAlways(redoStack_, std::move(value), &EditorViewModel::redoStackChanged);
}
void EditorViewModel::setFileDecodeTask(TaskHandle value) {
    assign(fileDecodeTask_, std::move(value), &EditorViewModel::fileDecodeTaskChanged);
}
void EditorViewModel::setPreviewTask(TaskHandle value) {
    assign(previewTask_, std::move(value), &EditorViewModel::previewTaskChanged);
}
void EditorViewModel::setDitherFidelityTask(TaskHandle value) {
    assign(ditherFidelityTask_, std::move(value), &EditorViewModel::ditherFidelityTaskChanged);
}
void EditorViewModel::setProfileTask(TaskHandle value) {
    assign(profileTask_, std::move(value), &EditorViewModel::profileTaskChanged);
}
// Nothing here calls cancel on the handle being replaced. resetAllEdits cancels faceCountTask_
// first and then stores the new task; new callers that restart a count should keep that order.
void EditorViewModel::setFaceCountTask(TaskHandle value) {
    assign(faceCountTask_, std::move(value), &EditorViewModel::faceCountTaskChanged);
}
// startRestore reads this handle to refuse a second run, so the handle of a running restore must
// stay stored here until it has finished.
void EditorViewModel::setRestoreTask(TaskHandle value) {
    assign(restoreTask_, std::move(value), &EditorViewModel::restoreTaskChanged);
}
void EditorViewModel::setInpaintMaskLoadTask(TaskHandle value) {
    assign(inpaintMaskLoadTask_, std::move(value), &EditorViewModel::inpaintMaskLoadTaskChanged);
}
void EditorViewModel::setInpaintOverlayRefreshTask(TaskHandle value) {
    assign(inpaintOverlayRefreshTask_, std::move(value), &EditorViewModel::inpaintOverlayRefreshTaskChanged);
}

}  // namespace quill
