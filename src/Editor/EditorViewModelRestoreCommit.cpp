// EditorViewModel: the commit of a restore result — the bake flags, engine labels
// and applied settings it records, the later bakes rebuilt on it, the one undo entry
// — and the small operations around it: the later bakes before a run and their
// replay after a settings run, the mask fitted to the working image, the inpainted
// base and the size comparison.
#include "Editor/RestoreRunState.h"

#include "Editor/EditorOperations.h"

#include <cmath>

namespace quill {

// Commits in two phases. A run other than a settings run first rebuilds the later bakes on the new
// image, which can suspend; then the session and token are checked once and everything is recorded
// in one go. A settings run skips the rebuild and clears the later bakes, and runRestoreWithModels
// replays them afterwards. A CancellationError thrown here leaves the photo untouched, and the
// caller reports it as stale if the session has changed.
QCoro::Task<> EditorViewModel::commitRestoreResult(RestoreRunState& run, Image image, bool keepInpaint,
                                                   bool facesRestored, RestoreRunTrigger trigger) {
    const bool settingsRun = trigger == RestoreRunTrigger::savedSettings;
    // Stays empty for a settings run, so each later test of it separates the two kinds of commit.
    std::optional<RebuiltBakes> rebuilt;
    if (!settingsRun) {
        if (run.reportsProgress()) beginRestoreStage(run.weights.rebuild);
        QCoro::Task<RebuiltBakes> rebuilding = rebuildDownstreamBakes(image, run.beforeFlags, run.cancellation);
        rebuilt = co_await rebuilding;
        if (run.reportsProgress()) finishRestoreStage();
    }
    // From here to the end nothing suspends: the result goes in as one change.
    if (loadSession_ != run.session || run.cancellation.isCancelled()) throw CancellationError{};

    const bool toLive = trigger == RestoreRunTrigger::waveletToLive;
    std::optional<EditorPixelSnapshot> before;
    if (rebuilt) {
        // Must be built before the live adjustments change below, since adjustments_ is read here
        // and not from the run state. Adjustments go into the entry only for waveletToLive, where
        // undo has to take the live denoise back as well.
        before = EditorPixelSnapshot{run.beforeImage, run.beforeFlags,
                                     toLive ? std::optional(adjustments_) : std::nullopt, run.beforeDownstream};
    }
    if (toLive) {
        // The baked wavelet denoise becomes the live one, at its strength.
        EditAdjustments live = adjustments_;
        live.liveDenoiseMethod = LiveDenoiseMethod::wavelet;
        setAdjustments(live);
        // Taken from the flags captured before the run, because the waveletToLive request carries
        // a strength of 10 whatever the bake had.
        live.waveletDenoiseStrength = run.beforeFlags.denoise.strength;
        setAdjustments(live);
    }
    RestoreConfiguration applied = run.configuration;
    // The applied configuration records what was done, not what was asked: a deblur that did not
    // run is stored as off, and a scale other than 2 or 4 is stored as 1.
    if (!run.deblurDone) applied.deblurMode = RestoreDeblurMode::off;
    applied.scale = run.factor;
    setAppliedRestoreConfiguration(applied);
    setDenoiseBakeApplied(run.denoiseDone);
    // The requested method and strength are stored even when the denoise stage did not run. This
    // has to come before the fingerprints below, which read committedDenoise_.
    setCommittedDenoise(DenoiseSettings{.method = run.request.denoiseMethod, .strength = run.request.denoiseStrength});
    if (!settingsRun) syncNeuralDenoiseSelection();
    if (run.denoiseDone) setDenoiseEngineLabel(run.denoiseLabel);
    if (run.deblurDone) setDeblurEngineLabel(run.deblurLabel);
    setSrEngineLabel(run.upscaleLabel);
    setFaceEngineLabel(run.faceLabel);
    setFaceRestoreApplied(facesRestored);
    setSuperResScale(run.factor);

    if (rebuilt) {
        // One flag covers both sources of deblur, so a photo that had the deblur tool applied
        // keeps it set even if this run's own deblur was off.
        setDeblurBakeApplied(run.beforeFlags.toolDeblurApplied || run.deblurDone);
        // The order matters: the after side of the undo entry reads fullCIImage_ and the bake
        // flags, so the snapshots and the new image must be in place first.
        restoreDownstreamSnapshots(rebuilt->snapshots);
        presentWorkingImage(rebuilt->image);
        EditorPixelSnapshot after{*fullCIImage_, captureBakeFlags(),
                                  toLive ? std::optional(adjustments_) : std::nullopt, rebuilt->snapshots};
        // A re-run that only took the restore out (its denoise unchanged) is a restore entry.
        const bool sameDenoise = run.request.denoiseMethod == run.beforeFlags.denoise.method &&
                                 run.request.denoiseStrength == run.beforeFlags.denoise.strength;
        // Taking the restore out while neural 20 stays neural 20 gives a restore entry; if the
        // strength moved to 15, or the trigger is waveletRemoved, the entry is a denoise one.
        const AIPixelBakeKind kind = trigger == RestoreRunTrigger::restoreRemoved && sameDenoise
                                         ? AIPixelBakeKind::restore
                                         : AIPixelBakeKind::denoise;
        pushPixelBakeUndo(kind, std::move(*before), std::move(after));
        setLastAppliedRestoreFingerprint(restoreFingerprint(committedDenoise_, appliedRestoreConfiguration_));
    } else {
        // A settings run drops the later bakes; the end of the run replays them.
        setBackgroundRemoved(false);
        // A kept inpaint bake is not run again by replayDownstreamBakes, which inpaints only while
        // inpaintApplied_ is false.
        if (!keepInpaint) clearInpaintBake();
        clearColorizeBake();
        clearDeblurBake();
        clearCutoutBake();
        presentWorkingImage(image);
        setDeblurBakeApplied(run.deblurDone);
        // A replay brings back settings that were already applied, so it records the fingerprint
        // but adds no undo entry.
        if (run.request.replay) {
            setLastAppliedRestoreFingerprint(restoreFingerprint(committedDenoise_, appliedRestoreConfiguration_));
        } else {
            commitRestoreOnCanvas(run.beforeImage, run.beforeFlags, committedDenoise_, appliedRestoreConfiguration_);
        }
    }
    // Set last, so an exception anywhere above leaves it false and the end of the run neither
    // stores nor replays.
    run.committed = true;
}

void EditorViewModel::commitRestoreOnCanvas(const Image& before, const RestoreBakeFlagSnapshot& beforeFlags,
                                            std::optional<DenoiseSettings> denoise,
                                            std::optional<RestoreConfiguration> configuration) {
    // Without a working image neither the undo entry nor the fingerprint is written. The after
    // side is read from the current image and flags, so callers must present the result and set
    // the flags before calling.
    if (!fullCIImage_) return;
    EditorPixelSnapshot beforeSide{before, beforeFlags, std::nullopt, std::nullopt};
    EditorPixelSnapshot afterSide{pipeline_.renderCGImage(*fullCIImage_), captureBakeFlags(), std::nullopt,
                                  std::nullopt};
    setRestoreBakeOnCanvas(true);
    pushPixelBakeUndo(AIPixelBakeKind::restore, std::move(beforeSide), std::move(afterSide));
    setLastAppliedRestoreFingerprint(restoreFingerprint(denoise, configuration));
}

// ---- around a run ----

EditorViewModel::PendingDownstreamBakes EditorViewModel::pendingDownstreamBakes() const {
    // Read from the sidecar records at set-up, before the commit clears the bakes. Background
    // removal is not among them, so the replay does not run it.
    return {.inpaint = sidecarRecordsInpaint(),
            .colorize = sidecarRecordsColorize(),
            .deblur = sidecarRecordsToolDeblur()};
}

DownstreamBakeSnapshots EditorViewModel::captureDownstreamSnapshots() const {
    return {.inpaintBefore = preInpaintFullCI_,
            .inpaintAfter = inpaintFullCI_,
            .inpaintEngine = inpaintLastEngine_,
            .inpaintMask = inpaintMaskCanvas_,
            .inpaintMaskVisible = inpaintMaskVisible_,
            .colorizeBefore = preColorizeFullCI_,
            .colorizeAfter = colorizeFullCI_,
            .deblurBefore = preDeblurFullCI_,
            .deblurAfter = deblurFullCI_,
            .cutoutBefore = preCutoutFullCI_,
            .cutoutAfter = cutoutFullCI_};
}

// Runs the recorded bakes in the order inpaint, colourise, deblur, each on the working image the
// previous one left. A bake that is already applied is skipped. A stale or cancelled replay
// returns quietly, so the run's outcome remains committed.
QCoro::Task<> EditorViewModel::replayDownstreamBakes(PendingDownstreamBakes pending, CancellationToken cancellation) {
    auto self = shared_from_this();
    const QUuid session = loadSession_;
    const auto stale = [this, session, cancellation] {
        return loadSession_ != session || cancellation.isCancelled();
    };
    if (pending.inpaint && hasInpaintMask_ && !inpaintApplied_) {
        // The restore may have changed the size: after a 2x upscale of a 1000 by 800 photo, the
        // mask has to grow to 2000 by 1600 before it matches.
        fitInpaintMaskToWorkingImage();
        QCoro::Task<> inpainting = runInpaint(false, cancellation);
        co_await inpainting;
        if (stale()) co_return;
    }
    if (pending.colorize && !colorizeApplied_) {
        QCoro::Task<> colorizing = runColorizeBake(false, cancellation);
        co_await colorizing;
        if (stale()) co_return;
    }
    if (pending.deblur && !toolDeblurApplied_) {
        QCoro::Task<> deblurring = applyDeblurBake(false, cancellation);
        co_await deblurring;
        if (stale()) co_return;
    }
    // Reached only when no step went stale, so the cache entry made before the replay is not
    // replaced by a half-replayed state.
    if (hasAnyPixelBake()) storeBakeInCache();
}

void EditorViewModel::fitInpaintMaskToWorkingImage() {
    if (!inpaintMaskCanvas_ || !inpaintMaskCanvas_->hasPaint()) return;
    const std::optional<Image>& working = fullCIImage_ ? fullCIImage_ : importedFullCI_;
    if (!working) return;
    const Rect extent = working->movedToOrigin().extent().integral();
    const long width = std::lround(extent.width), height = std::lround(extent.height);
    if (width < 1 || height <= 0) return;
    if (width == inpaintMaskCanvas_->width() && height == inpaintMaskCanvas_->height()) return;
    // If the resize fails, the painted canvas stays at its old size rather than being dropped.
    auto resized = inpaintMaskCanvas_->resized(int(width), int(height));
    if (!resized) return;
    setInpaintMaskCanvas(std::move(resized));
    setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    updateHasInpaintMask();
    if (inpaintMaskVisible_) refreshInpaintMaskOverlay(false);
}

// Gives a settings run a starting image that already contains the inpaint. It is refused when the
// sizes differ, as after an upscale, because the run starts from the imported photo's size.
std::optional<Image> EditorViewModel::inpaintedRestoreBase(const Image& matching) const {
    if (!inpaintApplied_ || !fullCIImage_) return std::nullopt;
    Image flat = pipeline_.renderCGImage(*fullCIImage_);
    if (!imagesHaveSameSize(flat, matching)) return std::nullopt;
    return flat;
}

bool EditorViewModel::imagesHaveSameSize(const Image& a, const Image& b) {
    const Rect ea = a.extent(), eb = b.extent();
    // Rounding can shift an edge, so widths of 4000 and 4001 count as equal while 4000 and 4002 do
    // not.
    return std::abs(ea.width - eb.width) < 2 && std::abs(ea.height - eb.height) < 2;
}

}  // namespace quill
