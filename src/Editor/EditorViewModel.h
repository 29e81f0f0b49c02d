#pragma once
#include "Editor/DenoiseSettings.h"
#include "Editor/EditorOperations.h"
#include "Editor/EditorUndoEntry.h"
#include "Editor/ExportRendering.h"
#include "Editor/InpaintMaskDiskPolicy.h"
#include "Editor/LensBlurRendering.h"
#include "Editor/PreviewRendering.h"
#include "Editor/RestorationModelCatalog.h"
#include "Editor/RestoreConfiguration.h"
#include "Editor/ProfileRunOutcome.h"
#include "Editor/RestoreRunOutcome.h"
#include "Editor/RestoreTimeLeft.h"
#include "Editor/StatusMessage.h"
#include "Inpainting/AIBakeDiskCache.h"
#include "Inpainting/InpaintMaskCanvas.h"
#include "Inpainting/InpaintMaskFiles.h"
#include "Inpainting/LaMaInpaintFailure.h"
#include "Model/CutoutPreviewBackdrop.h"
#include "Model/DeblurRegionMode.h"
#include "Model/EditAdjustments.h"
#include "Model/EditProfile.h"
#include "Model/EditSidecarDocument.h"
#include "Model/EditorTool.h"
#include "Model/FaceRestoreModelID.h"
#include "Model/RestoreFaceMode.h"
#include "Model/SelectableFace.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Tasks.h"
#include "Render/ImageHistogram.h"
#include "Render/ImageOpenPreviewPayload.h"
#include "Render/ImagePipeline.h"
#include "Render/PhotoFileInfo.h"
#include "Render/PreviewRenderSerializer.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The observable model of the photo open in one editor window: the images of every
// stage (as decoded, as imported, the working image with its pixel bakes, the
// rendered preview), the non-destructive adjustments, the flags and before/after
// images of the pixel bakes, the restore settings of the next run, the inpainting
// state, status and progress, the tasks working for it, the undo history and the
// snapshot of the last clean state. Each workspace window owns one for its
// lifetime; the batch run and the multi-export make a fresh one per photo.
//
// THREADS. A QObject of the main thread: every property is read and written, and
// every method runs, there. Work off the main thread re-enters only on the main
// thread and only while `loadSession` (or `previewSession` for renders) is still
// the token it started with.
//
// OWNERSHIP. Made by create() and held by std::shared_ptr, so that tasks can hold
// it strongly (an operation in progress) or weakly (a task that must not keep a
// closed window's editor alive). Destroying it removes its memory-pressure
// observer; it does not cancel its tasks.
//
// OBSERVATION. Every stored property has a getter, a setter and a notify signal
// named <property>Changed. A setter stores a value equal to the current one
// without notifying; equality is the type's own (doubles numerically, so a NaN is
// never equal and always notifies; records field by field), with these exceptions:
//   - images (Image handles) are equal when they are the same image object
//     (Image::isSameAs), QImages when their cacheKey() is equal; null counts as none;
//   - task handles are equal when they are the same task;
//   - appliedRestoreConfiguration, faceRestoreModel, inpaintMaskCanvas, the image
//     property dictionaries and the undo and redo stacks always notify.
// Derived values (computed on each read: hasUnsavedChanges, displayPixelSize, …)
// have no signal of their own: a view re-reads them when one of the properties
// they are computed from notifies.
//
// Images in "CI" roles are the image core's lazy Image handles; the images shown
// in the window (original, preview, compare-before, overlay) are QImages, null
// when absent.
namespace quill {

class AIBakeModels;
class RestoreRunModels;
struct RestoreRunState;
class FaceDetecting;
class LUTProviding;
struct RestoredFaceCrop;

// What an editor needs from outside the model layer. Every member may be left
// empty: the shared LUT cache, the installed restoration models, operations that do
// nothing (but the editor's own colourise and deblur bakes), no lens-blur depth cache.
struct EditorServices {
    LUTProviding* lutProvider = nullptr;
    std::shared_ptr<const RestorationModelCatalog> models;
    std::shared_ptr<EditorOperations> operations;
    // The face detector of face counting and restoring; empty: the application's
    // HybridFaceDetector. Called on pool threads.
    std::shared_ptr<const FaceDetecting> faceDetector;
    // Empties the lens-blur renderer's depth cache (under its own lock); called
    // whenever the full-resolution working image is replaced.
    std::function<void()> emptyLensBlurDepthCache;
    // The lens-blur renderer of previews and exports; empty: the application's own.
    std::shared_ptr<const LensBlurRendering> lensBlur;
    // The active batch profile, for the export's scale rule; empty asks ProfileStore::shared().
    std::function<std::optional<EditProfile>()> activeProfile;
    // Looks a photo's bake up in the AI result cache; empty: AIBakeDiskCache::lookup.
    std::function<std::optional<AIBakeDiskCache::Payload>(const QString& photoPath,
                                                          const AIBakeDiskCache::Recipe& recipe)>
        lookupBake;
    // The models of the single AI bakes (colourise, cut-out, deblur, neural denoise);
    // empty: the restoration services themselves (AIBakeModels).
    std::shared_ptr<const AIBakeModels> bakeModels;
    // The models of the restore run and of the rebuild of later bakes; empty: the
    // restoration services themselves (RestoreRunModels).
    std::shared_ptr<const RestoreRunModels> restoreModels;

    // ---- opening a photo ----
    // The first picture of a photo (openPreviewPayload) and its full upright decode
    // (loadOrientedImage); empty: the image input layer's own. Called on pool threads.
    std::function<std::expected<ImageOpenPreviewPayload, ImageIOError>(const QString& path)> openPreviewPayload;
    std::function<std::expected<Bitmap, ImageIOError>(const QString& path)> loadOrientedImage;
};

class EditorViewModel final : public QObject, public std::enable_shared_from_this<EditorViewModel> {
    Q_OBJECT
    struct Passkey {};

public:
    // The most undo entries kept.
    static constexpr int maxUndoLevels = 50;

    // An empty editor (no photo, a fresh loadSession, the default adjustments marked
    // clean) observing the memory-pressure notification. Main thread only.
    static std::shared_ptr<EditorViewModel> create(EditorServices services = {});
    EditorViewModel(Passkey, EditorServices services);
    ~EditorViewModel() override;

    // ---- services and constants ----
    const ImagePipeline& pipeline() const { return pipeline_; }
    PreviewRenderSerializer& previewRenderSerializer() const { return *previewRenderSerializer_; }
    const RestorationModelCatalog& models() const { return *services_.models; }
    // The face model of the face restoration service the next restore uses
    // (the service is the stateless detector plus this model). Always notifies.
    FaceRestoreModelID faceRestoreModel() const { return faceRestoreModel_; }
    void setFaceRestoreModel(FaceRestoreModelID model);

    // ---- images ----
    const QImage& originalImage() const { return originalImage_; }  // the photo as decoded
    void setOriginalImage(const QImage& image);
    const std::optional<Image>& importedFullCI() const { return importedFullCI_; }  // before any pixel bake
    void setImportedFullCI(std::optional<Image> image);
    const std::optional<Image>& importedPreviewCI() const { return importedPreviewCI_; }
    void setImportedPreviewCI(std::optional<Image> image);
    // The working image at full resolution, every pixel bake applied. Every
    // assignment runs workingImageDidChange with the previous image.
    const std::optional<Image>& fullCIImage() const { return fullCIImage_; }
    void setFullCIImage(std::optional<Image> image);
    const std::optional<Image>& previewCIImage() const { return previewCIImage_; }  // the working image for previews
    void setPreviewCIImage(std::optional<Image> image);
    const QImage& previewImage() const { return previewImage_; }  // the rendered preview shown
    void setPreviewImage(const QImage& image);
    const QImage& compareBeforeImage() const { return compareBeforeImage_; }
    void setCompareBeforeImage(const QImage& image);
    // The four histograms of the shown preview.
    const ImageHistogram& histogram() const { return histogram_; }
    void setHistogram(const ImageHistogram& histogram);
    const std::optional<Image>& tiltDragBaseCI() const { return tiltDragBaseCI_; }
    void setTiltDragBaseCI(std::optional<Image> image);
    // The image, properties and file bytes as opened in this session: what a revert
    // after a save in place goes back to.
    const QImage& sessionOriginalImage() const { return sessionOriginalImage_; }
    void setSessionOriginalImage(const QImage& image);
    const std::optional<ImageProperties>& sessionOriginalProperties() const { return sessionOriginalProperties_; }
    void setSessionOriginalProperties(std::optional<ImageProperties> properties);  // always notifies
    const std::optional<QByteArray>& sessionOriginalFileData() const { return sessionOriginalFileData_; }
    void setSessionOriginalFileData(std::optional<QByteArray> data);

    // ---- source photo ----
    const std::optional<QString>& sourceImageURL() const { return sourceImageURL_; }  // path of the open photo
    void setSourceImageURL(std::optional<QString> path);
    // The photo whose open failed before it showed anything: the editor was emptied
    // for it, so the views say so instead of inviting a choice. None once a photo
    // is loaded or the session is closed.
    const std::optional<QString>& failedPhotoURL() const { return failedPhotoURL_; }
    void setFailedPhotoURL(std::optional<QString> path);
    // Why that photo could not be opened: a "status.fileLoadReason.*" key from what
    // the decoder reported (photoLoadFailureReasonKey); empty when it said nothing
    // useful or no open failed. Changes announce failedPhotoURLChanged.
    const QString& failedPhotoReason() const { return failedPhotoReason_; }
    void setFailedPhoto(std::optional<QString> path, QString reason);
    const std::optional<PhotoFileInfo>& sourceFileInfo() const { return sourceFileInfo_; }
    void setSourceFileInfo(std::optional<PhotoFileInfo> info);
    const std::optional<ImageProperties>& sourceImageProperties() const { return sourceImageProperties_; }
    void setSourceImageProperties(std::optional<ImageProperties> properties);  // always notifies
    bool didSaveInPlaceSinceOpen() const { return didSaveInPlaceSinceOpen_; }
    void setDidSaveInPlaceSinceOpen(bool value);

    // ---- adjustments and tools ----
    const EditAdjustments& adjustments() const { return adjustments_; }
    void setAdjustments(const EditAdjustments& adjustments);
    // The adjustments when a drag began; while present, changes record no undo entry.
    const std::optional<EditAdjustments>& gestureBaseline() const { return gestureBaseline_; }
    void setGestureBaseline(std::optional<EditAdjustments> baseline);
    // Every assignment, also an unchanged one, runs selectedToolDidChange().
    EditorTool selectedTool() const { return selectedTool_; }
    void setSelectedTool(EditorTool tool);
    bool isSettingFlashHotspot() const { return isSettingFlashHotspot_; }
    void setIsSettingFlashHotspot(bool value);
    bool isComparing() const { return isComparing_; }
    void setIsComparing(bool value);
    bool isDraggingTilt() const { return isDraggingTilt_; }
    void setIsDraggingTilt(bool value);

    // ---- pixel-bake state ----
    bool faceRestoreApplied() const { return faceRestoreApplied_; }
    void setFaceRestoreApplied(bool value);
    bool denoiseBakeApplied() const { return denoiseBakeApplied_; }
    void setDenoiseBakeApplied(bool value);
    const DenoiseSettings& committedDenoise() const { return committedDenoise_; }
    void setCommittedDenoise(const DenoiseSettings& value);
    int superResScale() const { return superResScale_; }  // 1 = no super resolution applied
    void setSuperResScale(int value);
    bool deblurBakeApplied() const { return deblurBakeApplied_; }
    void setDeblurBakeApplied(bool value);
    bool toolDeblurApplied() const { return toolDeblurApplied_; }  // the deblur came from the stand-alone bake
    void setToolDeblurApplied(bool value);
    bool backgroundRemoved() const { return backgroundRemoved_; }
    void setBackgroundRemoved(bool value);
    bool inpaintApplied() const { return inpaintApplied_; }
    void setInpaintApplied(bool value);
    bool colorizeApplied() const { return colorizeApplied_; }
    void setColorizeApplied(bool value);
    const std::optional<RestoreConfiguration>& appliedRestoreConfiguration() const {
        return appliedRestoreConfiguration_;
    }
    void setAppliedRestoreConfiguration(std::optional<RestoreConfiguration> value);  // always notifies
    const std::optional<QString>& lastAppliedRestoreFingerprint() const { return lastAppliedRestoreFingerprint_; }
    void setLastAppliedRestoreFingerprint(std::optional<QString> value);
    bool restoreBakeOnCanvas() const { return restoreBakeOnCanvas_; }
    void setRestoreBakeOnCanvas(bool value);
    std::optional<AIPixelBakeKind> lastAIPixelBake() const { return lastAIPixelBake_; }
    void setLastAIPixelBake(std::optional<AIPixelBakeKind> value);
    const std::optional<Image>& preInpaintFullCI() const { return preInpaintFullCI_; }
    void setPreInpaintFullCI(std::optional<Image> image);
    const std::optional<Image>& inpaintFullCI() const { return inpaintFullCI_; }
    void setInpaintFullCI(std::optional<Image> image);
    const std::optional<Image>& preColorizeFullCI() const { return preColorizeFullCI_; }
    void setPreColorizeFullCI(std::optional<Image> image);
    const std::optional<Image>& colorizeFullCI() const { return colorizeFullCI_; }
    void setColorizeFullCI(std::optional<Image> image);
    const std::optional<Image>& preDeblurFullCI() const { return preDeblurFullCI_; }
    void setPreDeblurFullCI(std::optional<Image> image);
    const std::optional<Image>& deblurFullCI() const { return deblurFullCI_; }
    void setDeblurFullCI(std::optional<Image> image);
    const std::optional<Image>& preCutoutFullCI() const { return preCutoutFullCI_; }
    void setPreCutoutFullCI(std::optional<Image> image);
    const std::optional<Image>& cutoutFullCI() const { return cutoutFullCI_; }
    void setCutoutFullCI(std::optional<Image> image);
    std::optional<LaMaInpaintService::Engine> inpaintLastEngine() const { return inpaintLastEngine_; }
    void setInpaintLastEngine(std::optional<LaMaInpaintService::Engine> value);
    // The sidecar records these bakes; they are replayed once the photo is loaded.
    bool pendingInpaintBakeFromSidecar() const { return pendingInpaintBakeFromSidecar_; }
    void setPendingInpaintBakeFromSidecar(bool value);
    bool pendingColorizeBakeFromSidecar() const { return pendingColorizeBakeFromSidecar_; }
    void setPendingColorizeBakeFromSidecar(bool value);
    bool pendingDeblurBakeFromSidecar() const { return pendingDeblurBakeFromSidecar_; }
    void setPendingDeblurBakeFromSidecar(bool value);

