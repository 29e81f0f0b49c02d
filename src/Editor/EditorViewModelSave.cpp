// EditorViewModel: building and saving the photo's sidecar document and mask file,
// following a moved photo, and closing the editing session.
#include "Editor/EditorViewModel.h"

#include "Editor/InpaintMaskWriter.h"
#include "Editor/UnsavedEdits.h"
#include "Platform/Log.h"
#include "Platform/RawValue.h"
#include "Platform/WriteFailureReason.h"
#include "Restoration/DeblurChoices.h"

#include <QDir>
#include <QFileInfo>

namespace quill {
namespace {

QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// What the writer thread did of a save; a failed sidecar write leaves the mask untouched.
struct SaveOutcome {
    std::optional<SidecarError> sidecar;
    std::optional<InpaintMaskFileError> mask;
};

}  // namespace

void EditorViewModel::waitForMaskWrites() { waitForInpaintMaskWrites(); }

EditSidecarDocument EditorViewModel::makeSidecarDocument(const QString& photoPath,
                                                         std::optional<QUuid> profileID) const {
    const RestoreConfiguration configuration =
        appliedRestoreConfiguration_ ? *appliedRestoreConfiguration_ : currentRestoreConfiguration();
    EditSidecarDocument d;
    d.schemaVersion = 1;
    d.sourceFileName = QFileInfo(photoPath).fileName();
    if (!originalImage_.isNull()) {
        d.pixelWidth = originalImage_.width();
        d.pixelHeight = originalImage_.height();
    }
    if (const QFileInfo file(photoPath); file.exists()) {
        const QDateTime modified = file.lastModified().toUTC();
        if (modified.isValid()) d.sourceModificationDate = modified;
    }
    d.adjustments = adjustments_;
    d.profileID = profileID;
    d.includeDenoiseBake = committedDenoise_.method.has_value();
    d.includeDeblurBake = configuration.deblurMode != RestoreDeblurMode::off;
    d.includeFaceRestore = configuration.faceMode.model().has_value();
    d.restoreFaceModeRaw = rawValue(configuration.faceMode);
    d.denoiseBakeStrength = committedDenoise_.strength;
    d.denoiseBakeMethod = committedDenoise_.method;
    if (configuration.deblurMode != RestoreDeblurMode::off) {
        d.selectedDeblurModelRaw = rawValue(configuration.deblurMode);
    } else if (sidecarRecordsToolDeblur()) {
        d.selectedDeblurModelRaw = rawValue(models().savedDeblurModel());
    }
    d.restoreDeblurModeRaw = rawValue(configuration.deblurMode);
    d.selectedFaceModelRaw = rawValue(configuration.faceModel);
    d.restoreScaleChoice = configuration.scale;
    d.useRealESRGAN = configuration.useRealESRGAN;
    d.esrganBlend = configuration.esrganBlend;
    if (!configuration.disabledFaces.empty()) d.disabledFaces = configuration.disabledFaces;
    if (sidecarRecordsInpaint()) {
        d.inpaintApplied = true;
        d.inpaintEdgeSoftness = inpaintEdgeSoftness_;
        if (QString fingerprint = inpaintMaskFingerprint(); !fingerprint.isEmpty()) {
            d.inpaintMaskFingerprint = std::move(fingerprint);
        } else if (storedMaskSetAside_) {
            d.inpaintMaskFingerprint = sidecarMaskFingerprint_;
        }
    }
    if (sidecarRecordsColorize()) d.colorizeApplied = true;
    if (sidecarRecordsToolDeblur()) {
        d.deblurBakeApplied = true;
        d.deblurRegionModeRaw = rawValue(loadSavedDeblurRegion());
    }
    return d;
}

QCoro::Task<bool> EditorViewModel::saveSidecar(QString photoPath, std::optional<QUuid> profileID) {
    const auto self = shared_from_this();  // the save outlives a window closing meanwhile
    if (!documentReady_ || !sourceImageURL_ || standardized(*sourceImageURL_) != standardized(photoPath)) {
        co_return true;
    }
    // A photo whose file is gone gets no companion files: they would name nothing.
    if (!QFileInfo::exists(photoPath)) co_return true;
    setSourceImageURL(photoPath);
    const QUuid session = loadSession_;
    // The document records the stored mask's fingerprint: a mask still being read
    // is waited for, or the sidecar would be written without it.
    if (inpaintMaskLoadTask_.isValid()) {
        const TaskHandle loading = inpaintMaskLoadTask_;
        co_await loading.wait();
        if (loadSession_ != session || !documentReady_) co_return true;
    }
    const EditSidecarDocument document = makeSidecarDocument(photoPath, profileID);
    // A stored sidecar this version could not read stays as it is while the photo is
    // unchanged; a changed photo's write moves it aside, never over it.
    const bool keepStoredSidecar = storedSidecarUnreadable_ && !hasUnsavedChanges();
    // A disk that takes this write may take the edits kept from earlier failures too;
    // they are queued first, so this photo's newer document lands after its kept one.
    UnsavedEdits& kept = UnsavedEdits::shared();
    kept.retryInBackground();
    if (!keepStoredSidecar) kept.supersede(photoPath, document);
    // Both files are written on the writer thread, in the order of the saves, so the
    // main thread never waits for the disk.
    auto saving = inpaintMaskWriter().submit([photoPath, document, keepStoredSidecar,
                                       mask = InpaintMaskChange::mirroring(inpaintMaskDiskPolicy_, inpaintMaskCanvas_)] {
        SaveOutcome outcome;
        if (!keepStoredSidecar) {
            if (auto written = EditSidecarDocument::write(document, photoPath); !written) {
                outcome.sidecar = written.error();
                return outcome;
            }
        }
        if (auto changed = applyInpaintMaskChange(photoPath, mask); !changed) outcome.mask = changed.error();
        return outcome;
    });
    const SaveOutcome outcome = co_await saving;
    if (outcome.sidecar) {
        qCWarning(logCategory("Sidecar")) << "Saving the sidecar failed:" << outcome.sidecar->path
                                          << outcome.sidecar->message;
        // The edits stay with the photo for the session: its next opening takes them.
        kept.keep(photoPath, document, outcome.sidecar->error);
        if (loadSession_ == session) setStatusMessage(saveFailedMessage(outcome.sidecar->error));
        co_return false;
    }
    if (!keepStoredSidecar) kept.written(photoPath, document);
    if (outcome.mask) {
        qCWarning(logCategory("Sidecar")) << "Saving the mask failed:" << outcome.mask->message;
        if (loadSession_ == session) setStatusMessage(StatusMessage("status.saveFailed"));
        co_return false;
    }
    if (keepStoredSidecar) co_return true;
    // Edits made while the files were written are not in them: they stay unsaved.
    if (loadSession_ == session && makeSidecarDocument(photoPath, profileID) == document) markClean();
    co_return true;
}

StatusMessage EditorViewModel::saveFailedMessage(int error) {
    return StatusMessage("status.saveFailed").withReason(writeFailureReasonKey(error));
}

void EditorViewModel::reportKeptEdits() {
    if (!sourceImageURL_) return;
    if (const auto entry = UnsavedEdits::shared().find(*sourceImageURL_)) setStatusMessage(saveFailedMessage(entry->error));
}

QCoro::Task<std::expected<void, InpaintMaskFileError>> EditorViewModel::saveInpaintMaskToDisk(QString photoPath) {
    const auto self = shared_from_this();
    // Before the open has read the photo's own state, the canvas is not the photo's.
    if (!documentReady_) co_return {};
    if (inpaintMaskLoadTask_.isValid()) {
        const QUuid session = loadSession_;
        const TaskHandle loading = inpaintMaskLoadTask_;
        co_await loading.wait();
        if (loadSession_ != session || !documentReady_) co_return {};  // another photo meanwhile
    }
    InpaintMaskChange change = InpaintMaskChange::mirroring(inpaintMaskDiskPolicy_, inpaintMaskCanvas_);
    if (change.kind == InpaintMaskChange::Kind::none) co_return {};
    auto writing = inpaintMaskWriter().submit(
        [photoPath, change = std::move(change)] { return applyInpaintMaskChange(photoPath, change); });
    auto result = co_await writing;
    co_return result;
}

void EditorViewModel::sourceFileMoved(const QString& from, const QString& to) {
    if (!sourceImageURL_ || standardized(*sourceImageURL_) != standardized(from)) return;
    setSourceImageURL(to);
    if (sourceFileInfo_) {
        PhotoFileInfo info = *sourceFileInfo_;
        info.fileName = QFileInfo(to).fileName();
        setSourceFileInfo(std::move(info));
    }
}

void EditorViewModel::closeSession() {
    fileDecodeTask_.cancel();
    setFileDecodeTask({});
    cancelBackgroundWork();
    documentReady_ = false;
    awaitingFullImage_ = false;
    storedSidecarUnreadable_ = false;
    sidecarMaskFingerprint_.reset();

    setLoadSession(QUuid::createUuid());
    clearUndoHistory();
    clearAppliedRestoreFingerprint();

    setOriginalImage(QImage());
    setPreviewImage(QImage());
    setCompareBeforeImage(QImage());
    setImportedFullCI(std::nullopt);
    setImportedPreviewCI(std::nullopt);
    setPreviewCIImage(std::nullopt);
    setFullCIImage(std::nullopt);
    setTiltDragBaseCI(std::nullopt);
    setIsDraggingTilt(false);

    setHistogram(ImageHistogram{});
    setAdjustments(EditAdjustments{});
    setStatusMessage(std::nullopt);
    setSourceFileInfo(std::nullopt);
    setSourceImageProperties(std::nullopt);
    setSourceImageURL(std::nullopt);
    setFailedPhotoURL(std::nullopt);

    forgetFacesAndBakes();
    setCommittedDenoise(DenoiseSettings{});
    syncNeuralDenoiseSelection();
    prepareInpaintMaskCanvas(true);  // no photo left: no file is touched, policy unknown

    setRestoreScaleChoice(1);
    setSuperResScale(1);
    setSessionOriginalImage(QImage());
    setSessionOriginalProperties(std::nullopt);
    setSessionOriginalFileData(std::nullopt);
    setDidSaveInPlaceSinceOpen(false);
    markClean();
}

}  // namespace quill
