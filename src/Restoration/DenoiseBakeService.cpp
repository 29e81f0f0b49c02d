/*
 * Bakes noise reduction into an image, by wavelets or by a neural model run in tiles. bake()
 * settles the strength, moves the image to the origin and takes one of the two paths. After the
 * neural path it puts the input's own pixels back along the border, directly in the bitmap when it
 * can and through the image graph otherwise. A neural model that is absent or fails yields the
 * unchanged image, while cancellation is an error on both paths. The result's second field is
 * false only when neural output is returned.
 */
#include "Restoration/DenoiseBakeService.h"

#include "Platform/Imaging/RenderContext.h"
#include "Platform/Log.h"
#include "Restoration/ImageAtOrigin.h"
#include "Restoration/ModelCacheSlot.h"
#include "Restoration/TiledModelPrediction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {

namespace {

ModelCacheSlot<MLModel>& neuralModelCache() {
    static ModelCacheSlot<MLModel> slot;
    return slot;
}

// Renders model inputs and holds nothing between renders.
const RenderContext& denoiseContext() {
    static const RenderContext context;
    return context;
}

// Both bitmaps are filled together, at the successful end of runNeuralDenoise(), so `input` is
// meaningful only when `output` is set.
struct NeuralOutcome {
    std::optional<Bitmap> output;  // none: the model did not run or failed
    Bitmap input;                  // the pixels the model was given
};

// The model over `base` (at the origin, whole pixels). Failures end in an empty
// outcome, logged unless the work was cancelled (the caller asks the token).
NeuralOutcome runNeuralDenoise(const Image& base, float strength, const std::function<void(double)>& progress,
                               const CancellationToken& cancellation) {
    if (cancellation.isCancelled()) return {};
    auto model = DenoiseBakeService::loadNeuralModel();
    // The token is asked again because loading a model can take long enough for the user to cancel
    // meanwhile.
    if (!model || cancellation.isCancelled()) return {};  // the loader has logged why
    const int width = int(std::floor(base.extent().width));
    const int height = int(std::floor(base.extent().height));
    if (width < 2 || height < 2) return {};

    // A working image is usually a bitmap already: use its pixels as they are.
    const Bitmap* backing = base.backingBitmap();
    // The backing bitmap serves only if it has exactly the floored size; otherwise the image is
    // rendered. Wrapping it in std::expected gives both branches one type, so a single error check
    // covers them.
    auto pixels = backing && backing->width() == width && backing->height() == height
                      ? std::expected<Bitmap, ImagingError>(*backing)
                      : denoiseContext().renderBitmap(base, {0, 0, double(width), double(height)}, cancellation.keepGoing());
    if (!pixels) {
        // A cancelled render is not a fault, so it goes unlogged; bake() finds out by asking the
        // token.
        if (pixels.error().kind == ImagingError::Kind::cancelled) return {};
        qCWarning(logCategory("Denoise")) << "Could not render the image for the model:" << pixels.error().message;
        return {};
    }
    const DenoiseFeatureNames names = denoiseFeatureNames((*model)->description());
    // The map depends on the strength alone, so one tensor serves all tiles. If it could not be
    // made it is null here, and predictTile() turns that into an error.
    const MLTensor noiseMap = names.noiseMap ? DenoiseBakeService::makeNoiseMap(strength) : MLTensor{};
    const MLModel& m = **model;
    auto result = predictTiled(
        *pixels, [&](const Bitmap& tile) { return DenoiseBakeService::predictTile(tile, m, names, noiseMap); },
        cancellation, progress);
    if (!result) {
        if (isCancelled(result.error())) return {};
        qCWarning(logCategory("Denoise")) << "Neural denoise failed:" << describeModelRunError(result.error());
        return {};
    }
    // The input pixels travel with the output because bake() needs them to restore the border.
    return {std::move(*result), std::move(*pixels)};
}

}  // namespace

double DenoiseBakeService::effectiveStrength(std::optional<double> strength, DenoiseBakeMethod method) {
    // Without a given strength, wavelet uses 4 and the neural method 10. NaN becomes 0, which
    // bake() treats as nothing to do, and infinities end at 0 or at kMaxStrength.
    const double s = strength.value_or(method == DenoiseBakeMethod::wavelet ? 4.0 : 10.0);
    if (std::isnan(s)) return 0;
    return std::min(kMaxStrength, std::max(0.0, s));
}

std::optional<QString> DenoiseBakeService::neuralModelURL() {
    const ModelRecipe recipe = ModelRecipe::denoise();
    // Looks up the first name of the recipe only; front() requires that list not to be empty.
    return locateModel(recipe.resourceNames.front(), recipe.search);
}

bool DenoiseBakeService::isNeuralModelAvailable() { return neuralModelURL().has_value(); }

bool DenoiseBakeService::isAvailable(DenoiseBakeMethod method) {
    return method == DenoiseBakeMethod::wavelet || isNeuralModelAvailable();
}

std::expected<std::shared_ptr<const MLModel>, ModelLoadError> DenoiseBakeService::loadNeuralModel() {
    // No lock spans this lookup and the store below, so two first callers may both load. Each
    // returns the model it loaded itself.
    if (auto cached = neuralModelCache().cached()) return cached;
    auto loaded = loadModel(ModelRecipe::denoise());
    if (!loaded) return std::unexpected(loaded.error());
    neuralModelCache().store(loaded->model);
    return loaded->model;
}

void DenoiseBakeService::releaseCachedModel() { neuralModelCache().release(); }

