// EditorViewModel: the cache recipes of the pixel bakes, storing the working image
// in the AI result cache, and the replay of a sidecar's bakes when a photo opens.
#include "Editor/EditorViewModel.h"

#include "Inpainting/DisabledFacesDigest.h"
#include "Inpainting/SHA256HexText.h"
#include "Restoration/DeblurChoices.h"

namespace quill {

// An applied configuration wins over the current settings, so changing a control after a restore
// does not alter the recipe of the image that restore made. The current settings count only while
// no applied configuration is held.
RestoreConfiguration EditorViewModel::recipeRestoreConfiguration() const {
    return appliedRestoreConfiguration_ ? *appliedRestoreConfiguration_ : currentRestoreConfiguration();
}

// Describes the working image as it will be once the sidecar's pending bakes have run, so a
// pending bake counts like an applied one. replayPendingBakes looks up the cache with this form,
// and appliedBakeRecipe starts from it and overwrites the flags before storing.
AIBakeDiskCache::Recipe EditorViewModel::bakeRecipe(bool assumingInpaint) const {
    const RestoreConfiguration configuration = recipeRestoreConfiguration();
    const bool deblurToolPending = toolDeblurApplied_ || pendingDeblurBakeFromSidecar_;
    AIBakeDiskCache::Recipe r;
    // Without a committed method the recipe still carries a strength and the neural method as
    // fillers; includeDenoiseBake is the field that tells the two cases apart.
    r.includeDenoiseBake = committedDenoise_.method.has_value();
    r.denoiseBakeStrength = committedDenoise_.strength;
    r.denoiseBakeMethod = committedDenoise_.method.value_or(DenoiseBakeMethod::neural);
    r.includeDeblurBake = configuration.deblurMode != RestoreDeblurMode::off;
    // The restore's own deblur mode takes precedence over the deblur tool. With the mode off and a
    // tool deblur applied or pending, the saved tool model is named instead; with neither, the
    // name stays empty.
    if (configuration.deblurMode != RestoreDeblurMode::off) {
        r.selectedDeblurModelRaw = rawValue(configuration.deblurMode);
    } else if (deblurToolPending) {
        r.selectedDeblurModelRaw = rawValue(models().savedDeblurModel());
    } else {
        r.selectedDeblurModelRaw = QString();
    }
    r.includeFaceRestore = configuration.faceMode.kind() == RestoreFaceMode::Kind::gfpgan;
    r.faceModeRaw = rawValue(configuration.faceMode);
    r.selectedFaceModelRaw = rawValue(configuration.faceModel);
    r.restoreScaleChoice = configuration.scale;
    r.useRealESRGAN = configuration.useRealESRGAN;
    r.esrganBlend = configuration.esrganBlend;
    // The disabled faces enter as a digest, so the recipe carries a short text of fixed length
    // however long the list is.
    r.disabledFacesFingerprint = jsonSHA256Hex(configuration.disabledFaces);
    r.faceRestoreApplied = false;
    r.denoiseBakeApplied = false;
    r.deblurBakeApplied = deblurToolPending;
    r.superResScale = 1;
    r.inpaintApplied = assumingInpaint || inpaintApplied_ || pendingInpaintBakeFromSidecar_;
    r.inpaintEdgeSoftness = inpaintEdgeSoftness_;
    // The mask counts only when inpainting does, so painting a mask without running the inpaint
    // leaves the recipe unchanged.
    r.inpaintMaskFingerprint = r.inpaintApplied ? inpaintMaskFingerprint() : QString();
    r.colorizeApplied = colorizeApplied_ || pendingColorizeBakeFromSidecar_;
    // The saved region is read only when a tool deblur is involved. Otherwise "full" is fixed, so
    // changing that preference does not alter the recipe of a photo that was never deblurred.
    r.deblurRegionModeRaw = deblurToolPending ? rawValue(loadSavedDeblurRegion()) : QStringLiteral("full");
    return r;
}

AIBakeDiskCache::Recipe EditorViewModel::appliedBakeRecipe() const {
    // The same settings; the bake flags are those of the working image.
    AIBakeDiskCache::Recipe r = bakeRecipe(false);
    // Pending bakes must not count here, because the stored pixels do not hold them yet. With a
    // colourise pending but not applied, bakeRecipe(false) gives colorizeApplied true and this
    // method turns it back to false.
    r.faceRestoreApplied = faceRestoreApplied_;
    r.denoiseBakeApplied = denoiseBakeApplied_;
    r.deblurBakeApplied = toolDeblurApplied_;
    r.superResScale = superResScale_;
    r.inpaintApplied = inpaintApplied_;
    // Has to follow the corrected flag: bakeRecipe may already have filled in a fingerprint for an
    // inpaint that is still pending.
    r.inpaintMaskFingerprint = inpaintApplied_ ? inpaintMaskFingerprint() : QString();
    r.colorizeApplied = colorizeApplied_;
    r.deblurRegionModeRaw = toolDeblurApplied_ ? rawValue(loadSavedDeblurRegion()) : QStringLiteral("full");
    return r;
}

// Gives an empty string for a missing canvas and for one without paint, so the two cases look the
// same in a recipe.
QString EditorViewModel::inpaintMaskFingerprint() const {
    if (!inpaintMaskCanvas_ || !inpaintMaskCanvas_->hasPaint()) return {};
    const auto& bytes = inpaintMaskCanvas_->bytes();
    // fromRawData wraps the canvas bytes without copying them. That holds because the digest is
    // finished within this statement, while the canvas still owns the bytes.
    return sha256Hex(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

std::optional<Bitmap> EditorViewModel::renderedBitmap(const Image& image) const {
    const Rect integral = image.extent().integral();
    // Both sides must exceed one pixel, so a 1 by 500 image gives nothing. The negated form also
    // turns away NaN sizes, since comparisons with NaN are false.
    if (!(integral.width > 1 && integral.height > 1)) return std::nullopt;
    auto bitmap = pipeline_.context().renderBitmap(image, integral);
    if (!bitmap || bitmap->isNull()) return std::nullopt;
    return std::move(*bitmap);
}

// Each guard returns silently before the costly full render, so callers can call this after a bake
// without checking first. It must run after the applied flags are set, as the recipe is built from
// them.
void EditorViewModel::storeBakeInCache() {
    if (!hasAnyPixelBake()) return;
    if (backgroundRemoved_) return;  // cut-outs are never cached
    // A committed denoise that is not in the pixels yet would be filed under a recipe that claims
    // it. Neural at strength 10 with denoiseBakeApplied_ false stops here; a strength of 0.5 does
    // not.
    if (committedDenoise_.method && committedDenoise_.strength >= 1 && !denoiseBakeApplied_) return;
    if (!sourceImageURL_ || !fullCIImage_) return;
    // While the file is still being decoded the working image is a reduced preview
    // or an earlier cached result, never the photo at full size.
    if (awaitingFullImage_ || (fileDecodeTask_.isValid() && !fileDecodeTask_.isFinished())) return;
    const auto bitmap = renderedBitmap(*fullCIImage_);
    if (!bitmap) return;
    AIBakeDiskCache::store(*bitmap, *sourceImageURL_, appliedBakeRecipe());
}

// Tries the cache first and otherwise reruns the bakes in a fixed order: restore, inpaint,
// colourise, deblur. Each later bake builds on the working image left by the earlier ones, so
// changing the order would change the result.
QCoro::Task<> EditorViewModel::replayPendingBakes(CancellationToken cancellation) {
    auto self = shared_from_this();
    const RestoreFaceMode faceMode = appliedRestoreConfiguration_ ? appliedRestoreConfiguration_->faceMode : faceMode_;
    const bool restoreNeeded = faceMode.kind() == RestoreFaceMode::Kind::gfpgan || committedDenoise_.method ||
                               deblurMode_ != RestoreDeblurMode::off || restoreScaleChoice_ >= 2;
    // Copied before the first suspension, so each step decides on what was pending at the start,
    // even if a member changes during a wait.
    const bool inpaintPending = pendingInpaintBakeFromSidecar_;
    const bool colorizePending = pendingColorizeBakeFromSidecar_;
    const bool deblurPending = pendingDeblurBakeFromSidecar_;
    if (!restoreNeeded && !inpaintPending && !colorizePending && !deblurPending) co_return;

    const QUuid session = loadSession_;
    // Checked after each awaited bake. When another photo has been opened the members belong to
    // that photo, so a stale run must leave without clearing flags or marking anything clean.
    const auto stale = [this, session, cancellation] {
        return loadSession_ != session || cancellation.isCancelled();
    };
    const AIBakeDiskCache::Recipe recipe = bakeRecipe(false);
    if (sourceImageURL_) {
        // A hit whose image cannot be used is a miss: the bakes run again below.
        if (auto payload = services_.lookupBake(*sourceImageURL_, recipe); payload && applyCachedBake(*payload)) {
            // The recipe counted the pending bakes as applied, so a usable hit already contains
            // all three and none has to run again.
            setPendingInpaintBakeFromSidecar(false);
            setPendingColorizeBakeFromSidecar(false);
            setPendingDeblurBakeFromSidecar(false);
            if (!stale()) markClean();
            co_return;
        }
    }

    if (restoreNeeded) {
        QCoro::Task<RestoreRunOutcome> restoring =
            runRestore(RestoreRunRequest{.denoiseMethod = committedDenoise_.method,
                                         .scaleFromConfiguration = true,
                                         .enabledFacesOnly = true,
                                         .reportsProgress = true,
                                         .trigger = RestoreRunTrigger::savedSettings,
                                         .replay = true,
                                         .denoiseStrength = committedDenoise_.strength},
                       cancellation);
        co_await restoring;
        if (stale()) co_return;
    }

    // A step skipped because another operation is processing keeps its pending flag,
    // so the sidecar still records the bake (sidecarRecords…) and the next opening
    // replays it.
    if (inpaintPending && !inpaintApplied_ && hasInpaintMask_) {
        if (!isProcessing_) {
            co_await runInpaint(true, cancellation);
            if (stale()) co_return;
            setPendingInpaintBakeFromSidecar(false);
        }
    } else if (!storedMaskSetAside_) {
        // Reached when no inpaint was pending, when it is already applied or when there is no mask
        // to run it with.
        setPendingInpaintBakeFromSidecar(false);
    }  // a stored mask that was not taken in (unreadable, another size): the sidecar keeps its record

    if (colorizePending && !colorizeApplied_) {
        if (!isProcessing_) {
            co_await runColorizeBake(true, cancellation);
            if (stale()) co_return;
            setPendingColorizeBakeFromSidecar(false);
        }
    } else {
        setPendingColorizeBakeFromSidecar(false);
    }

    if (deblurPending && !toolDeblurApplied_) {
        if (!isProcessing_) {
            co_await applyDeblurBake(true, cancellation);
            if (stale()) co_return;
            setPendingDeblurBakeFromSidecar(false);
        }
    } else {
        setPendingDeblurBakeFromSidecar(false);
    }

    // Stores under the applied flags, so a step skipped above is not claimed by the cache entry.
    // The replay only rebuilds what the sidecar records, hence the photo ends up clean rather than
    // edited.
    storeBakeInCache();
    markClean();
}

}  // namespace quill