    // ---- restore settings of the next run ----
    const RestoreFaceMode& faceMode() const { return faceMode_; }
    void setFaceMode(const RestoreFaceMode& mode);
    FaceRestoreModelID selectedFaceModel() const { return selectedFaceModel_; }
    void setSelectedFaceModel(FaceRestoreModelID model);
    RestoreDeblurMode deblurMode() const { return deblurMode_; }
    void setDeblurMode(RestoreDeblurMode mode);
    int restoreScaleChoice() const { return restoreScaleChoice_; }  // 1 = no upscale
    void setRestoreScaleChoice(int value);
    bool useRealESRGAN() const { return useRealESRGAN_; }
    void setUseRealESRGAN(bool value);
    double esrganBlend() const { return esrganBlend_; }
    void setEsrganBlend(double value);
    bool neuralDenoiseSelected() const { return neuralDenoiseSelected_; }
    void setNeuralDenoiseSelected(bool value);
    double neuralDenoiseStrength() const { return neuralDenoiseStrength_; }
    void setNeuralDenoiseStrength(double value);
    // Localised names of the engines of the restore stages.
    const QString& faceEngineLabel() const { return faceEngineLabel_; }
    void setFaceEngineLabel(const QString& value);
    const QString& denoiseEngineLabel() const { return denoiseEngineLabel_; }
    void setDenoiseEngineLabel(const QString& value);
    const QString& deblurEngineLabel() const { return deblurEngineLabel_; }
    void setDeblurEngineLabel(const QString& value);
    const QString& srEngineLabel() const { return srEngineLabel_; }
    void setSrEngineLabel(const QString& value);
    // Raised by one on every change of the installed models (faceModelCatalogDidChange).
    int faceModelCatalogGeneration() const { return faceModelCatalogGeneration_; }

    // ---- faces ----
    int faceCount() const { return faceCount_; }
    void setFaceCount(int value);
    const std::vector<SelectableFace>& detectedFaces() const { return detectedFaces_; }
    void setDetectedFaces(std::vector<SelectableFace> faces);
    // Extent of the image the faces were found on (origin lower left); empty before a detection.
    const QRectF& faceDetectionExtent() const { return faceDetectionExtent_; }
    void setFaceDetectionExtent(const QRectF& extent);
    // Disabled faces read from the sidecar, applied when faces are next found.
    const std::optional<std::vector<SidecarDisabledFace>>& pendingDisabledFaces() const {
        return pendingDisabledFaces_;
    }
    void setPendingDisabledFaces(std::optional<std::vector<SidecarDisabledFace>> faces);

    // ---- inpainting ----
    const std::shared_ptr<InpaintMaskCanvas>& inpaintMaskCanvas() const { return inpaintMaskCanvas_; }
    void setInpaintMaskCanvas(std::shared_ptr<InpaintMaskCanvas> canvas);  // always notifies
    bool hasInpaintMask() const { return hasInpaintMask_; }
    void setHasInpaintMask(bool value);
    InpaintBrushMode inpaintBrushMode() const { return inpaintBrushMode_; }
    void setInpaintBrushMode(InpaintBrushMode mode);
    double inpaintBrushSize() const { return inpaintBrushSize_; }
    void setInpaintBrushSize(double value);
    double inpaintEdgeSoftness() const { return inpaintEdgeSoftness_; }
    void setInpaintEdgeSoftness(double value);
    bool inpaintMaskVisible() const { return inpaintMaskVisible_; }
    void setInpaintMaskVisible(bool value);
    const QImage& inpaintMaskOverlay() const { return inpaintMaskOverlay_; }
    void setInpaintMaskOverlay(const QImage& image);
    int inpaintMaskOverlayRevision() const { return inpaintMaskOverlayRevision_; }
    void setInpaintMaskOverlayRevision(int value);
    const std::optional<Point>& inpaintStrokeLastPoint() const { return inpaintStrokeLastPoint_; }
    void setInpaintStrokeLastPoint(std::optional<Point> point);
    InpaintMaskDiskPolicy inpaintMaskDiskPolicy() const { return inpaintMaskDiskPolicy_; }
    void setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy policy);
    double lastInpaintOverlayRefresh() const { return lastInpaintOverlayRefresh_; }  // seconds, for throttling
    void setLastInpaintOverlayRefresh(double seconds);
    CutoutPreviewBackdrop cutoutPreviewBackdrop() const { return cutoutPreviewBackdrop_; }
    void setCutoutPreviewBackdrop(CutoutPreviewBackdrop backdrop);

    // ---- status and progress ----
    const std::optional<StatusMessage>& statusMessage() const { return statusMessage_; }
    void setStatusMessage(std::optional<StatusMessage> message);
    bool isProcessing() const { return isProcessing_; }
    void setIsProcessing(bool value);
    bool isExporting() const { return isExporting_; }
    void setIsExporting(bool value);
    bool isDitherRendering() const { return isDitherRendering_; }
    void setIsDitherRendering(bool value);
    const std::optional<double>& restoreProgress() const { return restoreProgress_; }  // 0…1; none hides it
    void setRestoreProgress(std::optional<double> value);
    bool restoreProgressAllowed() const { return restoreProgressAllowed_; }
    void setRestoreProgressAllowed(bool value);
    double restoreProgressStageStart() const { return restoreProgressStageStart_; }
    void setRestoreProgressStageStart(double value);
    double restoreProgressStageWeight() const { return restoreProgressStageWeight_; }
    void setRestoreProgressStageWeight(double value);
    // Seconds left of the current stage, when it estimates them (see "restore progress").
    const std::optional<double>& restoreTimeLeft() const { return restoreTimeLeft_; }
    void setRestoreTimeLeft(std::optional<double> value);

    // ---- session tokens and counters ----
    const QUuid& loadSession() const { return loadSession_; }
    void setLoadSession(const QUuid& session);
    std::int64_t previewSession() const { return previewSession_; }
    void setPreviewSession(std::int64_t value);
    // Raised by one whenever fullCIImage becomes another image object.
    std::uint64_t lensBlurSourceGeneration() const { return lensBlurSourceGeneration_; }

    // ---- undo history and clean snapshot ----
    const std::vector<EditorUndoEntry>& undoStack() const { return undoStack_; }  // oldest first
    void setUndoStack(std::vector<EditorUndoEntry> entries);                      // always notifies
    const std::vector<EditorUndoEntry>& redoStack() const { return redoStack_; }  // last is redone first
    void setRedoStack(std::vector<EditorUndoEntry> entries);                      // always notifies
    // The last clean point's adjustments and denoise settings; written only by markClean().
    const EditAdjustments& cleanAdjustments() const { return cleanAdjustments_; }
    const DenoiseSettings& cleanDenoise() const { return cleanDenoise_; }

    // ---- tasks (a default handle is none) ----
    const TaskHandle& fileDecodeTask() const { return fileDecodeTask_; }
    void setFileDecodeTask(TaskHandle task);
    const TaskHandle& previewTask() const { return previewTask_; }
    void setPreviewTask(TaskHandle task);
    const TaskHandle& ditherFidelityTask() const { return ditherFidelityTask_; }
    void setDitherFidelityTask(TaskHandle task);
    const TaskHandle& profileTask() const { return profileTask_; }
    void setProfileTask(TaskHandle task);
    const TaskHandle& faceCountTask() const { return faceCountTask_; }
    void setFaceCountTask(TaskHandle task);
    const TaskHandle& restoreTask() const { return restoreTask_; }
    void setRestoreTask(TaskHandle task);
    const TaskHandle& inpaintMaskLoadTask() const { return inpaintMaskLoadTask_; }
    void setInpaintMaskLoadTask(TaskHandle task);
    const TaskHandle& inpaintOverlayRefreshTask() const { return inpaintOverlayRefreshTask_; }
    void setInpaintOverlayRefreshTask(TaskHandle task);

    // ==== state queries and small operations ====

    // Empties the redo stack and keeps only the adjustments entries of the undo
    // stack, in order; both stacks notify even when nothing changed. The working
    // image, the bake flags and the before/after images stay. Called under memory
    // pressure (this model's own observer and the workspace's handling).
    void discardPixelUndoHistory();

    // Records the current adjustments as an undo entry, unless a drag holds a
    // baseline (the drag records one entry when it ends).
    void registerAdjustmentUndo();
    // Appends an entry, keeps the newest maxUndoLevels, empties the redo stack
    // (always notifying); a pixel bake also becomes lastAIPixelBake.
    void pushAdjustmentUndo(const EditAdjustments& adjustments);
    void pushPixelBakeUndo(AIPixelBakeKind kind, EditorPixelSnapshot before, EditorPixelSnapshot after);
    // A copy of the current bake flags.
    RestoreBakeFlagSnapshot captureBakeFlags() const;
    // Ends a drag: clears gestureBaseline and, when the adjustments now differ from
    // it, records the baseline as one undo entry.
    void commitAdjustmentGesture();

    // Copies the nine current values into the clean snapshot (cleanSnapshotChanged
    // when any of them changed).
    void markClean();

    // The pending restore settings; the disabled faces are pendingDisabledFaces when
    // present, else disabledFaceRecords().
    RestoreConfiguration currentRestoreConfiguration() const;
    // The switched-off detected faces normalised to faceDetectionExtent; empty while
    // that extent is 1 pixel wide or less (no detection yet).
    std::vector<SidecarDisabledFace> disabledFaceRecords() const;
    // A neural denoise at the panel's strength (at least 1) is not yet baked.
    bool neuralDenoiseNeedsApply() const;
    // Writes `amount` into the field of `value` that the live denoise method of the
    // current adjustments uses and returns the number stored: wavelet strength
    // rounded (halves away from zero) to 0…35, else the smoothing amount clamped to
    // 0…1 (and a missing method becomes smoothing). A NaN amount counts as 0.
    double applyLiveDenoiseAmount(double amount, EditAdjustments& value) const;
    // Neural denoise controls back to the applied state: not selected, strength of a
    // committed neural denoise, else 10.
    void syncNeuralDenoiseSelection();
    bool hasDenoiseResult() const;      // a denoise bake applied, or one in the undo history
    bool hasRestoreBakeResult() const;  // faces restored, upscaled, or a restore deblur applied
    bool undoHasRestoreBake() const;    // the undo history holds a restore bake

    // ---- derived sizes and render adjustments ----

    // `value` with the live denoise that is not rendered over the pixel bakes
    // removed: no denoise at all over a denoise bake; no smoothing over restored
    // faces when no live method is chosen.
    EditAdjustments effectiveRenderAdjustments(const EditAdjustments& value) const;
    // `value` as given, or the effective adjustments of the model; while the geometry
    // tool is shown and not comparing, without crop and frame (the whole photo).
    EditAdjustments displayAdjustments(const std::optional<EditAdjustments>& value = std::nullopt) const;
    // Whole-pixel size of the working image (full, else preview); none without one,
    // when a side is below 2, or for an unbounded image.
    std::optional<QSize> workingImagePixelSize() const;
    // The photo's pixel size: the file's, unless the working image is larger by
    // more than a pixel (an upscale); without file information the working size,
    // else the original image's; zero when unknown.
    Size sourcePixelSize() const;
    // Size of the rendered output of the display adjustments (frame included), else
    // the preview image's size, else zero.
    Size outputPixelSize() const;
    // The size of what the window shows: the output size, or the preview image's
    // size when its aspect differs from the output's by more than 0.02 (outside the
    // geometry tool).
    Size displayPixelSize() const;
    // Dots per inch of the file: the mean of both directions when both exceed 1,
    // else the one that does, else 72.
    double sourceDPI() const;

    // ---- derived editor state ----

    // An open photo differs from its clean snapshot (the nine clean values), or its
    // edits are kept in memory because their save failed (UnsavedEdits).
    bool hasUnsavedChanges() const;
    // Only the first: the state changed since the last clean point.
    bool hasEditsSinceClean() const;
    // A machine-learning result is baked into the working image.
    bool hasAnyPixelBake() const;
    // Integral extent of the working image (full, else preview).
    std::optional<Rect> shownImageExtent() const;
    // Detected faces mapped into the rendered output; faces outside it are left out.
    std::vector<SelectableFace> facesInOutputSpace() const;
    // The same, scaled to the pixels of the displayed preview.
    std::vector<SelectableFace> facesForOverlay() const;
    int enabledFaceCount() const;
    // After models were installed or removed: raises faceModelCatalogGeneration,
    // replaces a face model that is gone by the saved or preferred available one,
    // and switches off a deblur mode whose model is gone.
    void faceModelCatalogDidChange();

