// EditorViewModel: applying a photo's sidecar document and a cached bake result,
// and the crop aspect an active profile locks.
#include "Editor/EditorViewModel.h"

#include "Editor/RestoreFingerprint.h"
#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Platform/UserDefaults.h"
#include "Restoration/DeblurChoices.h"
#include "Restoration/FaceRestoreModels.h"

#include <algorithm>

namespace quill {
namespace {

// A flag missing from the document counts as false.
bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }

// The committed denoise a document records: its method only when the bake is
// included (neural when unnamed); its strength, else 4 for wavelet and 20 otherwise,
// kept within 0…35 (a NaN counts as 0).
DenoiseSettings sidecarDenoise(const EditSidecarDocument& d) {
    DenoiseSettings settings;
    if (d.includeDenoiseBake) settings.method = d.denoiseBakeMethod.value_or(DenoiseBakeMethod::neural);
    // The default follows the method named in the document even when the bake is not included: a
    // wavelet document without strength or bake yields no method and strength 4.
    const double strength =
        d.denoiseBakeStrength.value_or(d.denoiseBakeMethod == DenoiseBakeMethod::wavelet ? 4.0 : 20.0);
    // The comparison comes first because it is false for NaN, which std::min would let through. A
    // strength of 50 becomes 35, and -3 becomes 0.
    settings.strength = strength > 0 ? std::min(strength, 35.0) : 0;
    return settings;
}

void saveDeblurModel(DeblurModelID model) {
    (void)UserDefaults::standard().set(QString::fromUtf8(kDeblurModelSettingKey), rawValue(model));
}

}  // namespace

// When the services supply a profile lookup, its answer is final: an empty one does not fall back
// to the shared store.
std::optional<EditProfile> EditorViewModel::activeProfile() const {
    return services_.activeProfile ? services_.activeProfile() : ProfileStore::shared().activeProfile();
}

// Changes the one field in place and therefore emits the change signal itself. Without a profile
// or a lock, the aspect stays as it was.
void EditorViewModel::applyProfileCropAspect() {
    const auto profile = activeProfile();
    const auto locked = profile ? profile->lockedCropAspect() : std::nullopt;
    if (!locked) return;
    adjustments_.cropAspect = *locked;
    Q_EMIT adjustmentsChanged();
}

// Sets the selection, the saved setting and the model in use together, so that they cannot
// disagree.
void EditorViewModel::selectSidecarFaceModel(FaceRestoreModelID model) {
    setSelectedFaceModel(model);
    saveFaceRestoreModel(model);
    setFaceRestoreModel(model);
}

