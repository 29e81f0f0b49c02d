// EditorViewModel: the rebuild of the later bakes (inpaint, colourise, the deblur
// tool, background removal) on a new restore result, each on the output of the one
// before, for the commit of a restore run.
#include "Editor/RestoreRunState.h"

#include "Editor/AIBakeModels.h"
#include "Editor/RestoreRunModels.h"

#include <cmath>

namespace quill {
namespace {

// A pool job's answer: the image, or whether it failed by cancellation.
struct BakeAnswer {
    std::optional<Image> image;
    bool cancelled = false;
};

// Turns a job's answer into an image or an exception. Cancellation is tested before the missing
// image, so a job that stopped because of a cancel is not reported as a failure.
Image checked(const BakeAnswer& answer, const CancellationToken& cancellation) {
    if (answer.cancelled) throw CancellationError{};
    cancellation.throwIfCancelled();
    if (!answer.image) throw RestoreRunFailure{};
    return *answer.image;
}

}  // namespace

QCoro::Task<EditorViewModel::RebuiltBakes> EditorViewModel::rebuildDownstreamBakes(Image restored,
                                                                                    RestoreBakeFlagSnapshot flags,
                                                                                    CancellationToken cancellation) {
    // The snapshots start empty and only the bakes named in the flags fill their before and after
    // images. With none set, the restored image comes back unchanged.
    RebuiltBakes out{restored, {}};
    DownstreamBakeSnapshots& snapshots = out.snapshots;
    // Read once: the model may change while the bakes run.
    snapshots.inpaintMask = inpaintMaskCanvas_;
    snapshots.inpaintMaskVisible = inpaintMaskVisible_;
    const double feather = inpaintEdgeSoftness_;

    if (const auto canvas = snapshots.inpaintMask) {
        const Rect extent = restored.extent().integral();
        const int width = int(std::lround(extent.width)), height = int(std::lround(extent.height));
        // The mask must match the restored image: a 1000 by 800 canvas becomes 2000 by 1600 after
        // a 2x upscale. The live canvas is not touched here; the new one reaches the model only
        // through the commit.
        if (width != canvas->width() || height != canvas->height()) {
            if (auto resized = canvas->resized(width, height)) {
                snapshots.inpaintMask = std::move(resized);
            } else if (flags.inpaintApplied) {
                throw RestoreRunFailure{};  // the inpaint bake needs its mask
            } else if (!canvas->hasPaint()) {
                // Nothing painted (an erased mask): an empty mask of the new size.
                snapshots.inpaintMask = InpaintMaskCanvas::create(width, height);
            }  // paint that cannot be carried over stays as it is rather than being lost
        }
    }

    Image current = restored;
    if (flags.inpaintApplied) {
        const auto& canvas = snapshots.inpaintMask;
        // An applied inpaint without paint cannot be reproduced, so the whole run fails before
        // commit instead of silently losing the bake.
        if (!canvas || !canvas->hasPaint()) throw RestoreRunFailure{};
        const std::optional<Bitmap> mask = grayMaskImage(*canvas);
        if (!mask) throw RestoreRunFailure{};
        setStatusMessage(StatusMessage("status.inpaintProcessing"));
        // The job gets copies of the image, mask, softness and token, but only a raw pointer to
        // the pipeline. That pointer stays valid because runRestoreWithModels holds the model for
        // the length of the run.
        auto inpainting = runInPool([models = services_.restoreModels, pipeline = &pipeline_, current,
                                     mask = Image::fromBitmap(*mask), feather, cancellation]() -> BakeAnswer {
            auto result = models->inpaint(current, mask, feather, cancellation);
            // The service's error is reduced to whether it was a cancel; checked() then picks the
            // matching exception on the coroutine's side.
            if (!result) return {std::nullopt, LaMaInpaintService::isCancelled(result.error())};
            return {pipeline->renderCGImage(*result)};
        });
        const BakeAnswer answer = co_await inpainting;
        const Image inpainted = checked(answer, cancellation);
        // Each before image is the previous bake's output, so the snapshots form a chain from the
        // restored image to the final one. Changing the order of these blocks would change that
        // chain and the result.
        snapshots.inpaintBefore = current;
        snapshots.inpaintAfter = inpainted;
        snapshots.inpaintEngine = LaMaInpaintService::Engine::coreML;
        current = inpainted;
    }

    if (flags.colorizeApplied) {
        const Rect extent = current.extent().integral();
        // An image one pixel wide or high is refused before a pool job is started.
        if (extent.width <= 1 || extent.height <= 1) throw RestoreRunFailure{};
        setStatusMessage(StatusMessage("status.colorizing"));
        // The colourise call takes no token, so a cancel during it takes effect only when the job
        // has finished and checked() looks at the token.
        auto colorizing = runInPool([models = services_.bakeModels, pipeline = &pipeline_, current]() -> BakeAnswer {
            const Image flat = pipeline->renderCGImage(current);
            const Bitmap* photo = flat.backingBitmap();
            // An empty answer has no image and no cancel mark, so it ends in RestoreRunFailure.
            if (!photo) return {};
            auto colorized = models->colorize(*photo);
            if (!colorized) return {};
            return {Image::fromBitmap(*colorized)};
        });
        const BakeAnswer answer = co_await colorizing;
        const Image colorized = checked(answer, cancellation);
        snapshots.colorizeBefore = current;
        snapshots.colorizeAfter = colorized;
        current = colorized;
    }

    if (flags.toolDeblurApplied) {
        setStatusMessage(StatusMessage("status.deblurProcessing"));
        QCoro::Task<std::expected<Image, RestoreRebuildError>> deblurring = deblurImage(current, cancellation);
        const auto deblurred = co_await deblurring;
        // A cancelled deblur also leaves as a failure here; runRestoreWithModels looks at the
        // token in its failure handler and turns the outcome into cancelled. After a success the
        // token is next examined by the following bake or by the commit.
        if (!deblurred) throw RestoreRunFailure{};
        snapshots.deblurBefore = current;
        snapshots.deblurAfter = *deblurred;
        current = *deblurred;
    }

    // Background removal comes last, so the cut-out is made from the image with every other bake
    // already in it. Like colourise, it cannot be interrupted midway.
    if (flags.backgroundRemoved) {
        setStatusMessage(StatusMessage("status.removingBackground"));
        auto cutting = runInPool([models = services_.bakeModels, pipeline = &pipeline_, current]() -> BakeAnswer {
            auto cut = models->cutOut(current);
            if (!cut) return {};
            return {pipeline->renderCGImage(*cut)};
        });
        const BakeAnswer answer = co_await cutting;
        const Image cut = checked(answer, cancellation);
        snapshots.cutoutBefore = current;
        snapshots.cutoutAfter = cut;
        current = cut;
    }

    out.image = current;
    co_return out;
}

}  // namespace quill