    // ---- operations of the editor (through EditorServices::operations) ----
    // The colourise and deblur bakes and the inpainting run the editor's own bakes
    // when no operations are given; given operations take them over. The editor's
    // inpainting (inpaintWithModel) manages isProcessing unless another operation
    // already holds it (a restore rebuilding its later bakes); `replay` only tells
    // given operations why it runs; `cancellation`, the caller's token, stops the
    // editor's own run (its result is then dropped).
    // Refused with "status.photoStillLoading" while isAwaitingFullImage().
    // The restore run (see "the restore run" below); given operations take it over.
    // `cancellation` is the token of the task running it.
    QCoro::Task<RestoreRunOutcome> runRestore(RestoreRunRequest request, CancellationToken cancellation = {});
    QCoro::Task<> runInpaint(bool replay, CancellationToken cancellation = {});
    QCoro::Task<> runColorizeBake(bool marksProcessing, CancellationToken cancellation = {});
    QCoro::Task<> applyDeblurBake(bool marksProcessing, CancellationToken cancellation = {});
    // ==== the profile run on the open photo (EditorViewModelProfileRun.cpp) ====
    //
    // applyProfile runs a batch profile on the open photo in a fixed order, whatever
    // the order of its steps; given operations take it over (and count as a success):
    //   1. no photo: success, nothing done; a photo still loading: failure
    //      ("status.photoStillLoading");
    //   2. one adjustments undo entry; loadSession is captured;
    //   3. LUT check: a first LUT step whose cube lutProvider cannot prepare shows
    //      "profileStep.lutMissing" with the step's name and fails (lutMissing);
    //      pixels and adjustments stay as they were;
    //   4. back to the imported pixels (when both imported images exist): every bake
    //      and its flags cleared, committed denoise (none, 10), superResScale 1; no
    //      undo entry;
    //   5. applyProfileEditSteps on importedPreviewCI (else previewCIImage), then the
    //      profile's locked crop aspect; an immediate preview render;
    //   6. with a face-restore step: its face model and scale, then runRestore
    //      (neural denoise when the profile has a denoise step, strength 10, saved
    //      settings); without one, a denoise step runs runProfileDenoiseBake and its
    //      result is presented and recorded as one `restore` entry (scale 1, deblur
    //      off, a face model's mode as protect);
    //   7. a colourise step: "colorize.unavailable" (colorizeUnavailable) without a
    //      model; else runColorizeBake(false), and "colorize.colorizeFailed"
    //      (colorizeFailed) when it did not apply.
    // A denoise or restore that was refused or failed ends the run as stepFailed with
    // the status text the step showed; what ran before stays. Before and after every
    // awaited step a changed loadSession or a cancelled `cancellation` ends the run as
    // cancelled, with no further change and no status of its own.
    QCoro::Task<ProfileRunOutcome> applyProfile(EditProfile profile, CancellationToken cancellation = {});
    // The workspace's command: with an active profile, runs it in profileAdjustmentsTask
    // (a new call cancels the previous run and waits for its end before starting) and
    // shows "status.profileApplied" with its name, or the failure's status, while the
    // photo that it ran on is still open; with none, one undo entry, the default
    // adjustments, the imported pixels when any bake is applied (else an immediate
    // render) and "status.noProfileManual". Nothing without a photo.
    void applyProfileAdjustments();
    const TaskHandle& profileAdjustmentsTask() const { return profileAdjustmentsTask_; }
    // ==== end of the profile run ====

    // ==== single AI bakes (EditorViewModelBakes.cpp) ====
    //
    // Each bake runs one model over the whole working image (fullCIImage, else
    // importedFullCI) and bakes its result into the pixels, in one shape:
    //   1. refuse: while another operation holds isProcessing a bake that would raise
    //      it does nothing at all; a missing model shows the bake's unavailable key;
    //      a missing source shows its no-source key (or nothing);
    //   2. remember loadSession and the bake flags; raise isProcessing when the bake
    //      marks processing; show the progress key;
    //   3. on the pool: fix the source as pixels (the before image), run the model,
    //      fix its result as pixels (nothing on the main thread renders);
    //   4. back on the main thread: a changed loadSession drops the result and
    //      touches nothing (not even isProcessing, which now belongs to the new
    //      photo's work); a cancelled token clears the status; a failure shows the
    //      failure key; in these cases images, flags and history stay as they were;
    //   5. success: the result becomes the working image, the bake's flags and kept
    //      before/after images are set, one pixel-bake undo entry records both sides
    //      (the denoise records none), the success key is shown, a colourisation is
    //      stored in the AI result cache; isProcessing is lowered where raised.
    //
    //   bake           unavailable key              no source                         progress
    //   colourise      "colorize.unavailable"       "colorize.loadFailed"             "status.colorizing"
    //   cut-out        (no check)                   "status.backgroundRemovalFailed"  "status.removingBackground"
    //   deblur         "restore.deblurUnavailable"  nothing                           "status.deblurProcessing"
    //   denoise        "restore.denoiseUnavailable" nothing (checked first)           "status.denoiseProcessing"
    //
    //   bake           success                      failure                           undo     processing
    //   colourise      "colorize.applied"           "colorize.colorizeFailed"         colorize marksProcessing
    //   cut-out        "status.backgroundRemoved"   "status.backgroundRemovalFailed"  cutout   always
    //   deblur         "deblur.applied"             "deblur.failed"                   deblur   marksProcessing
    //   denoise        (progress stays)             "status.surfaceCleanFailed"       none     never
    //
    // `cancellation` is the token of the task running the bake.

    // Colourises the photo (CoreMLColorizeResolver). A source of 1 pixel or less on a
    // side, or one that cannot be rendered, shows "colorize.loadFailed".
    QCoro::Task<> colorizeWithModel(bool marksProcessing, CancellationToken cancellation = {});
    // Cuts the subject out onto transparency. A painted mask canvas whose size equals
    // the result's rounded size is rebuilt from its bytes on the new image; otherwise
    // the canvas is left alone. Never cached.
    QCoro::Task<> removeBackground(CancellationToken cancellation = {});
    // The deblur tool's bake: the deblur pass with the saved model and region;
    // toolDeblurApplied and deblurBakeApplied, deblurEngineLabel "engine.coreML".
    QCoro::Task<> deblurWithModel(bool marksProcessing, CancellationToken cancellation = {});
    // The profile run's neural denoise at strength 10: on success fullCIImage and
    // previewCIImage become the result, denoiseBakeApplied, committedDenoise
    // (neural, 10) and the "Neural" engine label; presenting the image and the undo
    // entry are the caller's. A result the model did not make shows
    // "status.surfaceCleanFailed" and changes nothing.
    QCoro::Task<> runProfileDenoiseBake(CancellationToken cancellation = {});

    // Why the deblur pass has no image.
    enum class RestoreRebuildError { bakeFailed };
    // The deblur pass, on the pool: the saved deblur model (none installed:
    // bakeFailed) over `image`; a model that did not run is bakeFailed. When the
    // saved region is not `full`, the subject mask of `image` limits the deblur to
    // the subject or the background (a failing segmentation blends without a mask;
    // `full` never segments). The result is at the origin, fixed as pixels.
    // Cancellation throws CancellationError. Used by the deblur bake and by the
    // rebuild of later bakes after a restore.
    QCoro::Task<std::expected<Image, RestoreRebuildError>> deblurImage(Image image,
                                                                       CancellationToken cancellation = {});

    // ==== quick edit commands (EditorViewModelQuickEdits.cpp) ====
    //
    // Short synchronous changes of the adjustments; none touches pixels or starts a task.
    //
    //   command               guard          undo entry              render       status
    //   autoEnhance (user)    an image       yes                     immediate    "status.autoEnhanced"
    //   applyProfileEditSteps none           no                      no           "status.autoEnhanced" (its step)
    //   resetToneColor        a change       yes                     immediate    none
    //   copyToneColor         originalImage  no                      no           "status.toneColorCopied"
    //   pasteToneColor        originalImage  yes (none when empty)   immediate    "status.toneColorApplied", or
    //                                                                             "status.toneColorClipboardEmpty"
    //   revertToPreSave       none           by the load             by the load  "status.revertedToPreSave"
    //                                                                             (none without a session original)
    //   rotateLeft            none           yes                     immediate    none

    // Writes analyzeAutoEnhance of `analysisImage` (else previewCIImage, else
    // fullCIImage; nothing without one), reduced to at most 1600 px on its longer
    // side, with faceCount, unclamped, one observed change per field in the order
    // exposure, warmth, tint, shadows, blacks, whites, gamma, vibrance, clarity,
    // sharpen. Interactive: one undo entry first, then an immediate render and
    // "status.autoEnhanced".
    void autoEnhance(std::optional<Image> analysisImage, bool interactive);
    // The adjustments a profile sets, on the default adjustments (everything no step
    // sets returns to its default; no undo entry, no render), steps in stored order,
    // a later step of a kind overriding an earlier one:
    //   crop: cropAspect (the lock is not used here); rotate90: rotationDegrees set to
    //   +90 for ccw90 (a left turn, as rotateLeft), −90 for cw90, 180 for deg180;
    //   flips: true; look: look, intensity (1 for dither), dot size within 1…6; lut:
    //   lutID; film grain: preset, strength within 0…1 (NaN as 0); vignette: amount
    //   as given. Then, with `analysisImage`: an automatic white balance step writes
    //   warmth and tint (estimateWhiteBalance), an auto-enhance step runs
    //   autoEnhance(analysisImage, false) and shows "status.autoEnhanced".
    void applyProfileEditSteps(const EditProfile& profile, std::optional<Image> analysisImage);
    // Tone and colour back to their defaults; geometry and the live denoise stay. No
    // entry and no render when nothing changes.
    void resetToneColor();
    // The process-wide tone-and-colour clipboard (all windows, never persisted)
    // takes the tone and colour of this photo, with the default geometry.
    void copyToneColor();
    // The clipboard's tone and colour over this photo's, its geometry kept (the
    // profile's locked crop aspect reapplied). One undo entry even when nothing changes.
    void pasteToneColor();
    // Back to the photo as it was opened in this session (sessionOriginalImage, its
    // properties and file bytes): loaded again at the same path, every edit, bake,
    // the mask and the history dropped, the originals recorded again (not saved in
    // place since). Without a session original: resetAdjustments() only.
    void revertToPreSave();
    // A quarter turn to the left: rotateByQuarterTurn(+90).
    void rotateLeft();
    // rotationDegrees + `degrees` (±90), kept within ±360° with the dividend's sign
    // (from the left turn 270 → 0 and −90 → 0), as one undo entry, the crop carried
    // into the turned geometry (remapBetweenGeometries); immediate render, no status.
    void rotateByQuarterTurn(double degrees);
    // The clipboard of copyToneColor (main thread); clearing it is for tests.
    static const std::optional<EditAdjustments>& toneColorClipboard();
    static void clearToneColorClipboard();

    // ---- faces (EditorViewModelFaces.cpp) ----

    // Detects the faces of the photo: on importedFullCI, else previewCIImage, else
    // fullCIImage, with the face-restore service, on a pool thread. The model is not
    // held meanwhile. The result replaces detectedFaces (switches carried over from
    // the previous faces by overlap, or, the first time after a sidecar, taken from
    // pendingDisabledFaces, which is then cleared), faceDetectionExtent (the
    // detection image's integral extent) and faceCount, unless the loadSession
    // changed, `cancellation` fired or the model is gone meanwhile.
    // No image: no faces and a zero extent. A failed detection: no faces, the
    // extent kept; the switched-off faces are first kept in pendingDisabledFaces
    // (normalised to that extent) when it is unset, so the next restore, save and
    // detection still know them.
    QCoro::Task<> refreshFaceCount(CancellationToken cancellation = {});
    // Flips isEnabled of the first detected face with this id (one notification);
    // an unknown id changes and notifies nothing.
    void toggleDetectedFace(const QUuid& id);
    // The detected faces rescaled from faceDetectionExtent onto `target`, all or the
    // enabled ones; none without faces or while the extent is 1 pixel wide or less.
    std::optional<std::vector<Rect>> faceBoxes(bool allFaces, const Rect& target) const;
    // The face rectangles (in `image`'s coordinates) that the denoise and deblur
    // blends of a restore keep: `off` none; `protect` every face; `gfpgan` the
    // enabled ones when `enabledOnly`, else all. From `givenFaces` when present,
    // else from faceBoxes() for the image's integral extent, else from a fresh
    // detection of `image` (every face, except those matching pendingDisabledFaces
    // when only enabled faces are asked for); a failing detection gives none.
    // Never fails; the model may be released while it detects.
    QCoro::Task<std::vector<Rect>> restoreFaceRegions(Image image, bool enabledOnly, RestoreFaceMode faceMode,
                                                      std::optional<std::vector<SelectableFace>> givenFaces);
    // The restored crops pasted onto `image` at full strength, their rectangles
    // multiplied by `scale` (pasteRestoredFaces), on a pool thread. Touches no model.
    static QCoro::Task<Image> compositeFacesDetached(std::vector<RestoredFaceCrop> crops, Image image, double scale);

    // ---- restore options (EditorViewModelRestoreOptions.cpp) ----

    // The denoise a restore is to bake, or none when no new one is selected:
    //   neither the neural method selected nor a neural denoise committed: none;
    //   strength below 1: removal of a committed neural denoise (no method,
    //     strength 10), else none;
    //   a neural denoise not yet baked at this strength (neuralDenoiseNeedsApply):
    //     neural at the strength clamped to 0…35;
    //   otherwise none.
    std::optional<DenoiseSettings> selectedDenoiseSettings() const;
    // The localised title part of the Restore button: with gfpgan and an enabled
    // face, "restore.buttonWithScale" (scale 2 or more) or "restore.buttonFacesOnly";
    // otherwise "restore.buttonUpscaleOnly" (scale 2 or more), else
    // "restore.deblurBake" with a deblur mode, else none.
    std::optional<QString> restoreButtonTitleForModes() const;
    // restoreFingerprint (RestoreFingerprint.h) of `denoise`, else committedDenoise,
    // and `configuration`, else currentRestoreConfiguration().
    QString restoreFingerprint(const std::optional<DenoiseSettings>& denoise = std::nullopt,
                               const std::optional<RestoreConfiguration>& configuration = std::nullopt) const;