// The order matters: the configuration is captured only after the settings it reads are in place,
// and the state is marked clean after the last change.
void EditorViewModel::applySidecar(const EditSidecarDocument& d, bool renderImmediately) {
    setAdjustments(d.adjustments);
    setCommittedDenoise(sidecarDenoise(d));
    syncNeuralDenoiseSelection();

    setDeblurMode(restoreDeblurModeFromSidecar(d.restoreDeblurModeRaw, d.includeDeblurBake, d.selectedDeblurModelRaw));
    // With the mode off, neither line applies and the saved deblur model stays as it was.
    if (deblurMode_ == RestoreDeblurMode::gopro) saveDeblurModel(DeblurModelID::gopro);
    if (deblurMode_ == RestoreDeblurMode::reds) saveDeblurModel(DeblurModelID::reds);

    // The stored number is 64 bits wide and is held to the range of int before the cast, so
    // 2147483648 becomes 2147483647 and does not wrap. Whether it is a usable factor is not
    // checked here.
    setRestoreScaleChoice(int(std::clamp<qint64>(d.restoreScaleChoice, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max())));
    setUseRealESRGAN(d.useRealESRGAN);
    setEsrganBlend(d.esrganBlend);

    // Must come before the face mode, which is worked out with selectedFaceModel_. An unknown raw
    // value keeps the current selection.
    if (d.selectedFaceModelRaw) {
        if (auto model = enumFromRawValue<FaceRestoreModelID>(*d.selectedFaceModelRaw)) selectSidecarFaceModel(*model);
    }
    setFaceMode(RestoreFaceMode::fromSidecar(d.restoreFaceModeRaw, d.includeFaceRestore, selectedFaceModel_));
    // A model named by the face mode overrides the one selected just above.
    if (auto model = faceMode_.model()) {
        selectSidecarFaceModel(*model);
        setFaceEngineLabel(models().isFaceModelAvailable(*model) ? title(*model) : L10n::text("engine.classic"));
    }
    setPendingDisabledFaces(d.disabledFaces);
    // Captured after the setters above, since it reads the current settings.
    setAppliedRestoreConfiguration(currentRestoreConfiguration());

    setPendingInpaintBakeFromSidecar(isSet(d.inpaintApplied));
    setPendingColorizeBakeFromSidecar(isSet(d.colorizeApplied));
    setPendingDeblurBakeFromSidecar(isSet(d.deblurBakeApplied));
    if (d.inpaintEdgeSoftness) setInpaintEdgeSoftness(*d.inpaintEdgeSoftness);
    // The deblur tool's record can replace the model saved for the restore mode above, but only
    // with a known model that is available.
    if (isSet(d.deblurBakeApplied)) {
        if (d.selectedDeblurModelRaw) {
            const auto model = enumFromRawValue<DeblurModelID>(*d.selectedDeblurModelRaw);
            if (model && models().isDeblurModelAvailable(*model)) saveDeblurModel(*model);
        }
        if (d.deblurRegionModeRaw) {
            if (auto region = enumFromRawValue<DeblurRegionMode>(*d.deblurRegionModeRaw)) saveDeblurRegion(*region);
        }
    }
    // A locked aspect wins over the document's. It is applied before markClean, so the lock alone
    // does not count as an unsaved edit.
    applyProfileCropAspect();
    markClean();
    if (renderImmediately) schedulePreviewRender(true);

    // An earlier detection is cancelled first. The new one holds only a weak pointer, so it does
    // not keep a closed editor alive.
    faceCountTask_.cancel();
    setFaceCountTask(TaskHandle::start([weak = weak_from_this()](CancellationToken token) { return detectFaceList(weak, token); }));
}

// Returns false before touching any state when the payload has no image. Otherwise the recipe's
// flags are set before the image is presented.
bool EditorViewModel::applyCachedBake(const AIBakeDiskCache::Payload& payload) {
    if (payload.image.isNull()) return false;
    const AIBakeDiskCache::Recipe& recipe = payload.recipe;
    setFaceRestoreApplied(recipe.faceRestoreApplied);
    setDenoiseBakeApplied(recipe.denoiseBakeApplied);
    if (denoiseBakeApplied_) setDenoiseEngineLabel(title(recipe.denoiseBakeMethod));
    setToolDeblurApplied(recipe.deblurBakeApplied);
    // True for either source of deblur, the restore run or the tool.
    setDeblurBakeApplied(recipe.includeDeblurBake || toolDeblurApplied_);
    // Recipe values below 2 mean no enlargement and become 1.
    setSuperResScale(recipe.superResScale >= 2 ? recipe.superResScale : 1);
    setBackgroundRemoved(false);
    setInpaintApplied(recipe.inpaintApplied);
    if (inpaintApplied_) {
        setInpaintEdgeSoftness(recipe.inpaintEdgeSoftness);
        setInpaintMaskVisible(false);
    }
    setColorizeApplied(recipe.colorizeApplied);
    presentWorkingImage(Image::fromBitmap(payload.image));
    // The fingerprint is built from the committed denoise and the applied configuration, not from
    // the recipe, so both must already be set for this photo.
    if (recipe.superResScale > 1 || recipe.faceRestoreApplied || recipe.denoiseBakeApplied) {
        setLastAppliedRestoreFingerprint(restoreFingerprint(committedDenoise_, appliedRestoreConfiguration_));
    }
    TaskHandle::start([model = shared_from_this()](CancellationToken) { return runHeldFaceCountTask(model); });
    return true;
}

// The pointer is a by-value parameter, so the coroutine itself holds the view model until the
// count is done, even after the lambda that started it is gone.
QCoro::Task<> EditorViewModel::runHeldFaceCountTask(std::shared_ptr<EditorViewModel> model) {
    co_await model->refreshFaceCount();
}

}  // namespace quill
