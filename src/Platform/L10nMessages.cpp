/*
 * Gives each parameterised message a typed function, so callers cannot misspell a key or pass the
 * wrong number of values. Each one hands its key and values to format() or formatCount(), which
 * look up the text and substitute by position: the first parameter fills %1, the second %2. A new
 * message needs the same order in its parameters and in the table texts; a translation may place
 * the placeholders in any order.
 */
#include "Platform/L10nMessages.h"

#include "Platform/L10n.h"

namespace quill::L10n {
namespace {

QString formatTwoInts(const char* key, qint64 a, qint64 b) { return format(key, a, b); }
QString formatOneString(const char* key, const QString& a) { return format(key, a); }

}  // namespace

QString adjustDenoiseApplied(const QString& a) { return format("adjust.denoiseApplied", a); }
QString adjustDenoiseRemove(const QString& a) { return format("adjust.denoiseRemove", a); }
QString geometryProfileForces(const QString& a) { return format("geometry.profileForces", a); }
QString statusFaceModelSelected(const QString& a) { return format("status.faceModelSelected", a); }
// Uses format(), so a value of 1 gets the same text as other numbers and no ".one" key is looked
// up.
QString restoreButtonWithScale(qint64 a) { return format("restore.buttonWithScale", a); }
QString restoreButtonUpscaleOnly(qint64 a) { return format("restore.buttonUpscaleOnly", a); }
QString profileStepLutMissing(const QString& a) { return format("profileStep.lutMissing", a); }
QString statusFacesFailed(const QString& a) { return format("status.facesFailed", a); }
QString statusUpscalingRealESRGAN(qint64 a) { return format("status.upscalingRealESRGAN", a); }
QString statusUpscalingLanczos(qint64 a) { return format("status.upscalingLanczos", a); }
QString statusUpscaled(qint64 a, const QString& b) { return format("status.upscaled", a, b); }
// Both values are strings, so a call with them swapped still compiles and shows them in the wrong
// places.
QString statusSurfaceCleaned(const QString& a, const QString& b) { return format("status.surfaceCleaned", a, b); }
QString statusFacesProcessing(const QString& a) { return format("status.facesProcessing", a); }
QString statusBackgroundRealESRGAN(qint64 a) { return format("status.backgroundRealESRGAN", a); }
QString statusBackgroundLanczos(qint64 a) { return format("status.backgroundLanczos", a); }
QString statusNoFacesBackground(qint64 a) { return format("status.noFacesBackground", a); }
QString statusFacesCompleteSimple(qint64 a, const QString& b) { return format("status.facesCompleteSimple", a, b); }
QString statusProfileApplied(const QString& a) { return format("status.profileApplied", a); }
// Goes through formatCount(): for a count of 1 it first tries "exportScale.appliedToCount.one",
// then falls back to the plain key.
QString exportScaleAppliedToCount(qint64 a) { return formatCount("exportScale.appliedToCount", a); }
// With 1920, 1080 and 50, %1 to %3 become those digits. A percent sign after the last one is
// written "%%" in the table text.
QString exportScaleResult(qint64 a, qint64 b, qint64 c) { return format("exportScale.result", a, b, c); }
QString batchProfileLabel(const QString& a) { return format("batch.profileLabel", a); }
QString batchProgress(qint64 a, qint64 b) { return formatTwoInts("batch.progress", a, b); }
QString batchFinished(qint64 a, qint64 b) { return formatTwoInts("batch.finished", a, b); }
// The second number differs from that of batchFinished: stopping after 5 of 7 is (5, 7), whereas 5
// completed and 2 failed is batchFinished(5, 2).
QString batchCancelled(qint64 a, qint64 b) { return formatTwoInts("batch.cancelled", a, b); }
QString editorProfileApplyWarningMessage(const QString& a) { return format("editor.profileApplyWarningMessage", a); }
QString lutImportStatus(qint64 a, qint64 b) { return format("lut.importStatus", a, b); }
QString lutGmicCategoryCount(qint64 a) { return formatCount("lut.gmic.categoryCount", a); }
QString macCopyOfName(const QString& a) { return formatOneString("mac.copyOfName", a); }
QString macMoveToTrashConfirmOne(const QString& a) { return format("mac.moveToTrashConfirmOne", a); }
// Always the text for several items, even for 1: the single-item message is a separate key that
// takes a string, so the caller picks between the two.
QString macMoveToTrashConfirmMany(qint64 a) { return format("mac.moveToTrashConfirmMany", a); }
QString macFolderUnavailable(const QString& a) { return format("mac.folderUnavailable", a); }
QString macFolderVolumeOffline(const QString& a) { return format("mac.folderVolumeOffline", a); }
QString macFilmstripImageCount(qint64 a) { return formatCount("mac.filmstripImageCount", a); }
QString multipleExposureImagesSelected(qint64 a) { return formatCount("multipleExposure.imagesSelected", a); }
// The number is shown as given, without unit conversion, so it must already be in the unit the
// text names.
QString preferencesAiBakeCacheSizeMB(qint64 a) { return format("preferences.aiBakeCacheSizeMB", a); }
QString optionalMLDownloadSize(const QString& a) { return format("optionalML.downloadSize", a); }
// An empty first value leaves nothing at %1, so the suffix brings its own leading space, as in "
// [Web]".
QString statusExported(const QString& a, const QString& b) { return format("status.exported", a, b); }
QString statusProfileExportPreset(const QString& a) { return format("status.profileExportPreset", a); }
QString statusSaved(const QString& a) { return formatOneString("status.saved", a); }
}  // namespace quill::L10n