    // ---- restore progress (EditorViewModelRestoreProgress.cpp) ----
    //
    // A run that reports progress opens it, brackets each stage with its weight
    // (the share of the whole run), and closes it:
    //   begin:        allowed; progress 0; stage start 0, weight 0
    //   stage begin:  start = progress (0 when none) within 0…1; weight = max(0, w); report 0
    //   report f:     progress = min(1, start + clamp(f, 0, 1) · weight)
    //   stage finish: progress = min(1, start + weight); start = progress; weight 0
    //   end:          not allowed; no progress; start 0, weight 0
    // Stage operations and reports change nothing while progress is not allowed
    // (after the end, a cancel or a photo change). Every open, stage begin, stage
    // finish, end and cancel starts a new reporting period, and the reports of the
    // progress handler are tagged with the period they were made for, so a report
    // that arrives after its stage (or run) is over is dropped rather than computed
    // with the next stage's start and weight.
    // A stage begun with estimatesTimeLeft (the upscale, whose tiles take about the
    // same time each) sets restoreTimeLeft from its reports (StageTimeLeft, timed when
    // the service made each report); every stage begin, finish, the end and a cancel
    // clear it.
    void beginRestoreProgress();
    void endRestoreProgress();
    void beginRestoreStage(double weight, bool estimatesTimeLeft = false);
    // Progress of the current stage, for main-thread callers.
    void reportRestoreStageProgress(double fraction);
    void finishRestoreStage();
    // The progress callback for the service of the stage begun last (take it after
    // beginRestoreStage). Callable from any thread and never blocking: each call
    // queues the report to the main thread, holding the model weakly; the report is
    // dropped when the model is gone or the stage is no longer the current one.
    std::function<void(double)> restoreStageProgressHandler();
    // The Cancel action of the restore progress panel: progress no longer allowed,
    // restoreTask cancelled, no progress, status "status.restoreCancelled". The run
    // itself ends at its next check; isProcessing is left to it.
    void cancelRestore();

    // ---- preview rendering ----
    //
    // Every change of what the preview shows asks for a new render. A request
    // invalidates the pending ones (previewSession rises and becomes the serializer's
    // latest session), then, when there is a previewCIImage, captures a
    // PreviewRenderRequest and starts previewTask: after 40 ms unless `immediate`, it
    // renders on the serializer's queue and applies the result while its number is
    // still previewSession. So a burst of requests renders once, with the last
    // adjustments, and a render overtaken while it runs stops at its next check.
    //
    // The compare-before image shows the unedited pixels (importedPreviewCI when a
    // pixel bake exists) with the preview's framing; it is set only when that framing
    // or a bake makes it differ from originalImage, and cleared otherwise. A live
    // wavelet denoise of strength 1 or more renders on inputs of at most 2048 px. The
    // dither look is rendered again at 4096 px 400 ms after its preview was applied
    // (isDitherRendering meanwhile), with the same lens blur.
    void schedulePreviewRender(bool immediate);
    // Cancels previewTask and ditherFidelityTask, clears isDitherRendering and raises
    // previewSession (copied into the serializer), so every older render is stale.
    void invalidatePendingRenders();
    // histogram becomes that of `image` (at most 1600 px long side), computed off the
    // main thread; empty for a null image. Dropped when the model is gone, and when
    // the histogram was set again meanwhile (a preview rendered while a large photo
    // was still being counted): the histogram is always that of the newest picture.
    void refreshHistogram(const QImage& image);

    // ---- loading and presenting images ----

    // The long side of previewCIImage: the working image reduced (Lanczos) to at most
    // this many pixels, the working image itself when smaller.
    static constexpr double kPreviewProxyLongSide = 2560;

    // Puts a decoded photo into the editor as a fresh, clean photo: cancels the
    // background work, starts a new loadSession, drops the history, adjustments,
    // faces, every bake with its images, the mask canvas (deleting the photo's mask
    // files when this is not a new session) and the restore settings; then installs
    // `workingImage` (else the pixels of `image`, moved to the origin) as the imported
    // and working image, records the session originals of a new session, marks the
    // photo clean and starts the histogram, the face count and, when asked and a
    // profile is active, the profile.
    // FAILURE. An image without pixels (and no working image) sets
    // "status.fileLoadFailed", clears every working image (so nothing the editor
    // later saves, exports or bakes can come from the photo shown before) and starts
    // nothing; the photo is not marked clean.
    struct LoadRequest {
        QImage image;  // becomes originalImage
        std::optional<PhotoFileInfo> fileInfo;
        std::optional<ImageProperties> properties;
        std::optional<QByteArray> originalFileData;  // kept as the session's file bytes
        bool startsNewSession = true;                // clears sourceImageURL, records the session originals
        bool applyActiveProfile = false;
        std::optional<Image> workingImage;           // used instead of the pixels of `image`
        bool showImmediately = true;                 // shows `image` at once and renders a preview
    };
    void loadImage(const LoadRequest& request);
    // Installs a new full-resolution working image (moved to the origin) and its
    // preview proxy; shows its pixels at once when the adjustments have no geometry
    // edits; with mask bytes of exactly width × height, a new mask canvas of them.
    // Mask bytes of another count are ignored. Schedules an immediate preview.
    void presentWorkingImage(const Image& image, std::optional<std::vector<std::uint8_t>> maskBytes = std::nullopt);

    // Cancels the profile, face-count and restore tasks and the pending renders and
    // drops their handles; isProcessing and restoreProgressAllowed false, no progress.
    void cancelBackgroundWork();
    void clearUndoHistory();  // both stacks empty, no gesture baseline
    void clearAppliedRestoreFingerprint();
    // Each drops one bake's flags, its before/after images and its pending replay,
    // and lastAIPixelBake when it names that bake.
    void clearInpaintBake();
    void clearColorizeBake();
    void clearDeblurBake();
    void clearCutoutBake();
    void clearRestoreBake();
    // Every bake above dropped and the background no longer removed.
    void clearPixelBakes();
    // The faces found (count, boxes, pending disabled set, extent) and every bake's
    // flags and images gone: the state of a photo before its first detection or bake.
    void forgetFacesAndBakes();
    // The restore settings back to their defaults (scale 1, Real-ESRGAN at 0.7, no
    // committed denoise, deblur off, faces protected, the saved face model) and the
    // engine labels recomputed; deblurEngineLabel is left alone.
    void refreshEngineLabels();
    // Drops the mask canvas and its overlay, shows the mask again (hasInpaintMask
    // through updateHasInpaintMask, so the eraser gives way to the brush); with
    // `deleteFiles` and a sourceImageURL, queues the delete of the photo's mask files
    // behind the writes already queued (without waiting for them) and mirrors the
    // canvas from now on, else the disk policy is unknown.
    void prepareInpaintMaskCanvas(bool deleteFiles);

    // ---- applying a sidecar document ----

    // The document's edits and restore settings as the photo's clean state: its
    // adjustments; the committed denoise (the method only when the bake is included,
    // neural when unnamed; the strength, else 4 for wavelet and 20 otherwise, within
    // 0…35); the deblur mode (legacy flags when the mode is not named; gopro and
    // reds saved as the deblur model); scale and Real-ESRGAN; the face model (saved)
    // and face mode (a gfpgan mode's model wins and is saved last); the switched-off
    // faces; the applied restore configuration; the pending inpaint, colorize and
    // deblur replays; the inpaint softness; a deblur bake's model (when installed)
    // and region saved. Then the profile's crop aspect, markClean, an immediate
    // preview when asked, and a new face count. Runs no bake; refuses nothing.
    void applySidecar(const EditSidecarDocument& document, bool renderImmediately);
    // When the active profile locks the crop aspect, adjustments take it (and
    // always notify); otherwise nothing.
    void applyProfileCropAspect();

    // Installs a cached bake result as the working image with the bake flags its
    // recipe records: faces, denoise (with its engine label), the deblur tool and the
    // restore's deblur, super resolution (a scale below 2 is 1), inpainting (with its
    // softness; the mask is hidden) and colourisation; never a cut-out. With a
    // restore result it also records the restore fingerprint of the committed
    // denoise and the applied configuration (else the current one), and counts the
    // faces again. The pending sidecar bakes, the clean snapshot and the undo
    // history are the caller's. False, with nothing changed, for an image without
    // pixels.
    bool applyCachedBake(const AIBakeDiskCache::Payload& payload);

    // ---- bake recipes, cache store and replay ----
    //
    // The working image with its pixel bakes is kept in the AI result cache
    // (AIBakeDiskCache) under the recipe of the bakes it carries, so that reopening
    // the photo finds it instead of running the models again. The restore settings
    // of both recipes are appliedRestoreConfiguration, else the current ones; the
    // deblur tool counts as pending while toolDeblurApplied or
    // pendingDeblurBakeFromSidecar.

    // The recipe the photo is meant to carry, pending sidecar bakes counted as done
    // (inpainting also when `assumingInpaint`); faceRestoreApplied,
    // denoiseBakeApplied false and superResScale 1, which the cache's signature
    // ignores. Used to look up and replay.
    AIBakeDiskCache::Recipe bakeRecipe(bool assumingInpaint) const;
    // The recipe of what the working image carries now. Used to store.
    AIBakeDiskCache::Recipe appliedBakeRecipe() const;
    // SHA-256 (64 lowercase hexadecimal digits) of the mask canvas bytes, row by
    // row, when the canvas holds paint; else the empty text.
    QString inpaintMaskFingerprint() const;
    // Stores the full-resolution working image, rendered to 8-bit sRGB, under
    // appliedBakeRecipe() for sourceImageURL. Stores nothing (and says nothing)
    // without a pixel bake, for a cut-out, while a committed denoise of strength 1
    // or more is not baked yet, while the photo's full decode runs (fileDecodeTask),
    // without a photo path or working image, for an image
    // of 1 pixel or less on a side, or when the render fails. Synchronous file work
    // on the main thread.
    void storeBakeInCache();
    // Brings the bakes a sidecar asked for back onto a freshly loaded photo: looks
    // the photo up under bakeRecipe(false) and installs a hit (applyCachedBake;
    // a hit whose image has no pixels counts as a miss); otherwise runs, in this
    // order, the restore (when the face mode is a face model, or a denoise, a
    // deblur mode or an upscale is set), the pending inpainting (only with a
    // painted mask; without one its flag is cleared, unless the photo's stored mask
    // was set aside as unreadable or of another size, so the sidecar keeps
    // recording the bake),
    // colourisation and the deblur tool, each with its replay flag;
    // then stores the result and marks the photo clean. Each pending flag is
    // cleared once its step is dealt with, except a step skipped because another
    // operation is processing: its flag stays, so the sidecar still records the
    // bake. Stops without storing or marking clean as soon as loadSession changes or
    // `cancellation` (the token of the task running it) is cancelled.
    QCoro::Task<> replayPendingBakes(CancellationToken cancellation = {});

    // What the sidecar records as applied: the bake, or a sidecar's bake not
    // replayed yet (so leaving a photo before its replay ends loses nothing).
    bool sidecarRecordsInpaint() const { return inpaintApplied_ || pendingInpaintBakeFromSidecar_; }
    bool sidecarRecordsColorize() const { return colorizeApplied_ || pendingColorizeBakeFromSidecar_; }
    bool sidecarRecordsToolDeblur() const { return toolDeblurApplied_ || pendingDeblurBakeFromSidecar_; }

    // ---- saving, file moves and closing (EditorViewModelSave.cpp) ----
    //
    // The editing state of the open photo lives in two files beside it: the sidecar
    // document and the mask file. A save writes both; the workspace awaits it before
    // it leaves the photo or moves files, the application before it quits.

