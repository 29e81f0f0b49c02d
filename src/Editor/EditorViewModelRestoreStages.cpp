// EditorViewModel: the stages of a restore run — face list and regions, denoise,
// deblur, face restoration, upscale and the paste of the restored faces — and the
// completion status of each way a run can end with a commit.
#include "Editor/RestoreRunState.h"

#include "Editor/RectConversion.h"
#include "Editor/RestoreRunModels.h"
#include "Platform/L10n.h"
#include "Restoration/FaceCompositing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {
namespace {

// How far the face regions of the denoise and deblur blends reach beyond a face.
constexpr double kFaceRegionFeather = 0.42;
// Fills the place of the denoise or deblur label in the surface-cleaned status when that one of
// the two did not run.
const QString kNotDone = QStringLiteral("\u2014");

// Begins a stage of `weight` when the run reports progress: the stage's progress
// handler, else none.
std::function<void(double)> beginStage(EditorViewModel& model, const RestoreRunState& run, double weight,
                                       bool estimatesTimeLeft = false) {
    // An empty handler goes with a run that shows no progress; the matching finishRestoreStage
    // calls are guarded by the same test, so no stage is finished that was not begun.
    if (!run.reportsProgress()) return {};
    model.beginRestoreStage(weight, estimatesTimeLeft);
    return model.restoreStageProgressHandler();
}

// Lanczos is named whatever the blend, since the blend then had no part in the result. A blend
// from 0.99 up counts as the full model; below it the share is named, so 0.6 is passed on as 60.
QString upscaleLabel(const SuperResolutionResult& result, double blend) {
    if (result.usedLanczos) return L10n::text("engine.lanczos");
    if (blend >= 0.99) return L10n::text("engine.realESRGAN");
    return L10n::format("engine.esrganPercent", blend * 100.0);
}

// `processed` with the base image's pixels kept inside the face regions, so that
// the denoise and the deblur do not smooth or sharpen faces.
Image keepFaces(const RestoreRunState& run, const Image& processed) {
    // The faces come from run.base and not from the image of the stage before, so after denoise
    // and deblur together they still hold the base's pixels. run.regions must be filled before
    // either stage runs.
    return blendInsideFaceRegions(run.base, processed, run.regions, run.protect, kFaceRegionFeather);
}

// The pasted image as pixels. The paste changes nothing outside the crops'
// rectangles (scaled by `scale`), so only those are rendered, over a copy of the
// base's pixels; a base that is not pixels at the origin renders whole.
Image flattenedPaste(const ImagePipeline& pipeline, const Image& pasted, const Image& base,
                     const std::vector<RestoredFaceCrop>& crops, double scale) {
    // Copying rows works only when pixel positions and image coordinates agree: the base has a
    // bitmap, its extent starts at the origin with the bitmap's size, and the pasted image has
    // that same extent. Otherwise the whole image is rendered.
    const Bitmap* pixels = base.backingBitmap();
    const Rect extent = base.extent();
    if (!pixels || extent != Rect{0, 0, double(pixels->width()), double(pixels->height())} ||
        pasted.extent() != extent) {
        return pipeline.renderCGImage(pasted);
    }
    Bitmap out = *pixels;
    for (const RestoredFaceCrop& crop : crops) {
        const Rect r = crop.rect;
        const double s = std::max(0.001, scale);
        // The scaled rectangle is rounded outwards with one more pixel on each side, so that edge
        // pixels touched by resampling are included. With x 10.3, width 20 and scale 2, the left
        // edge is floor(20.6) - 1 = 19 and the right edge ceil(60.6) + 1 = 62, a target 43 wide
        // before it is cut to the extent.
        const double x0 = std::floor(r.x * s) - 1, y0 = std::floor(r.y * s) - 1;
        const Rect target = Rect{x0, y0, std::ceil((r.x + r.width) * s) + 1 - x0,
                                 std::ceil((r.y + r.height) * s) + 1 - y0}
                                .intersected(extent);
        // Skips a crop that lies outside the image once cut to the extent. Written as a negation
        // so that a NaN size is skipped too.
        if (!(target.width >= 1 && target.height >= 1)) continue;
        auto region = pipeline.context().renderBitmap(pasted, target);
        if (!region) return pipeline.renderCGImage(pasted);
        // The rectangle's y counts from the bottom, the bitmap's rows from the top. In an image
        // 100 high, a target at y 10 with height 20 begins at row 100 - 30 = 70.
        const int top = int(extent.height - (target.y + target.height));  // rows run from the top
        for (int row = 0; row < region->height(); ++row) {
            // Pixels take four bytes, hence the offset of 4 * x. A whole region row is copied, so
            // its bytesPerRow must cover the target's width and no more, or the copy would run
            // past the target.
            std::memcpy(out.mutableRow(top + row) + 4 * std::int64_t(target.x), region->row(row),
                        std::size_t(region->bytesPerRow()));
        }
    }
    return Image::fromBitmap(std::move(out));
}

// The factor becomes the first argument of the message and `more` follows it, so the texts behind
// the keys must number their arguments in that order.
StatusMessage factorMessage(const char* key, int factor, QStringList more = {}) {
    return StatusMessage(key, QStringList{QString::number(factor)} + more);
}

// A result over the pixel budget is enlarged less than asked, or not at all: the
// status says so instead of naming the factor asked for.
std::optional<StatusMessage> upscaleShortfall(const RestoreRunState& run) {
    // Requests above 4 are measured against 4, so a factor of 8 enlarged 4 times is no shortfall.
    // An applied scale of 0 means that no upscale ran and gives no message. Asked 4 and applied 2
    // names both numbers; asked 4 and applied 1 says that nothing was enlarged.
    const int asked = std::min(run.factor, 4);
    if (run.upscaleApplied < 1 || run.upscaleApplied >= asked) return std::nullopt;
    if (run.upscaleApplied == 1) return StatusMessage("status.upscaleTooLargeNone", {QString::number(asked)});
    return StatusMessage("status.upscaleTooLarge", {QString::number(asked), QString::number(run.upscaleApplied)});
}

}  // namespace

