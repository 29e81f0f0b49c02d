// EditorViewModel: the single AI bakes — colourise, background removal, the deblur
// tool and the profile's neural denoise — and the deblur pass they share with the
// rebuild after a restore.
#include "Editor/EditorViewModel.h"

#include "Editor/AIBakeModels.h"
#include "Editor/ModelMissingMessage.h"
#include "Platform/L10n.h"
#include "Platform/Log.h"
#include "Restoration/DeblurChoices.h"

#include <cmath>

namespace quill {
namespace {

using Status = StatusMessage;

// Turns away infinite extents as well as empty ones, because a render needs a bounded area. Both
// sides must exceed one pixel.
bool hasPixels(const Image& image) {
    const Rect integral = image.extent().integral();
    return !image.isEmpty() && !integral.isInfinite() && integral.width > 1 && integral.height > 1;
}

}  // namespace

// ---- the shared shape ----

std::optional<Image> EditorViewModel::bakeSourceImage() const {
    // The working image comes first, so successive bakes build on one another; the imported image
    // serves only when there is no working image. The result is empty when neither exists, and
    // callers must check.
    return fullCIImage_ ? fullCIImage_ : importedFullCI_;
}

// Runs a bake's job in the pool and hands back its output only if it succeeded, was not cancelled
// and the same photo is still open. In the other cases it returns nothing and the caller just
// leaves, since any message has been handled here.
QCoro::Task<std::optional<EditorViewModel::BakeOutput>> EditorViewModel::awaitBakeModel(
    std::function<BakeOutput()> job, BakeKeys keys, bool raisesProcessing, CancellationToken cancellation) {
    auto self = shared_from_this();
    const QUuid session = loadSession_;
    if (raisesProcessing) setIsProcessing(true);
    setStatusMessage(Status(keys.progress));

    // Turns a cancellation thrown inside the job into an ordinary status, so it reaches the same
    // branch as a token cancelled while the job was finishing.
    std::function<BakeOutput()> guarded = [job = std::move(job)] {
        try {
            return job();
        } catch (const CancellationError&) {
            BakeOutput cancelled;
            cancelled.status = BakeOutput::Status::cancelled;
            return cancelled;
        }
    };
    auto running = runInPool(std::move(guarded));
    BakeOutput output = co_await running;

    // Another photo is open: nothing of this run applies to it, isProcessing included
    // (the load lowered it, and it may now belong to the new photo's work).
    if (loadSession_ != session) co_return std::nullopt;
    // The token is asked again even when the job succeeded, so a result that arrives after the
    // user cancelled is dropped instead of presented.
    if (cancellation.isCancelled() || output.status == BakeOutput::Status::cancelled) {
        setStatusMessage(std::nullopt);
    } else if (output.status == BakeOutput::Status::failed) {
        // A specific reason given by the job wins over the general failure text of the bake.
        setStatusMessage(Status(output.failureKey ? output.failureKey : keys.failure));
    } else {
        // isProcessing stays raised on success, because the caller still has to install the
        // result; finishBake lowers it. A caller that raises it must therefore reach finishBake.
        co_return output;
    }
    if (raisesProcessing) setIsProcessing(false);
    co_return std::nullopt;
}

// Call this last, once the new working image and flags are in place: the after side of the undo
// step is taken from the current members, and fullCIImage_ is dereferenced without a check. The
// before side must have been captured before any of them changed.
void EditorViewModel::finishBake(AIPixelBakeKind kind, const Image& before, const RestoreBakeFlagSnapshot& beforeFlags,
                                 const char* successKey, bool raisedProcessing) {
    EditorPixelSnapshot beforeSide{before, beforeFlags, std::nullopt, std::nullopt};
    EditorPixelSnapshot afterSide{pipeline_.renderCGImage(*fullCIImage_), captureBakeFlags(), std::nullopt,
                                  std::nullopt};
    pushPixelBakeUndo(kind, std::move(beforeSide), std::move(afterSide));
    setStatusMessage(Status(successKey));
    // Comes after the caller has set the applied flag, otherwise the cache entry would not be
    // recorded as colourised.
    if (kind == AIPixelBakeKind::colorize) storeBakeInCache();
    if (raisedProcessing) setIsProcessing(false);
}

// ---- colourise ----

QCoro::Task<> EditorViewModel::colorizeWithModel(bool marksProcessing, CancellationToken cancellation) {
    auto self = shared_from_this();
    // With marksProcessing false the check is skipped and isProcessing is left to the caller, so
    // the bake can run as a step of a larger operation.
    if (marksProcessing && isProcessing_) co_return;  // a user's command never races a running operation
    if (!bakeModels().isColorizeAvailable()) {
        setStatusMessage(Status("colorize.unavailable"));
        co_return;
    }
    const std::optional<Image> source = bakeSourceImage();
    if (!source || !hasPixels(*source)) {
        setStatusMessage(Status("colorize.loadFailed"));
        co_return;
    }
    // Taken before the wait and before any setter, so undo returns to the flags that belong to the
    // old pixels.
    const RestoreBakeFlagSnapshot beforeFlags = captureBakeFlags();
    // The job runs off this thread, so it takes the image and the models by value. The pipeline is
    // only a pointer into the view model, which the self held by the waiting coroutines keeps
    // alive.
    std::function<BakeOutput()> job = [models = services_.bakeModels, pipeline = &pipeline_, image = *source,
                                       cancellation] {
        BakeOutput out;
        out.before = pipeline->renderCGImage(image);
        const Bitmap* photo = out.before.backingBitmap();
        if (!photo) {
            out.failureKey = "colorize.loadFailed";
            return out;
        }
        // The colourise call takes no token, so this is the last point where a cancellation saves
        // the model run. A later one is noticed by awaitBakeModel, which then discards the result.
        cancellation.throwIfCancelled();
        auto colorized = models->colorize(*photo);
        if (!colorized) return out;
        out.result = Image::fromBitmap(*colorized);
        out.status = BakeOutput::Status::done;
        return out;
    };
    const auto output = co_await awaitBakeModel(std::move(job), {"status.colorizing", "colorize.colorizeFailed"},
                                                marksProcessing, cancellation);
    if (!output) co_return;
    // The image and flags go in first and finishBake follows, since it reads both for the undo
    // step and the cache recipe.
    presentWorkingImage(output->result);
    setColorizeApplied(true);
    setPendingColorizeBakeFromSidecar(false);
    setPreColorizeFullCI(output->before);
    setColorizeFullCI(output->result);
    finishBake(AIPixelBakeKind::colorize, output->before, beforeFlags, "colorize.applied", marksProcessing);
}

// ---- background removal ----

QCoro::Task<> EditorViewModel::removeBackground(CancellationToken cancellation) {
    auto self = shared_from_this();
    // This bake has no quiet mode: it raises isProcessing itself, so it refuses to start during
    // another operation or while loading refuses bakes.
    if (isProcessing_ || refusesBakeWhileLoading()) co_return;
    const std::optional<Image> source = bakeSourceImage();
    if (!source) {
        setStatusMessage(Status("status.backgroundRemovalFailed"));
        co_return;
    }
    const RestoreBakeFlagSnapshot beforeFlags = captureBakeFlags();
    // A painted mask is rebuilt on the cut-out when the sizes still match.
    std::optional<std::vector<std::uint8_t>> keptMask;
    std::optional<QSize> canvasSize;
    if (inpaintMaskCanvas_) {
        canvasSize = QSize(inpaintMaskCanvas_->width(), inpaintMaskCanvas_->height());
        // The bytes are copied now, before the result replaces the working image. An unpainted
        // canvas leaves keptMask empty, and the cut-out is then presented without a mask.
        if (inpaintMaskCanvas_->hasPaint()) keptMask = inpaintMaskCanvas_->bytes();
    }
    std::function<BakeOutput()> job = [models = services_.bakeModels, pipeline = &pipeline_, image = *source,
                                       cancellation] {
        BakeOutput out;
        out.before = pipeline->renderCGImage(image);
        cancellation.throwIfCancelled();
        auto cut = models->cutOut(image);
        if (!cut) {
            // Without a segmentation model the user is told which one is missing, not only that it failed.
            if (cut.error() == RemovalError::unavailable) out.failureKey = "status.backgroundRemovalNoModel";
            // A subject model that finds people only finds nothing in a photo of a thing: say so.
            if (cut.error() == RemovalError::noForeground && models->isSubjectModelPeopleOnly())
                out.failureKey = "status.backgroundRemovalPeopleOnly";
            return out;
        }
        // Rendering the cut inside the job keeps that work in the pool and gives the caller
        // finished pixels.
        out.result = pipeline->renderCGImage(*cut);
        out.status = BakeOutput::Status::done;
        return out;
    };
    const auto output = co_await awaitBakeModel(
        std::move(job), {"status.removingBackground", "status.backgroundRemovalFailed"}, true, cancellation);
    if (!output) co_return;
    const Rect extent = output->result.extent().integral();
    // Rounds instead of truncating, so a width held as 3999.9999 becomes 4000 and still matches
    // the canvas.
    const QSize resultSize(int(std::lround(extent.width)), int(std::lround(extent.height)));
    // Mask bytes line up with the pixels only at equal size. A 4000 by 3000 mask is kept for a
    // 4000 by 3000 cut-out and dropped for any other size; without a canvas the comparison is
    // false.
    if (keptMask && canvasSize == resultSize) {
        presentWorkingImage(output->result, std::move(keptMask));
    } else {
        presentWorkingImage(output->result);
    }
    // From here on storeBakeInCache declines to store the working image.
    setBackgroundRemoved(true);
    setPreCutoutFullCI(output->before);
    setCutoutFullCI(output->result);
    finishBake(AIPixelBakeKind::cutout, output->before, beforeFlags, "status.backgroundRemoved", true);
}

// ---- deblur ----

EditorViewModel::DeblurPassPlan EditorViewModel::deblurPassPlan() const {
    // Gathers on the calling thread what a pass needs, so runDeblurPass can work in the pool
    // without reading the view model's settings. A setting changed during the run does not affect
    // it.
    DeblurPassPlan plan{services_.bakeModels, std::nullopt, loadSavedDeblurRegion(), &pipeline_};
    const DeblurModelID model = models().savedDeblurModel();
    // The model stays empty when the saved one is unavailable. deblurWithModel reports that to the
    // user, while runDeblurPass returns bakeFailed.
    if (models().isDeblurModelAvailable(model)) plan.model = model;
    return plan;
}

// Does the deblur itself for both deblurImage and deblurWithModel. It changes no editor state,
// reports failure as a value and lets cancellation out as an exception, so a caller needs a
// handler around it.
std::expected<Image, EditorViewModel::RestoreRebuildError> EditorViewModel::runDeblurPass(
    const DeblurPassPlan& plan, const Image& image, const CancellationToken& cancellation) {
    if (!plan.model) return std::unexpected(RestoreRebuildError::bakeFailed);
    const Image input = plan.pipeline->renderCGImage(image);
    auto deblurred = plan.models->deblur(input, *plan.model, cancellation);
    // Asked before the error is looked at, so a run that ended because of a cancellation is not
    // logged as a failed deblur.
    cancellation.throwIfCancelled();
    if (!deblurred) {
        qCWarning(logCategory("Deblur")).noquote() << describeDeblurError(deblurred.error());
        return std::unexpected(RestoreRebuildError::bakeFailed);
    }
    // A skipped model still comes with an image, but accepting it would mark the photo as
    // deblurred when the model had not worked on it.
    if (deblurred->modelSkipped) return std::unexpected(RestoreRebuildError::bakeFailed);
    std::optional<Image> subjectMask;
    // Full mode needs no subject mask, so the extra segmentation run is spared.
    if (plan.region != DeblurRegionMode::full) {
        // Without a mask the blend keeps the whole deblurred image.
        if (auto mask = plan.models->subjectMask(input)) subjectMask = *mask;
        cancellation.throwIfCancelled();
    }
    return plan.pipeline->renderCGImage(blendDeblurRegion(input, deblurred->image, subjectMask, plan.region));
}

QCoro::Task<std::expected<Image, EditorViewModel::RestoreRebuildError>> EditorViewModel::deblurImage(
    Image image, CancellationToken cancellation) {
    // Returns only the deblurred image: no status text, flag or undo step is touched. It does not
    // compare loadSession_ either, so the caller has to check that the photo is still the same
    // one.
    auto self = shared_from_this();
    using Result = std::expected<Image, RestoreRebuildError>;
    std::function<std::optional<Result>()> job = [plan = deblurPassPlan(), image,
                                                  cancellation]() -> std::optional<Result> {
        try {
            return runDeblurPass(plan, image, cancellation);
        } catch (const CancellationError&) {
            // Cancellation leaves the pool as an empty optional, which keeps it apart from
            // bakeFailed; it is thrown again after the wait.
            return std::nullopt;
        }
    };
    auto running = runInPool(std::move(job));
    std::optional<Result> result = co_await running;
    if (!result) throw CancellationError{};
    co_return std::move(*result);
}

QCoro::Task<> EditorViewModel::deblurWithModel(bool marksProcessing, CancellationToken cancellation) {
    auto self = shared_from_this();
    if (marksProcessing && isProcessing_) co_return;  // a user's command never races a running operation
    // The plan is made once and reused by the job, so the model checked here is the one that runs.
    const DeblurPassPlan plan = deblurPassPlan();
    if (!plan.model) {
        setStatusMessage(modelMissingMessage("restore.deblurUnavailable"));
        co_return;
    }
    const std::optional<Image> source = bakeSourceImage();
    if (!source) co_return;
    const RestoreBakeFlagSnapshot beforeFlags = captureBakeFlags();
    std::function<BakeOutput()> job = [plan, image = *source, cancellation] {
        BakeOutput out;
        out.before = plan.pipeline->renderCGImage(image);
        // Works on the rendered before image, so the undo side and the model's input come from the
        // same pixels.
        auto deblurred = runDeblurPass(plan, out.before, cancellation);
        if (!deblurred) return out;
        out.result = std::move(*deblurred);
        out.status = BakeOutput::Status::done;
        return out;
    };
    const auto output = co_await awaitBakeModel(std::move(job), {"status.deblurProcessing", "deblur.failed"},
                                                marksProcessing, cancellation);
    if (!output) co_return;
    presentWorkingImage(output->result);
    // The cache recipes read this flag to tell whether the tool's deblur is in the pixels, so it
    // must be set before anything is stored.
    setToolDeblurApplied(true);
    setDeblurBakeApplied(true);
    setPendingDeblurBakeFromSidecar(false);
    setDeblurEngineLabel(L10n::text("engine.coreML"));
    setPreDeblurFullCI(output->before);
    setDeblurFullCI(output->result);
    finishBake(AIPixelBakeKind::deblur, output->before, beforeFlags, "deblur.applied", marksProcessing);
}

// ---- the profile's neural denoise ----

QCoro::Task<> EditorViewModel::runProfileDenoiseBake(CancellationToken cancellation) {
    // Unlike the other bakes this one pushes no undo step, shows no success message and does not
    // store in the cache, as it never calls finishBake. It also leaves isProcessing to its caller.
    auto self = shared_from_this();
    const std::optional<Image> source = bakeSourceImage();
    if (!source) co_return;
    if (!bakeModels().isNeuralDenoiseAvailable()) {
        setStatusMessage(modelMissingMessage("restore.denoiseUnavailable"));
        co_return;
    }
    constexpr double kStrength = 10.0;
    std::function<BakeOutput()> job = [models = services_.bakeModels, pipeline = &pipeline_, image = *source,
                                       cancellation] {
        BakeOutput out;
        out.before = pipeline->renderCGImage(image);
        auto denoised = models->denoise(out.before, kStrength, DenoiseBakeMethod::neural, cancellation);
        if (!denoised || denoised->modelSkipped) return out;  // the model did not make this image
        out.result = pipeline->renderCGImage(denoised->image);
        out.status = BakeOutput::Status::done;
        return out;
    };
    const auto output = co_await awaitBakeModel(
        std::move(job), {"status.denoiseProcessing", "status.surfaceCleanFailed"}, false, cancellation);
    if (!output) co_return;
    // The full and preview images are replaced together, so the view does not go on showing the
    // picture from before the denoise.
    setFullCIImage(output->result);
    setPreviewCIImage(output->result);
    // Set before the denoise is committed. In the opposite order there would be a moment with
    // strength 10 committed but not applied, the state in which storeBakeInCache refuses to store.
    setDenoiseBakeApplied(true);
    setCommittedDenoise(DenoiseSettings{.method = DenoiseBakeMethod::neural, .strength = kStrength});
    setDenoiseEngineLabel(title(DenoiseBakeMethod::neural));
}

}  // namespace quill