    // The photo's sidecar document built from the editor's state: adjustments,
    // restore settings (appliedRestoreConfiguration, else the current ones), the
    // pixel bakes the sidecar records (sidecarRecords…, so a bake not yet replayed
    // is kept), the mask canvas's fingerprint (the opened sidecar's while the
    // stored mask is set aside as unreadable or of another size), the pixel size
    // of originalImage and the file's modification time (each absent when unknown).
    EditSidecarDocument makeSidecarDocument(const QString& photoPath, std::optional<QUuid> profileID) const;
    // The document of the open photo is in place: set by opening once the sidecar
    // was applied (or none was found); cleared when a new session starts (a new
    // photo loads) and by closeSession().
    bool isDocumentReady() const { return documentReady_; }
    void markDocumentReady() { documentReady_ = true; }
    // Writes the sidecar document (a neutral one deletes the photo's sidecars), then
    // the mask file by inpaintMaskDiskPolicy, and marks the photo clean when the
    // state did not change meanwhile. Writes nothing and returns true while the
    // document is not ready or when `photoPath` is not the open photo, so leaving a
    // photo whose open has not completed never writes another photo's state over
    // its files; likewise when no file is at `photoPath` any more (removed on disk
    // while open), so no sidecar is left for a photo that is gone. A stored mask still being read is waited for first (the document
    // records its fingerprint); a stored sidecar that could not be read is left as
    // it is while the photo is unchanged. The document and a copy of the mask are
    // taken on the main thread; both files are written on the mask writer thread,
    // in the order of the saves. FAILURE: a sidecar write that fails leaves the
    // stored files as they were, the mask untouched; a failed mask write comes after
    // the sidecar was written. Both show "status.saveFailed" (while the photo is
    // still open; after a failed sidecar write with the reason a person can act on:
    // no space, a read-only folder, no permission), return false and leave the
    // photo dirty. The document of a failed sidecar write is kept (UnsavedEdits)
    // until a later write of the photo succeeds; each save first retries the kept ones.
    QCoro::Task<bool> saveSidecar(QString photoPath, std::optional<QUuid> profileID);
    // The mask file by inpaintMaskDiskPolicy, after a running mask read ended:
    // mirrorCanvas writes a painted canvas (a copy of its bytes) and deletes the
    // mask files otherwise; unknown touches nothing. Every mask write and delete
    // runs in submission order on one writer thread shared by all editors, so a
    // late write never lands over a newer mask or a delete.
    QCoro::Task<std::expected<void, InpaintMaskFileError>> saveInpaintMaskToDisk(QString photoPath);
    // Waits until every queued sidecar and mask write and delete has ended (main thread blocks).
    static void waitForMaskWrites();
    // The open photo was renamed or moved: sourceImageURL (and the file name of
    // sourceFileInfo) follow when `from` is the open photo; other paths are ignored.
    void sourceFileMoved(const QString& from, const QString& to);
    // Empties the editor: ends the load session and its work, drops the images,
    // adjustments, faces, bakes, history and the mask canvas (no file is touched),
    // and marks the empty state clean. The restore panel's choices, the engine
    // labels, the histogram, the selected tool and the brush settings stay.
    void closeSession();

    // ==== opening a photo (EditorViewModelOpen.cpp, EditorViewModelOpenComplete.cpp,
    // EditorViewModelMaskLoad.cpp) ====
    //
    // openPhoto is the only way a photo file enters the editor. In one pass on the
    // main thread it starts a new loadSession, cancels the previous photo's work
    // (also fileDecodeTask, whose handle is kept), resets the per-photo state (bake
    // flags and images, restore settings, faces, undo history, the working images;
    // the mask canvas dropped with disk policy unknown; the document no longer
    // ready) and reads the sidecar (EditSidecarDocument::load). Then, on pool
    // threads at once, it fetches the fast preview and — with `preview` set and a
    // sidecar that needs AI work — looks the sidecar's result up in the AI result
    // cache (lookupBake with sidecarBakeRecipe). With both in hand, one of:
    //   1. the preview is the full image (at most 2 MiB and 2048 px): completeOpen,
    //      and openPhoto returns with the photo loaded; fileDecodeTask unchanged;
    //   2. a cached result and a sidecar: the cached result is shown at once
    //      (presentCachedBakeEarly), the file decodes in fileDecodeTask;
    //   3. otherwise the thumbnail is shown at once (working images follow from a
    //      conversion on the pool, then the sidecar without AI work or a preview
    //      render), the file decodes in fileDecodeTask.
    // completeOpen loads the decoded image (loadImage, the active profile only for
    // a `preview` open without sidecar or carried edits), applies the sidecar, carries
    // edits the user made on the first picture over as one undo entry
    // (restoreUnsavedAdjustments), marks the document ready (so saves write from
    // now on), then installs the cached result or starts restoreTask
    // (resumeSidecarBakes), or only loads the stored mask (`preview` false, carried
    // edits, or no sidecar).
    //
    // CURRENT. Every step after an await goes on only while loadSession is still the
    // open's and neither `cancellation` nor fileDecodeTask's token was cancelled; a
    // superseded open changes nothing. The next openPhoto, loadImage and
    // closeSession supersede an open.
    //
    // FAILURE. A file that gives no first picture, a full decode that fails and an
    // image without pixels set "status.fileLoadFailed" (only while current): on the
    // first, the editor is emptied as by closeSession (nothing of the photo shown
    // before stays on screen or can be exported) and failedPhotoURL names the file;
    // on the others the first picture stays (a file read in part shows what was
    // read, with the status as its warning). The document never becomes ready, so no save writes over the
    // photo's files, and export, bakes and cache stores stay refused. Sidecar
    // candidates that cannot be read are skipped (the next one is tried) and
    // reported as "status.sidecarUnreadable"; saves then leave them in place until
    // the photo is changed, and a write moves them aside, never over them.
    //
    // WAITING. openPhoto returns once the first picture is shown (path 1: loaded). A
    // caller that needs the decoded photo then awaits fileDecodeTask; nothing waits
    // for restoreTask or inpaintMaskLoadTask.
    QCoro::Task<> openPhoto(QString path, bool preview, CancellationToken cancellation = {});
    // An open has started and its full-resolution image is not in place yet: the
    // working image is a thumbnail, a cached result or the previous photo's, so
    // export (fullImageNotLoaded), bakes ("status.photoStillLoading") and cache
    // stores are refused. Set at openPhoto, cleared when loadImage installs a photo
    // and by closeSession.
    bool isAwaitingFullImage() const { return awaitingFullImage_; }
    // An existing sidecar of the open photo could not be read when it was opened.
    bool storedSidecarUnreadable() const { return storedSidecarUnreadable_; }
    // Carries edits made before the decoded photo arrived over the loaded state:
    // `adjustments` replace the current ones (the profile's locked crop aspect
    // applied), the history is cleared, and when they differ from the loaded ones
    // one undo entry leads back; an immediate render when asked.
    void restoreUnsavedAdjustments(const EditAdjustments& adjustments, bool renderImmediately);
    // Loads the open photo's stored mask in inpaintMaskLoadTask (replacing a running
    // load) for the working image's pixel size; nothing without a photo path or a
    // working image. The load reads off the main thread and installs only while the
    // loadSession, the photo path and the working size are unchanged:
    //   no mask file:                 disk policy mirrorCanvas;
    //   a mask of the working size:   the mask canvas (hidden while an inpainting
    //                                 bake is applied or pending), mirrorCanvas;
    //   a mask of another size:       ignored, policy unknown (left on disk);
    //   a file that cannot be read:   "status.maskUnreadable", policy unknown, so
    //                                 saves leave it until a stroke takes over.
    void startInpaintMaskLoad();
    QCoro::Task<> loadInpaintMaskAndWait();  // the same, awaiting the load
    // The body of restoreTask: the stored mask loaded, an inpainting result cached
    // for exactly this mask marked for replay, then replayPendingBakes(cancellation).
    QCoro::Task<> resumeSidecarBakes(CancellationToken cancellation = {});
    // The image as a working image at the origin; none for a null bitmap. Any thread.
    static std::optional<Image> workingCIImage(const Bitmap& image);

    // ---- undo and redo ----
    //
    // Undo and redo are ignored while isProcessing; a drag still in progress first
    // becomes its own entry. An adjustments entry swaps the live adjustments with
    // the stored ones (the active profile's locked crop aspect reapplied) and
    // renders at once. A pixel-bake entry writes back one side of the bake — flags,
    // adjustments and later bakes when recorded, the working image — drops the
    // before/after images and pending replays of bakes that are no longer applied,
    // sets lastAIPixelBake (undo: remainingPixelBakeKind; redo: the entry's kind),
    // shows "status.reset" after an undo, and brings the photo's cache entries in
    // line: the remaining bakes stored, or every entry invalidated when none is left.
    // Entries move between the stacks unchanged and share their images (nothing is
    // copied); redo never trims.
    void undo();
    void redo();
    // The bake that is the most recent one still applied after undoing `kind`: the
    // first of restore (on the canvas), inpaint, colorize, deblur, cutout whose flag
    // holds, leaving out the undone kind (and restore after a denoise undo).
    std::optional<AIPixelBakeKind> remainingPixelBakeKind(AIPixelBakeKind undone) const;
    // Writes back a snapshot's bake flags (denoise engine label refreshed when a
    // denoise bake comes back) and drops the images and pending replays of the bakes
    // that are off in it.
    void applyBakeFlags(const RestoreBakeFlagSnapshot& flags);
    // Writes back the later bakes' images and engine; a different mask canvas object
    // becomes the canvas (mirrored to disk from now on).
    void restoreDownstreamSnapshots(const DownstreamBakeSnapshots& snapshots);
    // hasInpaintMask from whether the mask canvas holds paint; without paint the
    // eraser becomes the brush.
    void updateHasInpaintMask();

    // ---- resets ----

    // The working image back to the imported image with every bake, the undo and
    // redo history, the committed denoise and super resolution dropped; adjustments,
    // restore settings and the mask canvas stay (the mask hidden). The original and
    // preview images show the imported pixels; "status.reset"; an immediate preview
    // and a new face count. Without imported images only the history is cleared.
    // The cache is left alone.
    void resetAllEdits();
    // Takes only the inpainting bake out: back to the image before it when that is
    // still held (other bakes stay), else resetAllEdits(); then the photo's cache
    // entries follow (remaining bakes stored, or all invalidated). Nothing without
    // an inpainting bake.
    void discardInpaintBake();
    // The default adjustments (the active profile's locked crop aspect kept) as one
    // undo entry; pixel bakes stay. "status.reset" in every case; no entry when
    // nothing changes.
    void resetAdjustments();

    // ---- export rendering ----

    // The pixel size of the unscaled export: the geometry output of sourcePixelSize
    // with the effective adjustments, the frame included when there is one.
    Size exportPixelSize() const;
    // The open photo at full resolution with its effective adjustments (crop and
    // frame always), scaled by `pixelSize`, else `scale`, else the active profile's
    // scale rule (ExportRendering.h), as 8-bit sRGB pixels. Renders on the pixel
    // pool beside the previews; isExporting is true while any export runs.
    // Refused with fullImageNotLoaded while an open has not put the photo's full
    // image in place (isAwaitingFullImage, also after its decode failed) or its
    // decode is still running (fileDecodeTask), so a thumbnail is never exported;
    // otherwise with noWorkingImage without a working image.
    QCoro::Task<std::expected<Bitmap, ExportRenderError>> renderForExport(
        std::optional<ProfileScaleSpec> scale = std::nullopt, std::optional<ExportPixelSize> pixelSize = std::nullopt);

    // ==== inpainting: brush strokes, mask overlay, mask files, inpaint run ====
    // (EditorViewModelInpaintStrokes.cpp, EditorViewModelInpaintOverlay.cpp,
    // EditorViewModelInpaintRun.cpp; the stamps in InpaintStrokeStamps.h, the ordered
    // writer of the mask files in InpaintMaskWriter.h)
    //
    // SPACES. The brush overlay view sends points in display pixels (displayPixelSize,
    // origin top left). They are scaled to the full-resolution output (the geometry
    // output of the shown working image), carried back through the inverse geometry
    // of the display adjustments (Core Image coordinates, origin bottom left, on the
    // way) and land in mask pixels: pixels of the working image and of the canvas,
    // origin top left. A point that maps outside the photo (frame border, outside the
    // crop) is ignored.
    //
    // STROKES. Begin and move stamp discs (InpaintStrokeStamps.h) with the brush or,
    // while the mask holds paint, the eraser; pan paints nothing. A move shorter than
    // max(1, 0.35 × inpaintBrushSize) mask pixels is dropped. The overlay is rebuilt
    // only at the stroke's end, which also saves the mask: under disk policy
    // mirrorCanvas the photo, session and a copy of the canvas are taken at once and
    // queued on the ordered mask writer (a painted canvas written to the hidden folder
    // with the file beside the photo removed, an empty one deleting both), so a photo
    // opened right after a stroke never receives it, and the disk ends up as the last
    // stroke or clear left the canvas. A failed save shows "status.saveFailed".
    //
    // OVERLAY. The tinted mask (maskOverlayImage) is rebuilt off the main thread, its
    // longer side at most kInpaintOverlayMaxSide before any geometry. Immediate
    // refreshes (stroke end, mask load, mode changes) replace a running one;
    // throttled ones (after each preview render) start a rebuild only when
    // kInpaintOverlayRefreshInterval has passed since the last one started or
    // finished and none is running or pending, else schedule one deferred rebuild.
    // Time comes from a monotonic clock, so a change of the wall clock never stalls
    // the overlay. At most one refresh task exists; a result arriving after the mask
    // was cleared, hidden or its task cancelled is dropped.

    // Stroke begin, move and end of the brush overlay view (display pixels).
    void beginInpaintStroke(Point displayPoint);
    void continueInpaintStroke(Point displayPoint);
    void endInpaintStroke();
    // The canvas strokes paint on: the existing one when it has the working image's
    // pixel size; a new empty one of that size when there is none or it holds no
    // paint; none without a working image, or when a painted canvas of another size
    // is held (no stroke until the mask is cleared or the run fits it).
    std::shared_ptr<InpaintMaskCanvas> ensureInpaintMaskCanvas();
    // A display point in mask pixels of `canvas`, clamped into it (a NaN becomes 0);
    // none when it maps outside the photo.
    std::optional<Point> maskPixelPoint(Point displayPoint, const InpaintMaskCanvas& canvas) const;
    // A display point scaled to the full-resolution output of `display` (unchanged
    // when the two sizes agree within 0.1 % or either is unknown).
    Point fullResolutionPoint(const EditAdjustments& display, Point displayPoint) const;
    // inpaintBrushSize (at least 1) measured in mask pixels at a display point; at least 1.
    double brushRadiusInImagePixels(Point displayPoint) const;