// Runs the stages in a fixed order, each taking the image the one before left: denoise, deblur,
// then either the face path or a plain upscale and commit. `run` is held by reference across every
// suspension, so the caller must keep it alive until the task ends. Failure and cancellation leave
// as exceptions, before the commit.
QCoro::Task<> EditorViewModel::runRestoreStages(RestoreRunState& run) {
    const RestoreRunRequest& request = run.request;
    const RestoreConfiguration& config = run.configuration;

    // The face list: a re-run goes by the faces known (found again when none are).
    const bool rerun = request.trigger == RestoreRunTrigger::waveletRemoved ||
                       request.trigger == RestoreRunTrigger::waveletToLive ||
                       request.trigger == RestoreRunTrigger::restoreRemoved;
    if (run.faceStage && (rerun || request.replay)) {
        // The boxes of disabled faces are taken as well; which faces are off is decided anew from
        // the configuration when the list is made below.
        std::vector<QRectF> boxes = FaceSelection::rects(detectedFaces_, false);
        if (boxes.empty()) {
            auto detecting = runInPool([detector = services_.faceDetector, model = config.faceModel,
                                        image = run.base] { return FaceRestoreService(detector, model).detectFaces(image); });
            // Detection is the fallback for an empty list. A detection error fails the run, while
            // finding no face is a valid answer and leaves run.faces empty.
            auto detected = co_await detecting;
            restoreResumeCheck(run);
            if (!detected) throw RestoreRunFailure{};
            boxes = toQRects(*detected);
        }
        run.faces = FaceSelection::makeFaces(boxes, config.disabledFaces, toQRectF(run.base.extent().integral()));
        // Only this branch hands the list on as given faces, so the search for face regions below
        // works from the same boxes as the face stage.
        run.givenFaces = run.faces;
    } else {
        run.faces = detectedFaces_;
    }

    Image image = run.base;
    if (run.denoiseMethod || config.deblurMode != RestoreDeblurMode::off) {
        // The regions are searched once, on the untouched base, and serve both stages. A run with
        // neither stage skips the search.
        QCoro::Task<std::vector<Rect>> finding =
            restoreFaceRegions(run.base, request.enabledFacesOnly, config.faceMode, run.givenFaces);
        run.regions = co_await finding;
        if (run.denoiseMethod) {
            QCoro::Task<> denoising = restoreDenoiseStage(run, image);
            co_await denoising;
        }
        // The deblur starts from the denoised image when there is one, so swapping the two stages
        // would change the result.
        if (config.deblurMode != RestoreDeblurMode::off) {
            QCoro::Task<> deblurring = restoreDeblurStage(run, image);
            co_await deblurring;
        }
    }

    // Faces are restored from faceBase, without the inpaint. The background is the inpainted start
    // when the run has one, else the same faceBase.
    const Image faceBase = image;
    const Image stageImage = run.inpaintedStart.value_or(faceBase);
    restoreResumeCheck(run);
    // The face path commits and sets its own final status; going on from here would commit a
    // second time.
    if (run.faceStage) {
        QCoro::Task<> faces = restoreWithFaces(run, faceBase, stageImage);
        co_await faces;
        co_return;
    }

    // Without faces the run restores the imported pixels; an inpaint bake comes back
    // through the rebuild or, in a settings run, through the replay at its end.
    Image result = faceBase;
    if (run.factor > 1) {
        const bool neural = config.useRealESRGAN && restoreModels().isNeuralUpscaleAvailable();
        setStatusMessage(factorMessage(neural ? "status.upscalingRealESRGAN" : "status.upscalingLanczos", run.factor));
        QCoro::Task<Image> upscaling = restoreUpscaleStage(run, faceBase);
        result = co_await upscaling;
    } else {
        // Both branches set the label, the fallback flag and the applied scale, so the commit and
        // the status below do not depend on earlier values. The scale of 0 marks that no upscale
        // stage ran.
        run.upscaleLabel = L10n::text("engine.scale1x");
        run.upscaleFallback = false;
        run.upscaleApplied = 0;
    }
    QCoro::Task<> committing = commitRestoreResult(run, result, false, false, request.trigger);
    co_await committing;

    if (run.reportsProgress() && restoreProgressAllowed_) setRestoreProgress(1.0);
    // The order of the tests matters: a shortfall comes first because the later messages would
    // name the requested factor, and a fallback to Lanczos goes before the plain success. Cleaning
    // is named only when nothing was enlarged.
    if (const auto shortfall = upscaleShortfall(run)) {
        setStatusMessage(*shortfall);
    } else if (run.upscaleFallback) {
        setStatusMessage(StatusMessage("status.esrganFallbackLanczos"));
    } else if (run.factor > 1) {
        setStatusMessage(factorMessage("status.upscaled", run.factor, {srEngineLabel_}));
    } else if (run.denoiseDone || run.deblurDone) {
        setStatusMessage(StatusMessage("status.surfaceCleaned", {run.denoiseDone ? run.denoiseLabel : kNotDone,
                                                                 run.deblurDone ? run.deblurLabel : kNotDone}));
    } else {
        setStatusMessage(StatusMessage("status.reset"));
    }
    if (run.isSettingsRun()) {
        QCoro::Task<> counting = refreshFaceCount(run.cancellation);
        co_await counting;
    }
}