MLTensor DenoiseBakeService::makeNoiseMap(float strength) {
    auto map = MLTensor::make(MLElementType::float32, {1, 1, kModelTileSide, kModelTileSide});
    if (!map) return {};
    // The strength counts 8-bit levels and the model's images run from 0 to 1, so a strength of 10
    // becomes 10 / 255, about 0.039, in every element.
    const float value = strength / 255.0f;
    std::fill_n(map->mutableFloats(), map->elementCount(), value);
    return std::move(*map);
}

std::expected<Bitmap, ModelRunError> DenoiseBakeService::predictTile(const Bitmap& tile, const MLModel& model,
                                                                     const DenoiseFeatureNames& names,
                                                                     const MLTensor& noiseMap) {
    MLFeatures extra;
    // A model without a noise map input gets no extra features, and the strength then has no
    // influence on its output.
    if (names.noiseMap) {
        if (noiseMap.isNull()) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
        extra.emplace(*names.noiseMap, noiseMap);
    }
    return CoreMLImageBridge::predictImage(model, names.image, names.output, tile, MultiArrayValueRange::unit, extra);
}

// Overwrites a border `inset` pixels wide with the input's pixels, in place. False means the
// direct copy does not apply; the checks all come before the first write, so `output` is then
// untouched and the caller can still compose it another way.
bool DenoiseBakeService::keepInputFrame(Bitmap& output, const Bitmap& input, int inset) {
    const int w = output.width();
    const int h = output.height();
    if (output.isNull() || w != input.width() || h != input.height() || inset < 0) return false;
    // Requires a side longer than three insets. With an inset of 16, a width of 48 leaves 16,
    // which is not more than 16, so the output stays as the model made it; 49 passes.
    // composeInterior() applies the same limit.
    if (!(w - 2 * inset > inset && h - 2 * inset > inset)) return true;
    // In composeInterior() a translucent interior pixel would let the base show through, which a
    // plain border copy can't reproduce. Only a fully opaque output may therefore take this route.
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* p = output.row(row);
        for (int x = 0; x < w; ++x)
            if (p[4 * x + 3] != 255) return false;
    }
    const std::size_t rowBytes = std::size_t(w) * 4;
    const std::size_t edgeBytes = std::size_t(inset) * 4;
    for (int row = 0; row < h; ++row) {
        std::uint8_t* to = output.mutableRow(row);
        const std::uint8_t* from = input.row(row);
        // Rows in the top and bottom bands are copied whole; the rows between them need just their
        // two ends.
        if (row < inset || row >= h - inset) {
            std::memcpy(to, from, rowBytes);
        } else {
            // With a width of 10 and an inset of 2, a row has 40 bytes and each edge 8, so bytes 0
            // to 7 and 32 to 39 are copied.
            std::memcpy(to, from, edgeBytes);
            std::memcpy(to + rowBytes - edgeBytes, from + rowBytes - edgeBytes, edgeBytes);
        }
    }
    return true;
}

// The graph counterpart of keepInputFrame(), for outputs it declines. It takes sizes from the
// output, and the base is moved to the origin and cut to match.
Image DenoiseBakeService::composeInterior(const Image& output, const Image& base, int inset) {
    const Image o = imageAtOrigin(output);
    const Rect r = Rect{0, 0, o.extent().width, o.extent().height}.integral();
    const Image out = o.cropped(r);
    const Image background = imageAtOrigin(base).cropped(r);
    const Rect inner = r.insetBy(inset, inset);
    if (!(inner.width > inset && inner.height > inset)) return out;
    // Cutting the output to its interior before compositing is what leaves the base visible along
    // the border.
    return out.cropped(inner).composited(background).cropped(r);
}

std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> DenoiseBakeService::bake(
    const Image& image, std::optional<double> strength, DenoiseBakeMethod method,
    const std::function<void(double)>& progress, const CancellationToken& cancellation) {
    const auto cancelled = [] {
        return std::unexpected(WaveletDenoise::RenderError{WaveletDenoise::RenderError::Kind::cancelled,
                                                                QStringLiteral("The denoise was cancelled")});
    };
    const double s = effectiveStrength(strength, method);
    const Image base = imageAtOrigin(image);
    // Covers a strength of 0 and NaN for both methods, before any model is looked up.
    if (s < 1) return DenoiseBakeResult{base, true};

    if (method == DenoiseBakeMethod::wavelet) {
        auto denoised = WaveletDenoise::render(base, kWaveletTileSize, s, nullptr, progress, cancellation.keepGoing());
        if (!denoised) return std::unexpected(denoised.error());
        // A cancel that comes after the renderer's last check still wins over the finished image.
        if (cancellation.isCancelled()) return cancelled();
        return DenoiseBakeResult{*denoised, true};
    }

    if (!isNeuralModelAvailable()) return DenoiseBakeResult{base, true};
    NeuralOutcome outcome = runNeuralDenoise(base, float(s), progress, cancellation);
    // Must precede the output test: a cancelled run also comes back without output and would
    // otherwise pass for a failed model, returning the unchanged image as a result.
    if (cancellation.isCancelled()) return cancelled();
    if (!outcome.output) return DenoiseBakeResult{base, true};
    Bitmap output = std::move(*outcome.output);
    if (keepInputFrame(output, outcome.input, kInteriorInset)) return DenoiseBakeResult{Image::fromBitmap(output), false};
    return DenoiseBakeResult{composeInterior(Image::fromBitmap(output), base, kInteriorInset), false};
}

}  // namespace quill