    static constexpr int kInpaintOverlayMaxSide = 960;
    static constexpr double kInpaintOverlayRefreshInterval = 1.0 / 12;
    static constexpr double kInpaintOverlayMinimumDelay = 0.01;
    // Rebuilds the overlay: through the given operations when there are any, else the
    // editor's own refresh described above. Without painted mask: no overlay.
    void refreshInpaintMaskOverlay(bool throttled);
    // An immediate preview, then (inpaint tool, painted visible mask) an immediate overlay.
    void refreshPreviewForModeChange();
    // The overlay of a mask (width × height bytes) as the preview shows it under
    // `adjustments`: without geometry edits the mask tinted directly at a longer side
    // of at most `maxSide`; otherwise the mask reduced to that side first, carried
    // through the geometry with the frame, thresholded at half and tinted. None when
    // an image cannot be made. Any thread.
    static std::optional<QImage> renderInpaintMaskOverlay(int width, int height, const std::vector<std::uint8_t>& bytes,
                                                          const EditAdjustments& adjustments,
                                                          const RenderContext& context, int maxSide);
    // Installs a finished rebuild (none included) while the mask is visible and painted.
    void applyInpaintMaskOverlay(std::optional<QImage> image);
    // The clock of the overlay throttle, in seconds; empty: the monotonic steady clock.
    void setInpaintOverlayClock(std::function<double()> clock);
    double inpaintOverlayNow() const;

    // The inpaint run (LaMa through AIBakeModels::inpaint) over the painted mask:
    //   no canvas or no paint      "status.inpaintEmptyMask", nothing else;
    //   cancelled before the start nothing at all;
    //   a painted canvas of another size than the source (after an upscale or an
    //   undo) is first fitted to the source; when it cannot be, inputPreparation
    //   "maskSizeMismatch" is reported;
    //   no mask image              inputPreparation "maskImageFailed";
    //   no source image            inputPreparation "sourceImageMissing";
    // (those reported through reportInpaintFailure with "status.inpaintFailed").
    // Then isProcessing (when `manageProcessing`) and "status.inpaintProcessing"; on
    // the pool the source is flattened, inpainted with inpaintEdgeSoftness as the
    // feather and the result flattened. Back on the main thread:
    //   another photo open         dropped, nothing touched (the load owns isProcessing);
    //   cancelled                  status cleared, nothing else;
    //   the service failed         its failure reported; "status.inpaintLoadFailed"
    //                              for modelLoad, else "status.inpaintFailed";
    //   an exception               prediction "unexpectedError" with its domain and code;
    //   success                    the mask hidden (kept, from the bytes that were
    //                              inpainted), the cut-out bake dropped, the result the
    //                              working image, inpaintApplied, engine coreML, the
    //                              before/after images, one inpaint undo entry,
    //                              "status.inpaintDone", the result cached.
    // Failures leave image, mask, history and flags as they were.
    QCoro::Task<> inpaintWithModel(bool manageProcessing, CancellationToken cancellation = {});
    // ==== end of inpainting ====

    // ==== commands, interaction edits and the view surface ====
    // (EditorViewModelCommands.cpp, EditorViewModelRestoreCommands.cpp,
    // EditorViewModelInteraction.cpp)
    //
    // What the tool panels, menus, shortcuts and the preview call. Every command
    // runs on the main thread, never blocks, and changes nothing (no signal, no undo
    // entry, no render) when it finds nothing to change.
    //
    // THE ADJUSTMENT WRITE. Every change of the adjustments from outside the model
    // (a slider, a picker, a toggle) and the adjustment commands below go the same
    // way: a copy of the adjustments is changed; the active profile's locked crop
    // aspect is put back on it; when the copy equals the current adjustments nothing
    // happens; otherwise the previous adjustments become an undo entry (none while a
    // drag holds gestureBaseline), the copy is stored and a preview is asked for
    // (debounced, 40 ms). A drag brackets its writes with
    // setAdjustmentGestureActive(true/false), so the whole drag is one undo entry,
    // or none when it ends where it began.
    //
    // Plain settings without side effects (brush size, edge softness, the restore
    // panel's face mode, scale, Real-ESRGAN and its blend, the neural denoise choice
    // and strength, the status message) are written through their setters: no undo
    // entry, no render. EditorKeyPaths.h names every property the views write as a
    // two-way binding (getter, write, notify signal).

    // Changes the adjustments by `change` as described above; true when they changed.
    bool writeAdjustments(const std::function<void(EditAdjustments&)>& change);
    // true: a slider or crop drag begins (the current adjustments become
    // gestureBaseline unless one is held); false: it ends (commitAdjustmentGesture).
    void setAdjustmentGestureActive(bool active);
    // The menu's before/after command: flips isComparing, always notifying.
    void toggleComparing();

    // -- inpainting brush and mask --
    // The brush mode: the eraser only when the mask holds paint (else the brush).
    // Leaving a painting mode (brush, eraser) for pan with a painted, visible mask
    // redraws the overlay at once.
    void selectInpaintBrushMode(InpaintBrushMode mode);
    // Shows or hides the mask overlay; showing a painted mask without an overlay
    // draws it at once. Hiding keeps the overlay image.
    void showInpaintMask(bool visible);

    // -- live denoise --
    // The neural denoise is chosen for the next restore or is baked.
    bool isNeuralDenoiseActive() const;
    // The strength of a baked wavelet denoise; none for any other.
    std::optional<double> committedWaveletDenoiseStrength() const;
    // Nothing while a neural denoise is baked. Otherwise ends a drag, deselects the
    // neural denoise and, when no denoise is baked, writes the live method (a
    // missing method counts as smoothing).
    void selectLiveDenoiseMethod(LiveDenoiseMethod method);
    // The live amount of the chosen method (applyLiveDenoiseAmount: wavelet 0…35 in
    // whole steps, smoothing 0…1); ignored while any denoise is baked.
    void setLiveDenoiseAmount(double amount);

    // -- look and frame --
    // The look with its defaults (applyLookDefaults).
    void selectLook(PhotoLook look);
    // The frame, resolved against the crop: the instant styles only with a square
    // crop of the working image (else white or black); a frame thinner than 0.01
    // becomes 0.08. The lens-blur points stay on the same place of the photo.
    void setFrameStyle(PhotoFrameStyle style);
    // Frame thickness clamped to 0…1 (NaN counts as 0); lens-blur points carried.
    void setFrameThickness(double thickness);

    // -- geometry --
    // A quarter turn right: rotationDegrees = fmod(rotation − 90, 360), so four
    // turns from 0 give −90, −180, −270, −0. Flips invert their flag. Each records
    // an undo entry first, keeps an active crop on the same part of the photo
    // (remapBetweenGeometries on sourcePixelSize, else workingImageSize; skipped
    // when neither is known), ignores the profile lock and renders at once.
    void rotateRight();
    void toggleFlipHorizontal();
    void toggleFlipVertical();
    // The straighten angle in degrees, rounded to 0.1 (halves away from zero) and
    // clamped to −10…10; nothing when equal to the current angle (−0.04 → −0 equals
    // 0) or not a number. During a tilt drag the rotated tilt base is shown at once;
    // otherwise a debounced render.
    void setStraighten(double degrees);
    // Start (true) or end of a straighten drag: a drag baseline as for sliders;
    // the start stops pending renders and shows the tilt base
    // (prepareTiltDragBase, updateTiltDragPreview); the end drops the base and
    // renders at once.
    void setTiltDragActive(bool active);
    // A new crop aspect with the crop reset (zoom 1, centred, no free ratio) and the
    // frame resolved for it. Nothing when the active profile locks another aspect.
    // Renders (at once) only while comparing: otherwise the geometry tool shows the
    // uncropped photo and only its overlay changes.
    void selectCropAspect(CropAspectRatio aspect);

    // -- preview interaction (EditorViewModelInteraction.cpp) --
    // The crop frame drag: opens a drag (gestureBaseline) when none is open, stores
    // zoom clamped to 1…3, offsets to −1…1 (NaN counts as 0; zoom NaN as 1) and the
    // free ratio only under the free aspect, the profile lock applied; renders at
    // once only while comparing. The drag's end records the single undo entry.
    void setCrop(double zoom, double offsetX, double offsetY, std::optional<double> freeAspect);
    // A click on the preview, in pixels of the displayed image (displayPixelSize):
    // the lens-blur focus (manual from now on) or the flash hot spot at the click
    // divided by the display size, clamped to 0…1, the profile lock applied; an
    // undo entry when that changes anything, and an immediate render in any case.
    // Nothing at all while the display size is 1 pixel or less on a side, or for a
    // point that is not finite.
    void setLensBlurFocus(Point point);
    void setFlashHotspot(Point point);
    // Sets the look; the dither look gets intensity 1 and a dot size of 2 when it
    // was below 1; other looks (not none) an intensity of 1 when it was below 0.05.
    static void applyLookDefaults(PhotoLook look, EditAdjustments& value);
    // Extent size of fullCIImage, else previewCIImage; none without one or when a
    // side is 1 or less (or unbounded).
    std::optional<Size> workingImageSize() const;
    // The base of the straighten drag's quick preview: previewCIImage reduced to at
    // most kTiltDragBaseLongSide, rendered with the effective adjustments at no
    // straightening (in the geometry tool without comparing: no crop, no frame),
    // lengths scaled to its reduction of fullCIImage, and fixed as 8-bit pixels.
    // None without a previewCIImage (or when the render fails).
    void prepareTiltDragBase();
    // previewImage becomes the tilt base straightened by the current angle (cropped
    // to its largest upright rectangle); unchanged without a base or when the
    // result is 1 pixel or less on a side. The histogram is left alone.
    void updateTiltDragPreview();
    static constexpr double kTiltDragBaseLongSide = 1600;

    // -- face model --
    // Selects, saves and installs the face model; the face mode restores with it;
    // the engine label is its title when installed, else "engine.classic"; status
    // "status.faceModelSelected".
    void selectFaceModel(FaceRestoreModelID model);

    // -- restore queries and resets (EditorViewModelRestoreCommands.cpp) --
    // The denoise to be applied (or the committed one) is neural and its model is
    // not installed.
    bool isNeuralDenoiseModelMissing() const;
    // The Restore button's title: the denoise part ("Neural · restore.apply", or
    // "adjust.denoiseRemove" of "Neural"), then restoreButtonTitleForModes(),
    // joined with " + "; "restore.buttonFacesOnly" when both are absent.
    QString restoreButtonTitle() const;
    // A denoise is to be applied, or a stage is pending (faces to restore, an
    // upscale, a deblur) with settings other than those last applied.
    bool canApplyRestore() const;
    // The restore panel offers its reset: a neural denoise is baked; with a denoise
    // result, a restore bake is applied; otherwise a restore bake is in the history
    // or applied.
    bool hasRestoreResult() const;
    // Takes the newest restore bake out. With a denoise result: restores again
    // (startRestore, after-reset trigger) keeping the baked non-neural denoise, when
    // there is a restore result; nothing else. Otherwise the newest restore entry of
    // the undo history and every newer one are dropped (redo emptied; not undoable)
    // and the photo goes back to the entry's before side; without such an entry
    // but with a restore bake applied, resetAllEdits(). The cache follows.
    void resetRestore();
    // Takes the newest inpainting bake out the same way (without the denoise rule);
    // without an inpaint entry in the history, discardInpaintBake().
    void resetInpaint();
    // "<w> × <h> px" (U+00D7) of a working image whose size differs from the file's
    // (and, by at least 1.5 pixels, from the original image's); else none.
    std::optional<QString> workingDimensionsText() const;
    // Runs `request` as restoreTask unless something is processing or a restore
    // task is still running. The task holds the model only while the run does.
    void startRestore(RestoreRunRequest request);
    // ==== end of commands, interaction edits and the view surface ====

    // ==== the restore run (EditorViewModelRestoreRun.cpp, EditorViewModelRestoreStages.cpp,
    // EditorViewModelRestoreCommit.cpp, EditorViewModelRestoreRebuild.cpp) ====
    //
    // One run starts again from importedFullCI and applies, in this order: denoise
    // (wavelet or neural), deblur, face restoration, super resolution and the paste
    // of the restored faces onto the upscaled image; one commit then installs the
    // result as one pixel-bake undo entry and rebuilds the later bakes (inpaint,
    // colourise, the deblur tool, background removal) on it, each on the previous
    // output. The trigger of the request decides the configuration:
    //   denoiseChanged, savedSettings   currentRestoreConfiguration (with `replay`:
    //                                   appliedRestoreConfiguration when there is one)
    //   waveletRemoved, waveletToLive   the applied configuration; scale superResScale,
    //                                   gfpgan → protect unless faces are restored,
    //                                   deblur off unless a deblur is baked
    //   restoreRemoved                  the applied configuration; scale 1,
    //                                   gfpgan → protect, deblur off
    // A scale other than 1, 2 or 4 runs at 1. A savedSettings run ("settings run")
    // commits without a rebuild: it drops the later bakes and, once committed,
    // replays the pending ones through their own operations.
    //
    // REFUSALS (status only, nothing else changes, `refused`), in this order:
    //   nothing to do in a settings run that restores enabled faces only (no face
    //   stage or no enabled face, no denoise, factor 1, nothing committed, deblur
    //   off): "status.restoreNothingSelected"; a requested denoise (strength ≥ 1)
    //   whose model is missing: "restore.denoiseUnavailable"; a deblur mode whose
    //   model is missing: "restore.deblurUnavailable"; outside a settings run, a
    //   face stage whose model is missing: "status.facesFailed" with its title.
    // A run that restores all faces (enabledFacesOnly false: the profile run) lets
    // the face service find the faces itself, so it never waits for the face count.
    //
    // PROGRESS. With reportsProgress each stage that runs is one bracket of
    // restoreProgress, weighted denoise 0.12, deblur 0.14, faces 0.22, upscale 0.5,
    // paste 0.08 and the rebuild 0.16 (outside a settings run, with a later bake
    // applied), normalised to a sum of 1; 1.0 at completion.
    //
    // ENDINGS. The model's image, bake flags, engine labels and history change only
    // in the commit, in one main-thread turn. After every await the run checks
    // `cancellation` (→ "status.restoreCancelled", `cancelled`) and loadSession
    // (another photo: nothing more is written, `stale`). A failed stage shows
    // "status.surfaceCleanFailed" (or "status.facesFailed" in a settings run whose
    // face stage failed) and commits nothing (`failed`). A committed run stores
    // the result in the AI result cache once; isProcessing is lowered by every
    // ending while the photo is unchanged (finishRestoreRun).