// Works from run.base and replaces `image` only on success. The caller must have checked that a
// denoise method is set and have filled run.regions. Unlike the deblur, a failed denoise ends
// every kind of run.
QCoro::Task<> EditorViewModel::restoreDenoiseStage(RestoreRunState& run, Image& image) {
    restoreResumeCheck(run);
    setStatusMessage(StatusMessage("status.denoiseProcessing"));
    const std::function<void(double)> progress = beginStage(*this, run, run.weights.denoise);
    const DenoiseBakeMethod method = *run.denoiseMethod;
    struct Denoised {
        std::optional<Image> image;  // none: failed
        bool cancelled = false;
    };
    // The job gets copies of its inputs, but the pipeline as a pointer into this view model, which
    // must therefore live until the job is done.
    auto denoising = runInPool([models = services_.restoreModels, pipeline = &pipeline_, base = run.base,
                                strength = run.request.denoiseStrength, method, progress,
                                cancellation = run.cancellation]() -> Denoised {
        auto result = models->denoise(base, strength, method, progress, cancellation);
        if (!result) return {std::nullopt, result.error().kind == WaveletDenoise::RenderError::Kind::cancelled};
        // A wavelet result is used whatever its flag; a neural one only when the model made it.
        if (method == DenoiseBakeMethod::wavelet) return {result->image};
        // A skipped model hands back no denoised picture, so the empty result is reported as a
        // failure and not shown as a neural denoise.
        if (result->modelSkipped) return {};
        return {pipeline->renderCGImage(result->image)};
    });
    const Denoised denoised = co_await denoising;
    restoreResumeCheck(run);
    // Cancellation is told apart from failure first, because a cancelled job also comes back
    // without an image.
    if (denoised.cancelled) throw CancellationError{};
    if (!denoised.image) throw RestoreRunFailure{};

    image = keepFaces(run, *denoised.image);
    run.denoiseDone = true;
    run.denoiseLabel = title(method);
    if (run.reportsProgress()) finishRestoreStage();
}

