// The profile run on the open photo: applyProfile and the workspace's command that
// applies the active profile. See EditorViewModel.h, "the profile run".
#include "Editor/EditorViewModel.h"

#include "Editor/AIBakeModels.h"
#include "Render/LUTCubeCache.h"

namespace quill {

namespace {

// Used both for the settings left by resetToImportedPixels and for the restore request, so the two
// agree.
constexpr double kProfileDenoiseStrength = 10.0;

}  // namespace

QCoro::Task<ProfileRunOutcome> EditorViewModel::applyProfile(EditProfile profile, CancellationToken cancellation) {
    auto self = shared_from_this();
    // No open photo counts as success: there is nothing to apply.
    if (originalImage_.isNull()) co_return ProfileRunOutcome::succeeded();
    // The refusal has just set its status text, which stepFailure reads back as the reason.
    if (refusesBakeWhileLoading()) co_return stepFailure();
    if (auto operations = services_.operations) {
        co_await operations->applyProfile(self, profile);
        co_return ProfileRunOutcome::succeeded();
    }
    co_return co_await runProfileSteps(std::move(profile), std::move(cancellation));
}

// Takes the reason from the status line, so the failing step must set its text before this is
// called. With no status the reason is empty.
ProfileRunOutcome EditorViewModel::stepFailure() const {
    return ProfileRunOutcome::failed(
        ProfileRunFailure::stepFailed(statusMessage_ ? statusMessage_->text() : QString()));
}

// Puts the imported pixels back as the working images, so a profile does not bake on top of
// earlier bakes. The flags go with the pixels: one left set would claim a bake the image no longer
// has. Unless both imported images exist, nothing changes.
void EditorViewModel::resetToImportedPixels() {
    if (!importedFullCI_ || !importedPreviewCI_) return;
    setFullCIImage(importedFullCI_);
    setPreviewCIImage(importedPreviewCI_);
    setFaceRestoreApplied(false);
    setDenoiseBakeApplied(false);
    setCommittedDenoise(DenoiseSettings{.method = std::nullopt, .strength = kProfileDenoiseStrength});
    syncNeuralDenoiseSelection();
    setDeblurBakeApplied(false);
    clearPixelBakes();
    setSuperResScale(1);
}

// Runs the steps in a fixed order: LUT check, pixel reset, adjustments, denoise or faces, then
// colorize. Each suspension is followed by a stale check, since another photo may have been opened
// meanwhile and must not receive this run's results.
QCoro::Task<ProfileRunOutcome> EditorViewModel::runProfileSteps(EditProfile profile, CancellationToken cancellation) {
    auto self = shared_from_this();
    // Registered before the adjustments change, so that undo returns to the state before the
    // profile.
    registerAdjustmentUndo();
    const QUuid session = loadSession_;
    // A newly opened photo has a new session, so it ends the run just as a cancel does.
    const auto stale = [&] { return loadSession_ != session || cancellation.isCancelled(); };

    // Checked before the reset, so a missing LUT fails the run while the photo's pixels and
    // adjustments are still as they were.
    if (const auto step = profile.firstStep(ProfileStepKind::lut)) {
        if (const auto* lut = step->payload.get<ProfileStepPayload::LUT>()) {
            if (!services_.lutProvider->preparedLUT(lut->id)) {
                setStatusMessage(StatusMessage("profileStep.lutMissing", {lut->name}));
                co_return ProfileRunOutcome::failed(ProfileRunFailure::lutMissing(lut->name));
            }
        }
    }

    resetToImportedPixels();
    // Taken after the reset, so the profile's edit steps analyse unbaked pixels. The working
    // preview serves when nothing was imported.
    std::optional<Image> analysisImage = importedPreviewCI_ ? importedPreviewCI_ : previewCIImage_;
    applyProfileEditSteps(profile, std::move(analysisImage));
    // Applied after the edit steps, so the locked aspect has the last word on the crop.
    if (const auto aspect = profile.lockedCropAspect()) {
        EditAdjustments locked = adjustments_;
        locked.cropAspect = *aspect;
        setAdjustments(locked);
    }
    if (stale()) co_return ProfileRunOutcome::cancelled();
    // Shows the adjustments at once, ahead of the bakes below.
    schedulePreviewRender(true);

    const auto faces = profile.faceRestoreSettings();
    const bool denoises = profile.containsStep(ProfileStepKind::bakeDenoise);
    std::optional<RestoreBakeFlagSnapshot> beforeFlags;
    std::optional<Image> before;
    // The picture and flags from before the denoise are captured now, because
    // commitRestoreOnCanvas needs them once the bake has replaced the pixels. The face path goes
    // through runRestore and does not use them.
    if (!faces && denoises) {
        beforeFlags = captureBakeFlags();
        if (const auto source = bakeSourceImage()) before = pipeline_.renderCGImage(*source);
    }

    // Denoise bakes here only without faces. With both steps, the restore request below carries
    // the denoise, so it is not applied twice.
    if (denoises && !faces) {
        if (stale()) co_return ProfileRunOutcome::cancelled();
        co_await runProfileDenoiseBake(cancellation);
        if (stale()) co_return ProfileRunOutcome::cancelled();
        // A missing model or a failed denoise leaves its status text.
        if (!denoiseBakeApplied_) co_return stepFailure();
    }

    if (faces) {
        if (stale()) co_return ProfileRunOutcome::cancelled();
        // A settings run keeps its result without the faces when their model is
        // missing; a profile asked for them, so the photo fails instead.
        if (!models().isFaceModelAvailable(faces->model)) {
            setStatusMessage(StatusMessage("status.facesFailed", {title(faces->model)}));
            co_return stepFailure();
        }
        selectFaceModel(faces->model);
        if (restoreScaleChoice_ != faces->upscale) setRestoreScaleChoice(faces->upscale);
        RestoreRunRequest request;
        // A profile with faces and denoise gets both from this one run; with faces alone the
        // method stays empty.
        request.denoiseMethod = denoises ? std::optional(DenoiseBakeMethod::neural) : std::nullopt;
        request.scaleFromConfiguration = true;
        request.enabledFacesOnly = false;
        request.reportsProgress = false;
        request.trigger = RestoreRunTrigger::savedSettings;
        request.replay = false;
        request.denoiseStrength = kProfileDenoiseStrength;
        const RestoreRunOutcome outcome = co_await runRestore(request, cancellation);
        // A stale run ends as cancelled, not failed: the photo it was for is no longer the open
        // one.
        switch (outcome) {
        case RestoreRunOutcome::committed: break;
        case RestoreRunOutcome::cancelled:
        case RestoreRunOutcome::stale: co_return ProfileRunOutcome::cancelled();
        case RestoreRunOutcome::refused:
        case RestoreRunOutcome::failed: co_return stepFailure();
        }
        if (stale()) co_return ProfileRunOutcome::cancelled();
    } else if (denoiseBakeApplied_ || deblurBakeApplied_) {
        if (stale()) co_return ProfileRunOutcome::cancelled();
        if (fullCIImage_) {
            // The recorded configuration has to match what this run baked. No faces were restored,
            // so a face model becomes protect; deblur is off unless its bake is applied; the scale
            // is 1, as the reset left it.
            RestoreConfiguration configuration = currentRestoreConfiguration();
            if (configuration.faceMode.model()) configuration.faceMode = RestoreFaceMode::protect();
            if (!deblurBakeApplied_) configuration.deblurMode = RestoreDeblurMode::off;
            configuration.scale = 1;
            setAppliedRestoreConfiguration(configuration);
            presentWorkingImage(*fullCIImage_);
            if (before && beforeFlags) commitRestoreOnCanvas(*before, *beforeFlags, std::nullopt, configuration);
        }
    }

    // Comes last, so it follows any denoise or face bake.
    if (profile.containsStep(ProfileStepKind::colorize)) {
        if (stale()) co_return ProfileRunOutcome::cancelled();
        if (!bakeModels().isColorizeAvailable()) {
            setStatusMessage(StatusMessage("colorize.unavailable"));
            co_return ProfileRunOutcome::failed(ProfileRunFailure::colorizeUnavailable());
        }
        co_await runColorizeBake(false, cancellation);
        // A colourisation dropped for another photo says nothing on it.
        if (stale()) co_return ProfileRunOutcome::cancelled();
        // runColorizeBake returns no outcome, so success is read from the flag.
        if (!colorizeApplied_) {
            setStatusMessage(StatusMessage("colorize.colorizeFailed"));
            co_return ProfileRunOutcome::failed(ProfileRunFailure::colorizeFailed());
        }
    }
    co_return ProfileRunOutcome::succeeded();
}

void EditorViewModel::applyProfileAdjustments() {
    if (originalImage_.isNull()) return;
    const TaskHandle previous = profileAdjustmentsTask_;
    // Cancelled on both paths, so an earlier profile run cannot go on over the defaults set below.
    previous.cancel();
    if (!activeProfile()) {
        profileAdjustmentsTask_ = {};
        registerAdjustmentUndo();
        setAdjustments(EditAdjustments::defaultValue());
        // Neutral adjustments do not undo baked pixels, so a photo with a bake needs the full
        // reset; otherwise a new render is enough.
        if (hasAnyPixelBake()) {
            resetAllEdits();
        } else {
            schedulePreviewRender(true);
        }
        setStatusMessage(StatusMessage("status.noProfileManual"));
        return;
    }
    std::weak_ptr<EditorViewModel> weak = weak_from_this();
    // The new task receives the old handle, so that it can wait for that run to end.
    profileAdjustmentsTask_ = TaskHandle::start([weak, previous](CancellationToken token) {
        return runProfileAdjustmentsTask(weak, previous, token);
    });
}

QCoro::Task<> EditorViewModel::runProfileAdjustmentsTask(std::weak_ptr<EditorViewModel> weak, TaskHandle previous,
                                                         CancellationToken cancellation) {
    // Two runs never interleave: the cancelled one ends (and leaves its undo entries
    // whole) before this one starts.
    co_await previous.wait();
    auto model = weak.lock();
    // With runs A, B and C started quickly, B is cancelled while it waits for A and ends here; C
    // waits for B and is the one that applies.
    if (!model || cancellation.isCancelled()) co_return;
    // Read after the wait, so a profile switched in the meantime is the one applied.
    const auto profile = model->activeProfile();
    if (!profile) co_return;
    const QUuid session = model->loadSession_;
    const ProfileRunOutcome outcome = co_await model->applyProfile(*profile, cancellation);
    // Keeps this run's message off a photo opened since, and off a newer run.
    if (cancellation.isCancelled() || model->loadSession_ != session) co_return;
    switch (outcome.kind) {
    case ProfileRunOutcome::Kind::succeeded:
        model->setStatusMessage(StatusMessage("status.profileApplied", {profile->name}));
        break;
    case ProfileRunOutcome::Kind::failed:  // the run left the failure's status text
    case ProfileRunOutcome::Kind::cancelled: break;
    }
}

}  // namespace quill