    // The Restore button: the selected denoise when there is one (denoiseChanged),
    // else the committed one (savedSettings).
    RestoreRunRequest restoreRequestWithSelectedDenoise(bool reportsProgress) const;
    // The light panel's buttons for a baked wavelet denoise: removed
    // (waveletRemoved) or turned into the live wavelet denoise at its strength
    // (waveletToLive). Nothing unless the committed denoise is a wavelet one.
    void removeBakedWaveletDenoise();
    void convertBakedWaveletDenoiseToLive();

    // The three later bakes a settings run replays at its end: applied or pending
    // from the sidecar.
    struct PendingDownstreamBakes {
        bool inpaint = false;
        bool colorize = false;
        bool deblur = false;
    };
    PendingDownstreamBakes pendingDownstreamBakes() const;
    // The later bakes' images, engine, the mask canvas object and its visibility.
    DownstreamBakeSnapshots captureDownstreamSnapshots() const;
    // After a settings run: the inpaint (mask fitted first; only with paint and not
    // applied), colourise and deblur-tool bakes that are pending and not applied,
    // through their own operations (without raising isProcessing), each with its own
    // undo entry; then the cache entry. Stops when loadSession changes.
    QCoro::Task<> replayDownstreamBakes(PendingDownstreamBakes pending, CancellationToken cancellation = {});
    // A painted mask canvas resized to the working image (fullCIImage, else
    // importedFullCI) when their sizes differ; mirrored to disk from then on.
    void fitInpaintMaskToWorkingImage();
    // Every way out of a run: while loadSession is `session`, isProcessing false and,
    // when the run reported progress, its progress closed. A stale call does nothing.
    void finishRestoreRun(const QUuid& session, bool reportsProgress);
    // The working image flattened, when an inpaint bake is applied and it has the
    // size of `matching` (imagesHaveSameSize); else none.
    std::optional<Image> inpaintedRestoreBase(const Image& matching) const;
    // Widths and heights of the extents each differ by less than 2.
    static bool imagesHaveSameSize(const Image& a, const Image& b);
    // Records a restore result already on the canvas (fullCIImage) as one `restore`
    // undo entry from `before` and `beforeFlags`, with its kept images, and the
    // fingerprint of `denoise` and `configuration`. Nothing without a working image.
    void commitRestoreOnCanvas(const Image& before, const RestoreBakeFlagSnapshot& beforeFlags,
                               std::optional<DenoiseSettings> denoise,
                               std::optional<RestoreConfiguration> configuration);
    // ==== end of the restore run ====

    // ---- what the tool panels read ----
    // The active profile's locked crop aspect, when it has one.
    std::optional<CropAspectRatio> profileLockedCropAspect() const;

Q_SIGNALS:
    void faceRestoreModelChanged();
    void originalImageChanged();
    void importedFullCIChanged();
    void importedPreviewCIChanged();
    void fullCIImageChanged();
    void previewCIImageChanged();
    void previewImageChanged();
    void compareBeforeImageChanged();
    void histogramChanged();
    void tiltDragBaseCIChanged();
    void sessionOriginalImageChanged();
    void sessionOriginalPropertiesChanged();
    void sessionOriginalFileDataChanged();
    void sourceImageURLChanged();
    void failedPhotoURLChanged();
    void sourceFileInfoChanged();
    void sourceImagePropertiesChanged();
    void didSaveInPlaceSinceOpenChanged();
    void adjustmentsChanged();
    void gestureBaselineChanged();
    void selectedToolChanged();
    void isSettingFlashHotspotChanged();
    void isComparingChanged();
    void isDraggingTiltChanged();
    void faceRestoreAppliedChanged();
    void denoiseBakeAppliedChanged();
    void committedDenoiseChanged();
    void superResScaleChanged();
    void deblurBakeAppliedChanged();
    void toolDeblurAppliedChanged();
    void backgroundRemovedChanged();
    void inpaintAppliedChanged();
    void colorizeAppliedChanged();
    void appliedRestoreConfigurationChanged();
    void lastAppliedRestoreFingerprintChanged();
    void restoreBakeOnCanvasChanged();
    void lastAIPixelBakeChanged();
    void preInpaintFullCIChanged();
    void inpaintFullCIChanged();
    void preColorizeFullCIChanged();
    void colorizeFullCIChanged();
    void preDeblurFullCIChanged();
    void deblurFullCIChanged();
    void preCutoutFullCIChanged();
    void cutoutFullCIChanged();
    void inpaintLastEngineChanged();
    void pendingInpaintBakeFromSidecarChanged();
    void pendingColorizeBakeFromSidecarChanged();
    void pendingDeblurBakeFromSidecarChanged();
    void faceModeChanged();
    void selectedFaceModelChanged();
    void deblurModeChanged();
    void restoreScaleChoiceChanged();
    void useRealESRGANChanged();
    void esrganBlendChanged();
    void neuralDenoiseSelectedChanged();
    void neuralDenoiseStrengthChanged();
    void faceEngineLabelChanged();
    void denoiseEngineLabelChanged();
    void deblurEngineLabelChanged();
    void srEngineLabelChanged();
    void faceModelCatalogGenerationChanged();
    void faceCountChanged();
    void detectedFacesChanged();
    void faceDetectionExtentChanged();
    void pendingDisabledFacesChanged();
    void inpaintMaskCanvasChanged();
    void hasInpaintMaskChanged();
    void inpaintBrushModeChanged();
    void inpaintBrushSizeChanged();
    void inpaintEdgeSoftnessChanged();
    void inpaintMaskVisibleChanged();
    void inpaintMaskOverlayChanged();
    void inpaintMaskOverlayRevisionChanged();
    void inpaintStrokeLastPointChanged();
    void inpaintMaskDiskPolicyChanged();
    void lastInpaintOverlayRefreshChanged();
    void cutoutPreviewBackdropChanged();
    void statusMessageChanged();
    void isProcessingChanged();
    void isExportingChanged();
    void isDitherRenderingChanged();
    void restoreProgressChanged();
    void restoreProgressAllowedChanged();
    void restoreProgressStageStartChanged();
    void restoreProgressStageWeightChanged();
    void restoreTimeLeftChanged();
    void loadSessionChanged();
    void previewSessionChanged();
    void lensBlurSourceGenerationChanged();
    void undoStackChanged();
    void redoStackChanged();
    void cleanSnapshotChanged();
    void fileDecodeTaskChanged();
    void previewTaskChanged();
    void ditherFidelityTaskChanged();
    void profileTaskChanged();
    void faceCountTaskChanged();
    void restoreTaskChanged();
    void inpaintMaskLoadTaskChanged();
    void inpaintOverlayRefreshTaskChanged();

private:
    using Signal = void (EditorViewModel::*)();
    // Stores `value` and emits `signal` unless it equals the stored value.
    template <typename T, typename U>
    void assign(T& field, U&& value, Signal signal);
    // Stores `value` and emits `signal` (types without equality).
    template <typename T, typename U>
    void assignAlways(T& field, U&& value, Signal signal);

    void observeMemoryPressure();
    // After an assignment to selectedTool: any tool but lens blur ends flash-hotspot placement.
    void selectedToolDidChange();
    // After an assignment to fullCIImage: a new image object raises
    // lensBlurSourceGeneration and empties the lens-blur depth cache.
    void workingImageDidChange(const std::optional<Image>& previous);
    void trimUndoStack();

    // The preview task's steps (EditorViewModelPreview.cpp).
    struct PreviewRenderPlan {
        PreviewRenderRequest request;
        std::int64_t number = 0;
        bool needsCompareBeforeRender = false;
        bool isDitherLook = false;
    };
    EditAdjustments compareBeforeAdjustments(const EditAdjustments& effective) const;
    bool previewResultIsCurrent(const CancellationToken& token, std::int64_t number) const;
    // Shows a finished render of `plan` while it is current. The first render of a
    // dither look starts its full-fidelity pass; that pass (`fidelityPass`) starts
    // nothing more and leaves the mask overlay as the first render left it.
    void applyPreviewRenderResult(const CancellationToken& token, const PreviewRenderPlan& plan,
                                  const std::optional<PreviewRenderResult>& result, bool fidelityPass = false);
    void applyCompareBeforeImage(const PreviewRenderPlan& plan, const QImage& image);
    void startDitherFidelityRender(const PreviewRenderPlan& plan);
    void endDitherRendering(std::int64_t number);
    static QCoro::Task<> runPreviewTask(std::weak_ptr<EditorViewModel> weak, PreviewRenderPlan plan,
                                        std::chrono::milliseconds delay, CancellationToken token);
    static QCoro::Task<> runDitherFidelityTask(std::weak_ptr<EditorViewModel> weak, PreviewRenderPlan plan,
                                               CancellationToken token);
    // Starts the render on the serializer's queue unless the model is gone or the
    // request is no longer current (the dither form also sets isDitherRendering).
    static std::optional<QCoro::Task<std::optional<std::optional<PreviewRenderResult>>>> submitPreviewRender(
        const std::weak_ptr<EditorViewModel>& weak, const PreviewRenderPlan& plan, const CancellationToken& token,
        bool ditherFidelity);
    static QCoro::Task<> runHistogramTask(std::weak_ptr<EditorViewModel> weak, QImage image, std::uint64_t generation);
    // The face count (EditorViewModelFaces.cpp); holds the model only between its awaits.
    static QCoro::Task<> detectFaceList(std::weak_ptr<EditorViewModel> weak, CancellationToken cancellation);
    // Applies the outcome of a face detection on the image of integral extent
    // `extent` (none: the detection failed).
    void applyDetectedFaces(const std::optional<std::vector<Rect>>& detected, const QRectF& extent);
    // A report of the progress handler made during reporting period `period`, at
    // `seconds` on the steady clock.
    void reportRestoreStageProgress(double fraction, std::uint64_t period, double seconds);
    // A report at `seconds` (the steady clock), for both entries above.
    void applyRestoreStageProgress(double fraction, double seconds);
    static QCoro::Task<> runHeldFaceCountTask(std::shared_ptr<EditorViewModel> model);
    // The undo and redo steps (EditorViewModelUndo.cpp).
    void stepHistory(bool undoing);
    void applyHistoryEntry(EditorUndoEntry entry, bool undoing);
    void applyPixelSnapshot(const EditorPixelSnapshot& side);
    void syncBakeCache();
    // The restore settings the recipes describe.
    RestoreConfiguration recipeRestoreConfiguration() const;
    // The whole-pixel render of `image` to 8-bit sRGB; none at 1 pixel or less, or on failure.
    std::optional<Bitmap> renderedBitmap(const Image& image) const;
    std::optional<EditProfile> activeProfile() const;
    // The face model chosen by a sidecar: selected, saved and given to the face service.
    void selectSidecarFaceModel(FaceRestoreModelID model);
    // ---- single AI bakes: the shared shape (EditorViewModelBakes.cpp) ----
    struct BakeOutput {
        enum class Status { done, failed, cancelled };
        Status status = Status::failed;
        Image before;                      // the source fixed as pixels
        Image result;                      // the model's result fixed as pixels
        const char* failureKey = nullptr;  // instead of the bake's own failure key
    };
    struct BakeKeys {
        const char* progress;
        const char* failure;
    };
    // Steps 2 (processing and progress) to 4 of the bake shape: runs `job` on the
    // pool and returns its output when it is to be installed; otherwise deals with
    // it (dropped, cancelled, failed) and returns none.
    QCoro::Task<std::optional<BakeOutput>> awaitBakeModel(std::function<BakeOutput()> job, BakeKeys keys,
                                                          bool raisesProcessing, CancellationToken cancellation);
    // Step 5 after the result is installed: the undo entry from `before`, the success
    // key, isProcessing lowered when raised.
    void finishBake(AIPixelBakeKind kind, const Image& before, const RestoreBakeFlagSnapshot& beforeFlags,
                    const char* successKey, bool raisedProcessing);
    // The source of a bake: fullCIImage, else importedFullCI.
    std::optional<Image> bakeSourceImage() const;
    const AIBakeModels& bakeModels() const { return *services_.bakeModels; }
    // The body of the deblur pass for the pool (see deblurImage).
    struct DeblurPassPlan {
        std::shared_ptr<const AIBakeModels> models;
        std::optional<DeblurModelID> model;  // none: no model installed
        DeblurRegionMode region;
        const ImagePipeline* pipeline;
    };
    DeblurPassPlan deblurPassPlan() const;
    static std::expected<Image, RestoreRebuildError> runDeblurPass(const DeblurPassPlan& plan, const Image& image,
                                                                   const CancellationToken& cancellation);
    // ---- quick edit commands (EditorViewModelQuickEdits.cpp) ----
    // One observed change of adjustments: `change` applied to a copy.
    void quickEditAdjustments(const std::function<void(EditAdjustments&)>& change);

    static QCoro::Task<> runProfileTask(std::weak_ptr<EditorViewModel> weak, EditProfile profile, QUuid session,
                                        CancellationToken cancellation = {});