// Ends in one of three ways: `image` is replaced, it is left alone because the model is gone or a
// settings run tolerates the failure, or an exception ends the run. deblurDone is set only in the
// first case, which is what the final status reads.
QCoro::Task<> EditorViewModel::restoreDeblurStage(RestoreRunState& run, Image& image) {
    const DeblurModelID model =
        run.configuration.deblurMode == RestoreDeblurMode::reds ? DeblurModelID::reds : DeblurModelID::gopro;
    // Leaves before a progress stage is begun, so there is none to finish.
    if (!models().isDeblurModelAvailable(model)) co_return;  // removed since the set-up
    restoreResumeCheck(run);
    setStatusMessage(StatusMessage("status.deblurProcessing"));
    const std::function<void(double)> progress = beginStage(*this, run, run.weights.deblur);
    struct Deblurred {
        std::optional<Image> image;  // none: failed
        bool cancelled = false;
    };
    auto deblurring = runInPool([models = services_.restoreModels, pipeline = &pipeline_, input = image, model,
                                 progress, cancellation = run.cancellation]() -> Deblurred {
        auto result = models->deblur(input, model, progress, cancellation);
        if (!result) return {std::nullopt, isCancelled(result.error())};
        if (result->modelSkipped) return {};
        return {pipeline->renderCGImage(result->image)};
    });
    const Deblurred deblurred = co_await deblurring;
    run.cancellation.throwIfCancelled();
    if (deblurred.cancelled) throw CancellationError{};
    if (!deblurred.image) {
        // A settings run goes on without the deblur; any other run fails.
        if (!run.isSettingsRun()) throw RestoreRunFailure{};
        // The stage was begun above, so it is finished here too, although it brought no new image.
        if (run.reportsProgress()) finishRestoreStage();
        co_return;
    }
    image = keepFaces(run, *deblurred.image);
    run.deblurDone = true;
    run.deblurLabel = L10n::text("engine.coreML");
    if (run.reportsProgress()) finishRestoreStage();
}

// Shared by the plain path and the face path. It returns the enlarged image as pixels and leaves
// the label, the fallback flag and the scale really applied in `run`, where the commit and the
// status messages find them. A failed neural model does not throw: it shows up as neuralFailed.
QCoro::Task<Image> EditorViewModel::restoreUpscaleStage(RestoreRunState& run, Image image) {
    const std::function<void(double)> progress = beginStage(*this, run, run.weights.upscale, true);
    using Upscaled = std::optional<std::pair<SuperResolutionResult, Image>>;  // none: cancelled
    auto upscaling = runInPool([models = services_.restoreModels, pipeline = &pipeline_, image, factor = run.factor,
                                neural = run.configuration.useRealESRGAN, blend = run.configuration.esrganBlend,
                                progress, cancellation = run.cancellation]() -> Upscaled {
        auto result = models->upscale(image, factor, neural, blend, progress, cancellation);
        if (!result) return std::nullopt;
        // Rendered before the result is moved into the pair; the other way round, the image would
        // be read from a moved-from object.
        Image flat = pipeline->renderCGImage(result->image);
        return std::pair{std::move(*result), std::move(flat)};
    });
    const Upscaled upscaled = co_await upscaling;
    if (!upscaled) throw CancellationError{};
    restoreResumeCheck(run);
    if (run.reportsProgress()) finishRestoreStage();
    run.upscaleLabel = upscaleLabel(upscaled->first, run.configuration.esrganBlend);
    run.upscaleFallback = upscaled->first.neuralFailed;
    run.upscaleApplied = upscaled->first.appliedScale;
    co_return upscaled->second;
}

