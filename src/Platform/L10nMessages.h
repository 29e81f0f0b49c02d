#pragma once
#include <QString>
#include <QtGlobal>

// The messages that carry values: one function per parameterised key, taking
// the values in a fixed order (the order the English text's %1, %2, … consume
// them). Each call looks the text up again (a language change shows on the next
// call) and fills all placeholders in one pass, so an argument holding "%1" or
// "%" comes out verbatim. Integers are plain digits, never grouped. A key the
// tables lack gives the key text. No state; callable from any thread.
namespace quill::L10n {

QString adjustDenoiseApplied(const QString& a);  // "adjust.denoiseApplied"
QString adjustDenoiseRemove(const QString& a);  // "adjust.denoiseRemove"
QString geometryProfileForces(const QString& a);  // "geometry.profileForces"
QString statusFaceModelSelected(const QString& a);  // "status.faceModelSelected"
QString restoreButtonWithScale(qint64 a);  // "restore.buttonWithScale"
QString restoreButtonUpscaleOnly(qint64 a);  // "restore.buttonUpscaleOnly"
QString profileStepLutMissing(const QString& a);  // "profileStep.lutMissing" (text kept with the profile texts)
QString statusFacesFailed(const QString& a);  // "status.facesFailed"
QString statusUpscalingRealESRGAN(qint64 a);  // "status.upscalingRealESRGAN"
QString statusUpscalingLanczos(qint64 a);  // "status.upscalingLanczos"
QString statusUpscaled(qint64 a, const QString& b);  // "status.upscaled"
QString statusSurfaceCleaned(const QString& a, const QString& b);  // "status.surfaceCleaned"
QString statusFacesProcessing(const QString& a);  // "status.facesProcessing"
QString statusBackgroundRealESRGAN(qint64 a);  // "status.backgroundRealESRGAN"
QString statusBackgroundLanczos(qint64 a);  // "status.backgroundLanczos"
QString statusNoFacesBackground(qint64 a);  // "status.noFacesBackground"
QString statusFacesCompleteSimple(qint64 a, const QString& b);  // "status.facesCompleteSimple"
QString statusProfileApplied(const QString& a);  // "status.profileApplied"
QString exportScaleAppliedToCount(qint64 a);  // "exportScale.appliedToCount"
QString exportScaleResult(qint64 a, qint64 b, qint64 c);  // "exportScale.result"
QString batchProfileLabel(const QString& a);  // "batch.profileLabel"
QString batchProgress(qint64 a, qint64 b);  // "batch.progress"
QString batchFinished(qint64 a, qint64 b);  // "batch.finished"
QString batchCancelled(qint64 a, qint64 b);  // "batch.cancelled"
QString editorProfileApplyWarningMessage(const QString& a);  // "editor.profileApplyWarningMessage"
QString lutImportStatus(qint64 a, qint64 b);  // "lut.importStatus"
QString lutGmicCategoryCount(qint64 a);  // "lut.gmic.categoryCount"
QString macCopyOfName(const QString& a);  // "mac.copyOfName"
QString macMoveToTrashConfirmOne(const QString& a);  // "mac.moveToTrashConfirmOne"
QString macMoveToTrashConfirmMany(qint64 a);  // "mac.moveToTrashConfirmMany"
QString macFolderUnavailable(const QString& a);  // "mac.folderUnavailable"
QString macFolderVolumeOffline(const QString& a);  // "mac.folderVolumeOffline"
QString macFilmstripImageCount(qint64 a);  // "mac.filmstripImageCount"
QString multipleExposureImagesSelected(qint64 a);  // "multipleExposure.imagesSelected"
QString preferencesAiBakeCacheSizeMB(qint64 a);  // "preferences.aiBakeCacheSizeMB"
QString optionalMLDownloadSize(const QString& a);  // "optionalML.downloadSize"
QString statusExported(const QString& a, const QString& b);  // "status.exported"
QString statusProfileExportPreset(const QString& a);  // "status.profileExportPreset"
QString statusSaved(const QString& a);  // "status.saved"
// Argument notes: statusSurfaceCleaned takes two stage labels, "—" standing for
// a stage that did not run (an ordinary value); statusExported takes the profile
// suffix (" [name]" or empty) and then the file name; batchFinished takes
// (completed, failed), batchCancelled (completed, total), batchProgress
// (current, total); exportScaleResult (width, height, percent).

}  // namespace quill::L10n
