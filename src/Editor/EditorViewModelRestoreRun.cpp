// EditorViewModel: the restore run — its entry, the set-up with its refusals and
// stage weights, the checks after every await, the failure handling and the end of
// the run — and the Restore and wavelet-denoise requests of the panels.
#include "Editor/RestoreRunState.h"

#include "Editor/EditorOperations.h"
#include "Editor/ModelMissingMessage.h"
#include "Platform/L10n.h"

#include <algorithm>

namespace quill {
namespace {

using Trigger = RestoreRunTrigger;

bool isGfpgan(const RestoreFaceMode& mode) { return mode.kind() == RestoreFaceMode::Kind::gfpgan; }

DeblurModelID deblurModel(RestoreDeblurMode mode) {
    // Off also maps to the gopro model, so callers test for off before asking.
    return mode == RestoreDeblurMode::reds ? DeblurModelID::reds : DeblurModelID::gopro;
}

// The configuration a run of `trigger` uses, from the pending and applied settings.
RestoreConfiguration runConfiguration(const EditorViewModel& editor, const RestoreRunRequest& request) {
    RestoreConfiguration config = editor.currentRestoreConfiguration();
    const auto& applied = editor.appliedRestoreConfiguration();
    // A replay repeats the applied settings, whatever the panel shows now.
    if (request.replay && applied) config = *applied;
    switch (request.trigger) {
    case Trigger::denoiseChanged:
    case Trigger::savedSettings:
        break;
    case Trigger::restoreRemoved:
        // Starts from the applied settings and strips upscale, face restore and deblur, so the
        // remaining work is at most the requested denoise.
        if (applied) config = *applied;
        config.scale = 1;
        if (isGfpgan(config.faceMode)) config.faceMode = RestoreFaceMode::protect();
        config.deblurMode = RestoreDeblurMode::off;
        break;
    case Trigger::waveletRemoved:
    case Trigger::waveletToLive:
        if (applied) config = *applied;
        // Removing the wavelet denoise must leave the rest of the photo's restore as it is. The
        // scale, faces and deblur are therefore taken from what is really applied: a configured
        // face restore that never ran is reduced to protect.
        config.scale = editor.superResScale();
        if (!editor.faceRestoreApplied() && isGfpgan(config.faceMode)) config.faceMode = RestoreFaceMode::protect();
        if (!editor.deblurBakeApplied()) config.deblurMode = RestoreDeblurMode::off;
        break;
    }
    return config;
}

// Raw weights, normalised to a sum of 1; below 0.001 in all, the upscale takes all.
RestoreRunState::Weights stageWeights(const RestoreRunState& run) {
    const RestoreBakeFlagSnapshot& f = run.beforeFlags;
    const bool laterBakes = f.toolDeblurApplied || f.backgroundRemoved || f.colorizeApplied || f.inpaintApplied;
    RestoreRunState::Weights w;
    // With only denoise and upscale the raw sum is 0.12 + 0.5 = 0.62, so they get about 0.19 and
    // 0.81 of the bar.
    w.denoise = run.denoiseMethod ? 0.12 : 0;
    w.deblur = run.configuration.deblurMode != RestoreDeblurMode::off ? 0.14 : 0;
    w.faces = run.faceStage ? 0.22 : 0;
    w.upscale = run.factor >= 2 ? 0.5 : 0;
    w.paste = run.faceStage ? 0.08 : 0;
    // Counted only when the commit will rebuild later bakes; a settings run replays them after its
    // commit, outside the weighted stages.
    w.rebuild = !run.isSettingsRun() && laterBakes ? 0.16 : 0;
    const double sum = w.denoise + w.deblur + w.faces + w.upscale + w.paste + w.rebuild;
    if (sum < 0.001) return {.upscale = 1.0};
    for (double* weight : {&w.denoise, &w.deblur, &w.faces, &w.upscale, &w.paste, &w.rebuild}) *weight /= sum;
    return w;
}

}  // namespace

// ---- entry ----

QCoro::Task<RestoreRunOutcome> EditorViewModel::runRestore(RestoreRunRequest request, CancellationToken cancellation) {
    // Holds the model alive across the awaits, even if its other owners let go during the run.
    auto self = shared_from_this();
    if (refusesBakeWhileLoading()) co_return RestoreRunOutcome::refused;
    // An operations service, when present, takes over the whole run, and nothing of the
    // model-based path below is executed.
    if (auto operations = services_.operations) {
        QCoro::Task<RestoreRunOutcome> given = operations->runRestore(self, request);
        co_return co_await given;
    }
    QCoro::Task<RestoreRunOutcome> own = runRestoreWithModels(request, std::move(cancellation));
    co_return co_await own;
}

QCoro::Task<RestoreRunOutcome> EditorViewModel::runRestoreWithModels(RestoreRunRequest request,
                                                                    CancellationToken cancellation) {
    auto self = shared_from_this();
    RestoreRunState run;
    run.request = request;
    run.cancellation = std::move(cancellation);
    // A refused set-up returns before processing and progress are switched on, so finishRestoreRun
    // is not needed on this path.
    if (!setUpRestoreRun(run)) co_return run.outcome;

    try {
        QCoro::Task<> stages = runRestoreStages(run);
        co_await stages;
        run.outcome = RestoreRunOutcome::committed;
    } catch (const CancellationError&) {
        // After another photo has been loaded, the outcome is stale and no status is written,
        // because the message line now belongs to the new session.
        if (loadSession_ == run.session) {
            setStatusMessage(StatusMessage("status.restoreCancelled"));
            run.outcome = RestoreRunOutcome::cancelled;
        } else {
            run.outcome = RestoreRunOutcome::stale;
        }
    } catch (const RestoreRunStale&) {
        run.outcome = RestoreRunOutcome::stale;
    } catch (const RestoreRunFailure&) {
        // The session is tested first, then the token, and only what remains counts as a real
        // failure with a message. This also sorts out stages that report a cancel as a plain
        // failure.
        if (loadSession_ != run.session) {
            run.outcome = RestoreRunOutcome::stale;
        } else if (run.cancellation.isCancelled()) {
            run.outcome = RestoreRunOutcome::cancelled;
        } else {
            reportRestoreFailure(run);
            run.outcome = RestoreRunOutcome::failed;
        }
    }

    // The end of the run. A failed or cancelled run never committed, so the photo
    // keeps what it had, and nothing is stored or replayed.
    if (loadSession_ == run.session && !run.cancellation.isCancelled() && run.committed) {
        // Stored before the replay, so a replay that is cancelled midway still leaves the restore
        // itself in the cache.
        storeBakeInCache();
        if (run.isSettingsRun()) {
            QCoro::Task<> replaying = replayDownstreamBakes(run.pending, run.cancellation);
            co_await replaying;
        }
    }
    // Reached for each outcome once set-up has succeeded, because set-up turned on the processing
    // state that has to be turned off here.
    finishRestoreRun(run.session, run.reportsProgress());
    co_return run.outcome;
}

// ---- set-up ----

bool EditorViewModel::setUpRestoreRun(RestoreRunState& run) {
    const RestoreRunRequest& request = run.request;
    if (run.cancellation.isCancelled()) {
        run.outcome = RestoreRunOutcome::cancelled;
        return false;
    }
    // Set ahead of the checks so that each early return below reports a refusal without setting it
    // again.
    run.outcome = RestoreRunOutcome::refused;
    if (!importedFullCI_) return false;
    run.session = loadSession_;

    const RestoreConfiguration config = runConfiguration(*this, request);
    run.configuration = config;
    // Only 2 and 4 are upscale factors; a configured 3 runs as 1.
    run.factor = config.scale == 2 || config.scale == 4 ? config.scale : 1;
    // A denoise change runs the face stage only if face restore is chosen in the panel and at
    // least one face is enabled. Other triggers need only the run's configuration to ask for it.
    run.faceStage = isGfpgan(config.faceMode) &&
                    (request.trigger != Trigger::denoiseChanged || (isGfpgan(faceMode_) && enabledFaceCount() > 0));
    run.protect = config.faceMode.kind() == RestoreFaceMode::Kind::protect;

    // Refusals, before anything changes. "No face enabled" counts only for a run
    // that restores the enabled faces: a run over all faces (the profile run) does
    // not wait for the face count and lets the face service find them.
    const bool noDenoise = !request.denoiseMethod;
    // True when there is no denoise, no upscale and no face to restore. Deblur is left out on
    // purpose: it is tested inside, so a deblur-only run still goes through.
    const bool candidate = (!run.faceStage && noDenoise && run.factor == 1) ||
                           (run.faceStage && request.enabledFacesOnly && request.trigger == Trigger::savedSettings &&
                            enabledFaceCount() == 0 && !request.replay && run.factor == 1 && noDenoise);
    if (candidate) {
        // Only a settings run is refused as having nothing selected. A restoreRemoved run with the
        // same empty settings goes on, since its result is the photo without the restore.
        if (request.trigger == Trigger::savedSettings && !committedDenoise_.method &&
            config.deblurMode == RestoreDeblurMode::off) {
            setStatusMessage(StatusMessage("status.restoreNothingSelected"));
            return false;
        }
        run.denoiseMethod = std::nullopt;
    } else if (noDenoise || !(request.denoiseStrength >= 1)) {
        run.denoiseMethod = std::nullopt;
    } else if (*request.denoiseMethod == DenoiseBakeMethod::neural && !models().isNeuralDenoiseModelAvailable()) {
        setStatusMessage(modelMissingMessage("restore.denoiseUnavailable"));
        return false;
    } else {
        run.denoiseMethod = request.denoiseMethod;
    }
    if (config.deblurMode != RestoreDeblurMode::off && !models().isDeblurModelAvailable(deblurModel(config.deblurMode))) {
        setStatusMessage(modelMissingMessage("restore.deblurUnavailable"));
        return false;
    }
    // A settings run is not refused for a missing face model at this point; the other triggers
    // stop before anything changes.
    if (request.trigger != Trigger::savedSettings && run.faceStage && !models().isFaceModelAvailable(config.faceModel)) {
        setStatusMessage(StatusMessage("status.facesFailed", {title(config.faceModel)}));
        return false;
    }

    // The state before the run, for the commit and its undo entry.
    run.beforeImage = pipeline_.renderCGImage(fullCIImage_ ? *fullCIImage_ : *importedFullCI_);
    run.beforeFlags = captureBakeFlags();
    // Only commits that rebuild the later bakes put these snapshots in their undo entry, so a
    // settings run does not collect them.
    if (request.trigger != Trigger::savedSettings) run.beforeDownstream = captureDownstreamSnapshots();
    run.pending = pendingDownstreamBakes();

    // From here on set-up must not return false, since the caller would then skip finishRestoreRun
    // and leave the processing flag on.
    setIsProcessing(true);
    if (run.reportsProgress()) beginRestoreProgress();
    if (run.isSettingsRun()) setCompareBeforeImage(QImage());

    // The run starts from the imported photo, not the working image, so repeated restores do not
    // stack on each other.
    run.base = pipeline_.renderCGImage(*importedFullCI_);
    // The labels start as the current ones, so a stage that does not run commits the name already
    // shown.
    run.faceLabel = faceEngineLabel_;
    run.denoiseLabel = denoiseEngineLabel_;
    run.deblurLabel = deblurEngineLabel_;
    run.upscaleLabel = srEngineLabel_;
    // The inpainted image already contains the committed denoise, so it can serve as a start only
    // while method and strength are both unchanged.
    if (run.isSettingsRun() && request.denoiseMethod == committedDenoise_.method &&
        request.denoiseStrength == committedDenoise_.strength) {
        run.inpaintedStart = inpaintedRestoreBase(run.base);
    }
    run.weights = stageWeights(run);
    run.committed = false;
    // Failed is the standing outcome until the stages finish or a handler chooses another.
    run.outcome = RestoreRunOutcome::failed;
    return true;
}

// ---- checks and failures ----

void EditorViewModel::restoreResumeCheck(const RestoreRunState& run) const {
    // For use after each await, since the photo or the token can change while a stage is
    // suspended. It throws, so the stages need no return codes; a cancel combined with a new
    // session still ends as stale in the handler.
    run.cancellation.throwIfCancelled();
    if (loadSession_ != run.session) throw RestoreRunStale{};
}

void EditorViewModel::reportRestoreFailure(const RestoreRunState& run) {
    // Faces are named in the message only in a settings run with a face stage whose denoise was
    // either not needed or already done; otherwise the general message is shown.
    const bool facesFailed = run.isSettingsRun() && run.faceStage && (!run.denoiseMethod || run.denoiseDone);
    setStatusMessage(facesFailed ? StatusMessage("status.facesFailed", {title(run.configuration.faceModel)})
                                 : StatusMessage("status.surfaceCleanFailed"));
}

void EditorViewModel::finishRestoreRun(const QUuid& session, bool reportsProgress) {
    // A newer session may have started its own processing, so an outdated run must not switch its
    // flag or progress off.
    if (loadSession_ != session) return;
    setIsProcessing(false);
    if (reportsProgress) endRestoreProgress();
}

// ---- requests of the panels ----

RestoreRunRequest EditorViewModel::restoreRequestWithSelectedDenoise(bool reportsProgress) const {
    RestoreRunRequest request;
    request.reportsProgress = reportsProgress;
    // A neural bake turned down to 0 arrives here as settings without a method, giving a
    // denoiseChanged run that removes it.
    if (const auto selected = selectedDenoiseSettings()) {
        request.denoiseMethod = selected->method;
        request.denoiseStrength = selected->strength;
        request.trigger = Trigger::denoiseChanged;
    } else {
        // Repeating the committed values keeps the existing denoise in the result and lets set-up
        // consider the inpainted starting image.
        request.denoiseMethod = committedDenoise_.method;
        request.denoiseStrength = committedDenoise_.strength;
        request.trigger = Trigger::savedSettings;
    }
    return request;
}

void EditorViewModel::removeBakedWaveletDenoise() {
    if (committedDenoise_.method != DenoiseBakeMethod::wavelet) return;
    // The missing method is what drops the denoise; waveletRemoved makes runConfiguration keep the
    // scale, faces and deblur that are applied.
    startRestore(RestoreRunRequest{.denoiseMethod = std::nullopt, .trigger = Trigger::waveletRemoved,
                                   .denoiseStrength = 10.0});
}

void EditorViewModel::convertBakedWaveletDenoiseToLive() {
    if (committedDenoise_.method != DenoiseBakeMethod::wavelet) return;
    // Runs like the removal above, but the commit also switches on the live wavelet denoise at the
    // bake's old strength and puts both adjustment states in the undo entry.
    startRestore(RestoreRunRequest{.denoiseMethod = std::nullopt, .trigger = Trigger::waveletToLive,
                                   .denoiseStrength = 10.0});
}

}  // namespace quill