// Restores the faces at base size, enlarges the background, then pastes the faces at the scale
// between the two. It takes both images by value, so they stay valid across the suspensions.
QCoro::Task<> EditorViewModel::restoreWithFaces(RestoreRunState& run, Image faceBase, Image stageImage) {
    const RestoreConfiguration& config = run.configuration;
    setStatusMessage(StatusMessage("status.facesProcessing", {title(config.faceModel)}));
    // restoreFaces takes no progress handler, so the stage moves on only when it is finished.
    if (run.reportsProgress()) beginRestoreStage(run.weights.faces);
    // Left unset, no boxes are prescribed. When set, the list holds the enabled faces only and may
    // be empty, which is not the same as unset.
    std::optional<std::vector<Rect>> boxes;
    if (run.request.enabledFacesOnly) boxes = toRects(FaceSelection::rects(run.faces, true));

    using Restored = std::expected<FaceRestorePass, FaceDetectionError>;
    auto restoring = runInPool([models = services_.restoreModels, detector = services_.faceDetector,
                                model = config.faceModel, faceBase, boxes,
                                cancellation = run.cancellation]() -> Restored {
        return models->restoreFaces(detector, model, faceBase, boxes, cancellation);
    });
    const Restored restored = co_await restoring;
    if (!restored && isCancelled(restored.error())) throw CancellationError{};
    if (!restored) throw RestoreRunFailure{};
    restoreResumeCheck(run);
    if (run.reportsProgress()) finishRestoreStage();
    // A reference into `restored`, which lives until the end of this coroutine; the flattening job
    // takes its own copy.
    const std::vector<RestoredFaceCrop>& crops = restored->crops;
    run.faceLabel = crops.empty() ? L10n::text("engine.classic") : title(config.faceModel);

    // The background: the stage image upscaled after the faces were restored on the face base.
    Image afterUpscale = stageImage;
    if (run.factor > 1) {
        const bool neural = config.useRealESRGAN && restoreModels().isNeuralUpscaleAvailable();
        setStatusMessage(
            factorMessage(neural ? "status.backgroundRealESRGAN" : "status.backgroundLanczos", run.factor));
        QCoro::Task<Image> upscaling = restoreUpscaleStage(run, stageImage);
        afterUpscale = co_await upscaling;
    } else {
        run.upscaleLabel = L10n::text("engine.scale1x");
        run.upscaleFallback = false;
        run.upscaleApplied = 0;
    }
    // The background began as the inpainted start, so the commit must be told that the inpaint is
    // still in the pixels.
    const bool keepInpaint = run.inpaintedStart.has_value();

    if (crops.empty()) {
        // Only a settings run keeps a result without restored faces.
        if (!run.isSettingsRun()) throw RestoreRunFailure{};
        // Commits the background alone, with the flag for restored faces false. Only settings runs
        // get this far, so the trigger is given as savedSettings.
        QCoro::Task<> committing =
            commitRestoreResult(run, afterUpscale, keepInpaint, false, RestoreRunTrigger::savedSettings);
        co_await committing;
        if (run.reportsProgress() && restoreProgressAllowed_) setRestoreProgress(1.0);
        if (const auto shortfall = upscaleShortfall(run)) {
            setStatusMessage(*shortfall);
        } else if (run.upscaleFallback) {
            setStatusMessage(StatusMessage("status.esrganFallbackLanczos"));
        } else if (run.factor == 1) {
            setStatusMessage(StatusMessage("status.noFacesDetected"));
        } else {
            setStatusMessage(factorMessage("status.noFacesBackground", run.factor));
        }
        co_return;
    }

    setStatusMessage(StatusMessage("status.pastingFaces"));
    if (run.reportsProgress()) beginRestoreStage(run.weights.paste);
    // The scale is measured from the images and not taken from run.factor, which may not have been
    // reached. A base 1000 wide, asked for 4 times but enlarged to 2000, gives 2, and the crops
    // land in place. The divisor is at least 1, so an empty base does not divide by zero.
    const double baseWidth = faceBase.extent().width;
    const double scale = afterUpscale.extent().width / (baseWidth < 1 ? 1.0 : baseWidth);
    // The paste is not part of the run's cancellation: the run waits for it.
    QCoro::Task<Image> pasting = compositeFacesDetached(crops, afterUpscale, scale);
    const Image composited = co_await pasting;
    // Runs in the pool with the same crops and scale as the paste; other values would leave pasted
    // pixels outside the copied rectangles.
    auto flattening = runInPool([pipeline = &pipeline_, composited, afterUpscale, crops, scale] {
        return flattenedPaste(*pipeline, composited, afterUpscale, crops, scale);
    });
    const Image flat = co_await flattening;
    restoreResumeCheck(run);
    if (run.reportsProgress()) finishRestoreStage();

    // From here the result counts as having restored faces. The resume check above comes after the
    // last long job, so a run that may not go on stops before it commits.
    QCoro::Task<> committing = commitRestoreResult(run, flat, keepInpaint, true, run.request.trigger);
    co_await committing;
    if (run.reportsProgress() && restoreProgressAllowed_) setRestoreProgress(1.0);
    const QString count = QString::number(restored->faceCount);
    if (const auto shortfall = upscaleShortfall(run)) {
        setStatusMessage(*shortfall);
    } else if (run.upscaleFallback) {
        setStatusMessage(StatusMessage("status.esrganFallbackLanczos"));
    } else if (run.factor == 1) {
        setStatusMessage(StatusMessage("status.facesCompleteSimple", {count, faceEngineLabel_}));
    } else {
        setStatusMessage(StatusMessage(
            "status.facesComplete", {count, faceEngineLabel_, QString::number(run.factor), srEngineLabel_}));
    }
    // The faces are counted after the commit, and only for a settings run, under the run's own
    // cancellation.
    if (run.isSettingsRun()) {
        QCoro::Task<> counting = refreshFaceCount(run.cancellation);
        co_await counting;
    }
}

}  // namespace quill