    // ---- commands (EditorViewModelCommands.cpp) ----
    // The adjustment write's commit of `updated` (the profile lock applied first):
    // nothing when equal to the adjustments; else an undo entry (unless a drag is
    // open) and the store. True when stored; the caller asks for the render.
    bool commitAdjustments(EditAdjustments updated);
    // The six steps of rotate and flip: undo entry, `change`, the crop carried over,
    // stored, an immediate render.
    void changeGeometry(const std::function<void(EditAdjustments&)>& change);
    // The history entries of resetRestore/resetInpaint: drops the newest `kind`
    // entry and everything newer and returns its before side; none without one.
    std::optional<EditorPixelSnapshot> takeNewestPixelBake(AIPixelBakeKind kind);
    // A click point as fractions of the display size; none without a usable size.
    std::optional<Point> displayFraction(Point point) const;
    static QCoro::Task<> runStartedRestore(std::weak_ptr<EditorViewModel> weak, RestoreRunRequest request,
                                           CancellationToken cancellation);

    // ---- the restore run, inside (RestoreRunState.h) ----
    const RestoreRunModels& restoreModels() const { return *services_.restoreModels; }
    QCoro::Task<RestoreRunOutcome> runRestoreWithModels(RestoreRunRequest request, CancellationToken cancellation);
    // Set-up steps 1 to 15: false when refused or nothing to do (the outcome set).
    bool setUpRestoreRun(RestoreRunState& run);
    QCoro::Task<> runRestoreStages(RestoreRunState& run);
    QCoro::Task<> restoreDenoiseStage(RestoreRunState& run, Image& image);
    QCoro::Task<> restoreDeblurStage(RestoreRunState& run, Image& image);
    QCoro::Task<> restoreWithFaces(RestoreRunState& run, Image faceBase, Image stageImage);
    // The upscale of `image` by the run's factor; the status is the caller's.
    QCoro::Task<Image> restoreUpscaleStage(RestoreRunState& run, Image image);
    // Throws CancellationError when cancelled, RestoreRunStale when the photo changed.
    void restoreResumeCheck(const RestoreRunState& run) const;
    // The failure handler's status for a thrown stage failure.
    void reportRestoreFailure(const RestoreRunState& run);
    QCoro::Task<> commitRestoreResult(RestoreRunState& run, Image image, bool keepInpaint, bool facesRestored,
                                      RestoreRunTrigger trigger);
    struct RebuiltBakes {
        Image image;
        DownstreamBakeSnapshots snapshots;
    };
    // The later bakes set in `beforeFlags` run again on `restored`, in the order
    // inpaint, colourise, deblur tool, background removal. Throws RestoreRunFailure
    // (a bake cannot be rebuilt or its service failed) or CancellationError.
    QCoro::Task<RebuiltBakes> rebuildDownstreamBakes(Image restored, RestoreBakeFlagSnapshot beforeFlags,
                                                     CancellationToken cancellation);

    EditorServices services_;
    ImagePipeline pipeline_;
    std::unique_ptr<PreviewRenderSerializer> previewRenderSerializer_;
    QMetaObject::Connection memoryPressureObserver_;
    FaceRestoreModelID faceRestoreModel_ = FaceRestoreModelID::gfpgan14;

    QImage originalImage_;
    std::optional<Image> importedFullCI_;
    std::optional<Image> importedPreviewCI_;
    std::optional<Image> fullCIImage_;
    std::optional<Image> previewCIImage_;
    QImage previewImage_;
    QImage compareBeforeImage_;
    ImageHistogram histogram_;
    std::uint64_t histogramGeneration_ = 0;  // raised by every histogram set or requested
    std::optional<Image> tiltDragBaseCI_;
    QImage sessionOriginalImage_;
    std::optional<ImageProperties> sessionOriginalProperties_;
    std::optional<QByteArray> sessionOriginalFileData_;

    std::optional<QString> sourceImageURL_;
    std::optional<QString> failedPhotoURL_;
    QString failedPhotoReason_;
    std::optional<PhotoFileInfo> sourceFileInfo_;
    std::optional<ImageProperties> sourceImageProperties_;
    bool didSaveInPlaceSinceOpen_ = false;

    EditAdjustments adjustments_;
    std::optional<EditAdjustments> gestureBaseline_;
    EditorTool selectedTool_ = EditorTool::light;
    bool isSettingFlashHotspot_ = false;
    bool isComparing_ = false;
    bool isDraggingTilt_ = false;

    bool faceRestoreApplied_ = false;
    bool denoiseBakeApplied_ = false;
    DenoiseSettings committedDenoise_;
    int superResScale_ = 1;
    bool deblurBakeApplied_ = false;
    bool toolDeblurApplied_ = false;
    bool backgroundRemoved_ = false;
    bool inpaintApplied_ = false;
    bool colorizeApplied_ = false;
    std::optional<RestoreConfiguration> appliedRestoreConfiguration_;
    std::optional<QString> lastAppliedRestoreFingerprint_;
    bool restoreBakeOnCanvas_ = false;
    std::optional<AIPixelBakeKind> lastAIPixelBake_;
    std::optional<Image> preInpaintFullCI_;
    std::optional<Image> inpaintFullCI_;
    std::optional<Image> preColorizeFullCI_;
    std::optional<Image> colorizeFullCI_;
    std::optional<Image> preDeblurFullCI_;
    std::optional<Image> deblurFullCI_;
    std::optional<Image> preCutoutFullCI_;
    std::optional<Image> cutoutFullCI_;
    std::optional<LaMaInpaintService::Engine> inpaintLastEngine_;
    bool pendingInpaintBakeFromSidecar_ = false;
    bool pendingColorizeBakeFromSidecar_ = false;
    bool pendingDeblurBakeFromSidecar_ = false;

    RestoreFaceMode faceMode_ = RestoreFaceMode::protect();
    FaceRestoreModelID selectedFaceModel_ = FaceRestoreModelID::gfpgan14;
    RestoreDeblurMode deblurMode_ = RestoreDeblurMode::off;
    int restoreScaleChoice_ = 1;
    bool useRealESRGAN_ = true;
    double esrganBlend_ = 0.7;
    bool neuralDenoiseSelected_ = false;
    double neuralDenoiseStrength_ = 10;
    QString faceEngineLabel_;
    QString denoiseEngineLabel_;
    QString deblurEngineLabel_;
    QString srEngineLabel_;
    int faceModelCatalogGeneration_ = 0;

    int faceCount_ = 0;
    std::vector<SelectableFace> detectedFaces_;
    QRectF faceDetectionExtent_;
    std::optional<std::vector<SidecarDisabledFace>> pendingDisabledFaces_;

    std::shared_ptr<InpaintMaskCanvas> inpaintMaskCanvas_;
    bool hasInpaintMask_ = false;
    InpaintBrushMode inpaintBrushMode_ = InpaintBrushMode::brush;
    double inpaintBrushSize_ = 28;
    double inpaintEdgeSoftness_ = 0.2;
    bool inpaintMaskVisible_ = true;
    QImage inpaintMaskOverlay_;
    int inpaintMaskOverlayRevision_ = 0;
    std::optional<Point> inpaintStrokeLastPoint_;
    InpaintMaskDiskPolicy inpaintMaskDiskPolicy_ = InpaintMaskDiskPolicy::unknown;
    double lastInpaintOverlayRefresh_ = 0;
    CutoutPreviewBackdrop cutoutPreviewBackdrop_ = CutoutPreviewBackdrop::transparent;

    std::optional<StatusMessage> statusMessage_;
    bool isProcessing_ = false;
    bool isExporting_ = false;
    int runningExports_ = 0;
    bool isDitherRendering_ = false;
    std::optional<double> restoreProgress_;
    bool restoreProgressAllowed_ = false;
    double restoreProgressStageStart_ = 0;
    double restoreProgressStageWeight_ = 0;
    std::uint64_t restoreProgressPeriod_ = 0;  // see "restore progress"; not observable
    std::optional<double> restoreTimeLeft_;
    std::optional<StageTimeLeft> restoreStageTimeLeft_;  // the current stage's, when it estimates

    QUuid loadSession_;
    std::int64_t previewSession_ = 0;
    std::uint64_t lensBlurSourceGeneration_ = 0;

    std::vector<EditorUndoEntry> undoStack_;
    std::vector<EditorUndoEntry> redoStack_;
    EditAdjustments cleanAdjustments_;
    bool cleanFaceRestoreApplied_ = false;
    bool cleanDenoiseBakeApplied_ = false;
    DenoiseSettings cleanDenoise_;
    bool cleanDeblurBakeApplied_ = false;
    int cleanSuperResScale_ = 1;
    bool cleanBackgroundRemoved_ = false;
    bool cleanInpaintApplied_ = false;
    bool cleanColorizeApplied_ = false;

    TaskHandle fileDecodeTask_;
    TaskHandle previewTask_;
    TaskHandle ditherFidelityTask_;
    TaskHandle profileTask_;
    TaskHandle faceCountTask_;
    TaskHandle restoreTask_;
    TaskHandle inpaintMaskLoadTask_;
    TaskHandle inpaintOverlayRefreshTask_;

    bool documentReady_ = false;

    // ---- opening a photo ----
    // What one open read and decided, carried to its later steps.
    struct PhotoOpen {
        QString url;
        bool preview = true;
        QUuid session;
        std::optional<EditSidecarDocument> sidecar;
        CancellationToken cancellation;  // the caller's
    };
    bool isCurrent(const PhotoOpen& open, const CancellationToken& task) const;
    void resetPhotoStateForOpen();
    // "status.sidecarUnreadable" when the stored sidecar could not be read; then the
    // failed save of the photo's kept edits, when it has some.
    void reportUnreadableSidecar();
    void reportKeptEdits();
    static StatusMessage saveFailedMessage(int error);
    void presentFastPreview(const PhotoOpen& open, const ImageOpenPreviewPayload& payload);
    void presentCachedBakeEarly(const AIBakeDiskCache::Payload& cached, const PhotoFileInfo& info,
                                const std::optional<ImageProperties>& properties, const QString& url,
                                const EditSidecarDocument& sidecar);
    QCoro::Task<> completeOpen(Bitmap image, PhotoFileInfo info, std::optional<ImageProperties> properties,
                               PhotoOpen open, std::optional<AIBakeDiskCache::Payload> cached,
                               CancellationToken task);
    void startSidecarRestoreTask();
    TaskHandle startInpaintMaskLoadTask();
    void applyStoredInpaintMask(StoredInpaintMask stored, const QSize& expected);
    // A bake asked for while the full image is not in place: refused with a status.
    bool refusesBakeWhileLoading();
    static QCoro::Task<> runFastPreviewTask(std::weak_ptr<EditorViewModel> weak, PhotoOpen open, Bitmap image,
                                            bool applyNow);
    static QCoro::Task<> runFileDecode(std::shared_ptr<EditorViewModel> model, PhotoOpen open,
                                       ImageOpenPreviewPayload payload, std::optional<AIBakeDiskCache::Payload> cached,
                                       CancellationToken task);
    static QCoro::Task<> runSidecarRestoreTask(std::weak_ptr<EditorViewModel> weak, QUuid session,
                                               CancellationToken task);
    static QCoro::Task<> loadStoredInpaintMask(std::weak_ptr<EditorViewModel> weak, QString url, QSize size,
                                               QUuid session, CancellationToken task);
    bool awaitingFullImage_ = false;
    bool storedSidecarUnreadable_ = false;
    // The stored mask was found but not taken in (unreadable, another size); cleared
    // whenever the mask canvas is prepared anew.
    bool storedMaskSetAside_ = false;
    // The mask fingerprint the opened sidecar records: kept in the next document
    // while the stored mask is set aside, so the sidecar loses nothing of it.
    std::optional<QString> sidecarMaskFingerprint_;

    // ---- inpainting: strokes, overlay, mask files, run ----
    // Stamps one segment of a stroke on the canvas (hasPaint set with the brush).
    void stampInpaintSegment(InpaintMaskCanvas& canvas, Point from, Point to, double radius);
    // The mask file after a stroke, decided now and queued on the ordered writer.
    void saveInpaintMaskAfterStroke();
    static QCoro::Task<> runInpaintMaskSave(std::weak_ptr<EditorViewModel> weak, QString photoPath, QUuid session,
                                            std::uint64_t generation, TaskHandle pendingLoad);
    void refreshOwnInpaintMaskOverlay(bool throttled);
    void startInpaintOverlayRebuild();
    static QCoro::Task<> runInpaintOverlayRebuild(std::weak_ptr<EditorViewModel> weak, int width, int height,
                                                  std::vector<std::uint8_t> bytes, EditAdjustments adjustments,
                                                  RenderContext context, CancellationToken token);
    static QCoro::Task<> runDeferredInpaintOverlayRefresh(std::weak_ptr<EditorViewModel> weak,
                                                          CancellationToken token);
    // A painted canvas of another size than `source` carried to its size (and
    // mirrored to disk from now on); false when that cannot be done.
    bool fitInpaintMaskCanvasTo(const Image& source);
    std::function<double()> inpaintOverlayClock_;
    // Raised by every mask save a stroke queues and by every clear: a save that had to
    // wait for the stored mask to load is dropped when a newer one came meanwhile.
    std::uint64_t inpaintMaskSaveGeneration_ = 0;

    // ---- the profile run, inside (EditorViewModelProfileRun.cpp) ----
    QCoro::Task<ProfileRunOutcome> runProfileSteps(EditProfile profile, CancellationToken cancellation);
    void resetToImportedPixels();
    // The failure of a step, with the status text it left.
    ProfileRunOutcome stepFailure() const;
    static QCoro::Task<> runProfileAdjustmentsTask(std::weak_ptr<EditorViewModel> weak, TaskHandle previous,
                                                   CancellationToken cancellation);
    TaskHandle profileAdjustmentsTask_;
    // ---- end of the profile run, inside ----
};

}  // namespace quill
