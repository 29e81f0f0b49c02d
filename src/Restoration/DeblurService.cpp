/*
 * Runs a deblurring model over a photo and returns the result at the photo's own size. deblur()
 * moves the photo to the origin, caps its longer side, renders it to a bitmap, passes that to
 * predict() and scales the output back. predict() chooses between one mirror-padded pass and the
 * tile plan. Loaded models sit in one process-wide map, and callers hold them by shared pointer,
 * so emptying the map does not pull a model from under a running prediction. Cancellation is
 * polled between the steps and returned as an error.
 */
#include "Restoration/DeblurService.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/ImageAtOrigin.h"
#include "Restoration/MirrorTiledImage.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/TiledModelPrediction.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace quill {

namespace {

// The map may be read or changed only with the mutex held. A pointer copied out under the lock
// stays valid after it is released.
struct DeblurModelCache {
    std::mutex mutex;
    std::map<DeblurModelID, std::shared_ptr<const MLModel>> models;
};

DeblurModelCache& deblurModelCache() {
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static DeblurModelCache cache;
    return cache;
}

// Renders model inputs and assembles results; holds nothing between renders.
const RenderContext& deblurContext() {
    static const RenderContext context;
    return context;
}

// The rendered rectangle starts at (0, 0), so the image must already be at the origin. The token
// goes into the render as well, which lets a cancel take effect there and not just between steps.
std::expected<Bitmap, ModelRunError> renderForModel(const Image& image, int width, int height,
                                                    const CancellationToken& cancellation) {
    auto pixels = deblurContext().renderBitmap(image, {0, 0, double(width), double(height)}, cancellation.keepGoing());
    if (pixels) return std::move(*pixels);
    return std::unexpected(modelRunError(pixels.error()));
}

}  // namespace

QString describeDeblurError(const DeblurError& error) {
    if (const auto* run = std::get_if<ModelRunError>(&error)) return describeModelRunError(*run);
    // The variant has two alternatives, so once the run error is ruled out this get finds the load
    // error.
    const auto& load = std::get<ModelLoadError>(error);
    switch (load.kind) {
    case ModelLoadError::Kind::unavailable:
        return QStringLiteral("No deblur model is installed");
    case ModelLoadError::Kind::compileFailed:
    case ModelLoadError::Kind::loadFailed:
        return QStringLiteral("The deblur model %1 could not be loaded: %2").arg(load.resourceName, load.cause.message);
    }
    // Reached only if `kind` holds a value outside the cases above.
    return {};
}

QStringList DeblurService::resourceNames(DeblurModelID model) {
    switch (model) {
    case DeblurModelID::gopro:
        // The order matters: modelURL() returns the first name it can locate, so "Deblur" is used
        // only when "Deblur_GoPro" is not found.
        return {QStringLiteral("Deblur_GoPro"), QStringLiteral("Deblur")};
    case DeblurModelID::reds:
        return {QStringLiteral("Deblur_REDS")};
    }
    return {};
}

std::optional<QString> DeblurService::modelURL(DeblurModelID model) {
    const ModelRecipe recipe = ModelRecipe::deblur(resourceNames(model));
    for (const QString& name : recipe.resourceNames)
        if (auto path = locateModel(name, recipe.search)) return path;
    return std::nullopt;
}

bool DeblurService::isAvailable(DeblurModelID model) { return modelURL(model).has_value(); }

DeblurModelID DeblurService::firstAvailable() {
    for (const auto model : {DeblurModelID::gopro, DeblurModelID::reds})
        if (isAvailable(model)) return model;
    return DeblurModelID::gopro;
}

std::expected<std::shared_ptr<const MLModel>, ModelLoadError> DeblurService::loadModel(DeblurModelID model) {
    DeblurModelCache& cache = deblurModelCache();
    {
        std::lock_guard lock(cache.mutex);
        // Copying the pointer while the lock is held gives the caller its own share, whatever
        // happens to the map afterwards.
        if (const auto it = cache.models.find(model); it != cache.models.end()) return it->second;
    }
    auto loaded = quill::loadModel(ModelRecipe::deblur(resourceNames(model)));
    if (!loaded) return std::unexpected(loaded.error());
    std::lock_guard lock(cache.mutex);
    // Another thread may have stored its own copy since the lookup. Overwriting it is harmless, as
    // each caller returns the model it loaded itself and the replaced one lives until its last
    // holder lets go.
    cache.models[model] = loaded->model;
    return loaded->model;
}

void DeblurService::releaseCachedModels() {
    std::map<DeblurModelID, std::shared_ptr<const MLModel>> old;
    {
        std::lock_guard lock(deblurModelCache().mutex);
        old.swap(deblurModelCache().models);
    }
    // The models are freed here, outside the lock.
}

bool DeblurService::acceptsFlexibleInput(const MLFeatureDescription* input) {
    if (!input || !input->imageConstraint) return false;
    const MLImageConstraint& c = *input->imageConstraint;
    // A model with a size range may still list 512 × 512 as its default size, so the range has to
    // be tested before the fixed size.
    if (c.sizeType == MLImageSizeConstraintType::range) return true;
    return !(c.pixelsWide == kModelTileSide && c.pixelsHigh == kModelTileSide);
}

bool DeblurService::acceptsFlexibleInput(const MLModel& model, const std::string& inputName) {
    return acceptsFlexibleInput(model.description().input(inputName));
}

