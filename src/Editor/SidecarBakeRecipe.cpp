/*
 * Rebuilds a cache recipe from a sidecar document, filling absent values with defaults and asking
 * the model catalog where the document names no model. The face model and deblur mode are settled
 * first because several later fields derive from them. Details of a bake that was not applied are
 * mostly replaced by fixed values, so leftovers do not alter the recipe.
 */
#include "Editor/SidecarBakeRecipe.h"

#include "Inpainting/DisabledFacesDigest.h"
#include "Model/RestoreFaceMode.h"

#include <algorithm>
#include <limits>

namespace quill {

QString sidecarDisabledFacesFingerprint(const EditSidecarDocument& document) {
    return document.disabledFaces ? jsonSHA256Hex(*document.disabledFaces) : QString();
}

AIBakeDiskCache::Recipe sidecarBakeRecipe(const EditSidecarDocument& d, const RestorationModelCatalog& models) {
    const bool deblurBakeApplied = d.deblurBakeApplied.value_or(false);
    const bool inpaintApplied = d.inpaintApplied.value_or(false);
    const RestoreDeblurMode deblurMode =
        restoreDeblurModeFromSidecar(d.restoreDeblurModeRaw, d.includeDeblurBake, d.selectedDeblurModelRaw);
    std::optional<FaceRestoreModelID> namedFaceModel;
    // A name that matches no known model leaves this empty, so it falls back to the saved model
    // just as an absent name does.
    if (d.selectedFaceModelRaw) namedFaceModel = enumFromRawValue<FaceRestoreModelID>(*d.selectedFaceModelRaw);
    const FaceRestoreModelID faceModel = namedFaceModel.value_or(models.savedFaceModel());

    AIBakeDiskCache::Recipe r;
    r.includeDenoiseBake = d.includeDenoiseBake;
    // An absent method does not compare equal to wavelet, so it gets 20, in step with the neural
    // default on the method below.
    r.denoiseBakeStrength =
        d.denoiseBakeStrength.value_or(d.denoiseBakeMethod == DenoiseBakeMethod::wavelet ? 4.0 : 20.0);
    r.denoiseBakeMethod = d.denoiseBakeMethod.value_or(DenoiseBakeMethod::neural);
    r.includeDeblurBake = deblurMode != RestoreDeblurMode::off;
    if (deblurMode != RestoreDeblurMode::off) {
        // An active mode wins over the document's stored model name, which counts only when the
        // mode is off but a deblur bake was applied.
        r.selectedDeblurModelRaw = rawValue(deblurMode);
    } else if (deblurBakeApplied) {
        r.selectedDeblurModelRaw = d.selectedDeblurModelRaw.value_or(
            models.savedDeblurModel() == DeblurModelID::reds ? QStringLiteral("reds") : QStringLiteral("gopro"));
    } else {
        r.selectedDeblurModelRaw = QString();
    }
    r.includeFaceRestore = d.includeFaceRestore;
    r.faceModeRaw = rawValue(RestoreFaceMode::fromSidecar(d.restoreFaceModeRaw, d.includeFaceRestore, faceModel));
    r.selectedFaceModelRaw = rawValue(faceModel);
    // Clamped while still 64-bit, so 3000000000 becomes 2147483647 instead of changing value
    // unpredictably in the narrowing to int.
    r.restoreScaleChoice =
        int(std::clamp<qint64>(d.restoreScaleChoice, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    r.useRealESRGAN = d.useRealESRGAN;
    r.esrganBlend = d.esrganBlend;
    r.disabledFacesFingerprint = sidecarDisabledFacesFingerprint(d);
    r.faceRestoreApplied = false;
    r.denoiseBakeApplied = false;
    r.deblurBakeApplied = deblurBakeApplied;
    r.superResScale = 1;
    r.inpaintApplied = inpaintApplied;
    r.inpaintEdgeSoftness = d.inpaintEdgeSoftness.value_or(0.2);
    // A mask fingerprint left in the document without an applied inpaint is dropped; the edge
    // softness above is kept either way.
    r.inpaintMaskFingerprint = inpaintApplied ? d.inpaintMaskFingerprint.value_or(QString()) : QString();
    r.colorizeApplied = d.colorizeApplied.value_or(false);
    r.deblurRegionModeRaw =
        deblurBakeApplied ? d.deblurRegionModeRaw.value_or(QStringLiteral("full")) : QStringLiteral("full");
    return r;
}

}  // namespace quill