std::expected<Bitmap, ModelRunError> DeblurService::predictTile(const Bitmap& tile, const MLModel& model,
                                                                const std::string& inputName,
                                                                const std::string& outputName) {
    // The range is named and not detected: detection judges each output by its own values and
    // could pick different factors for neighbouring tiles, which would show as steps in
    // brightness.
    return CoreMLImageBridge::predictImage(model, inputName, outputName, tile, MultiArrayValueRange::unit);
}

std::expected<Bitmap, ModelRunError> DeblurService::predict(const Bitmap& image, const MLModel& model,
                                                            const std::function<void(double)>& progress,
                                                            const CancellationToken& cancellation) {
    const int width = image.width();
    const int height = image.height();
    if (image.isNull() || width < 2 || height < 2) return image;
    const ModelFeatureNames names = ascendingFeatureNames(model.description());

    if (std::max(width, height) <= kMaxWholeImageSide && acceptsFlexibleInput(model, names.input)) {
        if (cancellation.isCancelled()) return std::unexpected(Cancelled{});
        if (progress) progress(0.0);
        // Rounds up to the next multiple of 16: 1001 + 15 = 1016, and clearing the low four bits
        // gives 1008, while 1008 stays 1008. Since 2048 is itself a multiple of 16, padding cannot
        // push a side past the whole-image limit.
        const int paddedWidth = (width + 15) & ~15;
        const int paddedHeight = (height + 15) & ~15;
        auto padded = mirrorTiledImage(image, paddedWidth, paddedHeight);
        if (!padded) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
        auto output = predictTile(*padded, model, names.input, names.output);
        if (!output) return std::unexpected(output.error());
        // The padding lies above and to the right of the picture (lower-left origin).
        if (output->width() != paddedWidth || output->height() != paddedHeight)
            return std::unexpected(CoreMLImageBridgeError::predictionFailed);
        if (cancellation.isCancelled()) return std::unexpected(Cancelled{});
        // One prediction has no steps in between, so this path reports just 0 and 1. The crop
        // below can still fail or be cancelled, so a progress of 1 does not yet mean success.
        if (progress) progress(1.0);
        return renderForModel(Image::fromBitmap(*output), width, height, cancellation);
    }
    return predictTiled(
        image, [&](const Bitmap& tile) { return predictTile(tile, model, names.input, names.output); }, cancellation,
        progress);
}

Image DeblurService::resizedToMatch(const Image& result, const Image& reference) {
    const Image p = imageAtOrigin(result);
    const double w0 = reference.extent().width;
    const double h0 = reference.extent().height;
    // The lower bound of 1 keeps an empty result from causing a division by zero.
    const double sx = w0 / std::max(1.0, p.extent().width);
    const double sy = h0 / std::max(1.0, p.extent().height);
    const Rect target{0, 0, w0, h0};
    // Catches sizes that differ only by the fraction deblur() floors away: a reference 6000.6 wide
    // against an output of 6000 gives 1.0001, and the pixels are kept without resampling.
    if (std::abs(sx - 1) < 0.0005 && std::abs(sy - 1) < 0.0005) return p.cropped(target);
    // Whole-pixel rounding makes the two factors differ slightly after a capped run: 8192 × 5461
    // brought back to 12000 × 8000 gives 1.46484 and 1.46493, close enough for one uniform Lanczos
    // scale.
    const Image scaled = std::abs(sx - sy) < 0.01 ? lanczosScaled(p, sx) : p.transformed(AffineTransform::scale(sx, sy));
    return scaled.cropped(target);
}

std::expected<DeblurResult, DeblurError> DeblurService::deblur(const Image& image, DeblurModelID model,
                                                               const std::function<void(double)>& progress,
                                                               const CancellationToken& cancellation, int maxSide) {
    // Kept at full size throughout: it is both the answer when no model runs and the size the
    // output is scaled back to.
    const Image reference = imageAtOrigin(image);
    // This asks for the model's file, not the cache, so a model whose file can't be located is
    // skipped even if it is still loaded.
    if (!isAvailable(model)) return DeblurResult{reference, true};
    // A cap of zero or less is raised to 1, which then ends in the thin-picture return below.
    const Image capped = imageAtOrigin(downscaled(reference, std::max(1, maxSide)));
    const int width = int(std::floor(capped.extent().width));
    const int height = int(std::floor(capped.extent().height));
    // No model runs on a picture this thin: say so rather than pass it off as deblurred.
    if (width < 2 || height < 2) return DeblurResult{reference, true};

    const auto cancelled = [] {
        // Cancelled is an alternative of the inner ModelRunError, not of DeblurError, so the outer
        // alternative is named explicitly.
        return std::unexpected<DeblurError>(std::in_place, std::in_place_type<ModelRunError>, Cancelled{});
    };
    if (cancellation.isCancelled()) return cancelled();
    auto loaded = loadModel(model);
    if (!loaded) return std::unexpected(loaded.error());
    if (cancellation.isCancelled()) return cancelled();
    auto pixels = renderForModel(capped, width, height, cancellation);
    if (!pixels) return std::unexpected(pixels.error());
    auto output = predict(*pixels, **loaded, progress, cancellation);
    if (!output) return std::unexpected(output.error());
    // A cancel that arrives during the last prediction still discards the finished output.
    if (cancellation.isCancelled()) return cancelled();
    return DeblurResult{imageAtOrigin(resizedToMatch(Image::fromBitmap(*output), reference)), false};
}

}  // namespace quill
