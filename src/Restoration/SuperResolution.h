#pragma once
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/ML/MLModel.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/ModelRecipe.h"
#include "Restoration/PacedModelRun.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Enlarging a photo by an integer factor (above 4 counts as 4).
//
// The result is always at least the Lanczos enlargement L. With the neural path
// allowed, a strength above 0.001 and a super-resolution model installed
// ("SuperResolution" ×2, "SuperResolution_x4" ×4), the model runs tile by tile at
// its native factor k (SuperResolutionTiles.h); when s is below k each tile's output
// is reduced by s / k as it is pasted (×2 through a ×4 model needs a canvas of the
// ×2 result only), when s is above k the result is finished with Lanczos by s / k;
// then it is blended with L:
// N for strength ≥ 0.999, else L × (1 − t) + N × t. Any failure of the neural path
// except cancellation falls back to L with `neuralFailed` set, and is logged once.
//
// Model outputs are untrusted. A tile output is read by its element type (float32,
// or float16 / float64 through flattenFloats; any other type is predictionFailed),
// sampled for NaN, infinity and all-zero values (at most 4096 values), and the
// first tile's size must be at least 0.9 × T × k on both sides. Output sizes are
// checked against the pixel budget before anything is allocated: a request whose
// result would exceed it is carried out at the largest factor that fits (or not at
// all, appliedScale 1); the neural canvas is never larger than that result.
//
// Log lines, category "SuperResolution", exactly as written in SuperResolution.cpp.
//
// Threads: upscale() runs on the caller's thread (a worker, never the UI thread)
// and may run on several threads at once. The resolver cache (one slot per scale)
// is guarded by one lock, held while a model is found and loaded so concurrent
// first callers wait for one load; predictions run outside it. A tile expected to
// take long runs on a thread of its own while the caller reports its estimated
// progress (PacedModelRun.h); progress is reported on the calling thread only.
// Cancellation is checked before every tile and ends the call with Cancelled.
namespace quill {

// A model's native scale k is measured when it loads: one run on a mid-grey picture
// of the input's fixed size, or kProbeSide square for a flexible input, k = output
// width / input width (the heights must agree, k ≥ 2). Only when that run fails does
// the output's declared shape decide (2 when it says nothing). A flexible model runs
// in tiles of the manifest's preferred size, else kFlexibleTileSide: large enough that
// the 32-pixel context the tiles overlap by costs little more than a tenth of a photo
// of 1024 or 2048 pixels and a photo of up to 768 pixels runs in one pass, small
// enough that a ×4 network's activations and its 3072 × 3072 output tile stay far
// below a run over a whole large photo (bench_installed_models), and each tile
// runs at its own size (the context window, mirrored up to a multiple of
// kFlexibleTileMultiple, which networks that halve their input a few times need),
// so a small photo costs its own pixels, not a padded 768 × 768.
inline constexpr int kProbeSide = 32;
inline constexpr int kFlexibleTileSide = 768;
inline constexpr int kFlexibleTileMultiple = 16;

class CoreMLSuperResolver {
public:
    std::shared_ptr<const MLModel> model;
    std::string inputName;
    std::string outputName;
    int nativeScale = 2;  // at least 2
    int tileSize = 64;    // at least 64
    // A flexible input runs each tile at its own size (rounded up to a multiple of
    // kFlexibleTileMultiple by mirroring) instead of padded to tileSize square.
    bool flexibleInput = false;
    // The seconds per pixel of this model's latest run (its probe when loaded, then
    // each tile), from which a long tile's progress is estimated while it runs
    // (PacedModelRun.h). Shared by the copies of a resolver.
    std::shared_ptr<ModelRunRate> runRate = std::make_shared<ModelRunRate>();

    // The resolver for 2 or 4 (4 for anything ≥ 4), loaded on first use and kept
    // in the cache under the requested scale and the model's own; null when no
    // model is installed or it loads on no compute unit (failures are not cached).
    static std::shared_ptr<const CoreMLSuperResolver> shared(int scale);
    // Empties the cache of all scales (memory pressure). A resolver in use stays
    // alive for its run; the next call loads again.
    static void releaseCachedModels();
    // Replaces how a session is created for one compute unit (tests); empty restores MLModel::load.
    static void setSessionLoaderForTesting(ModelSessionLoader loader);
    // Replaces the clock that times runs and paces long tiles (tests); empty restores the steady clock.
    static void setPacingClockForTesting(PacingClock clock);

    // The model over the whole image (at the origin, both sides at least 2; smaller
    // images come back unchanged) at nativeScale, or at outputScale when that is
    // from 1 to below nativeScale: each tile's output is then reduced with Lanczos by
    // outputScale / nativeScale before its core is pasted, so the canvas is the
    // result's size, never nativeScale² times the photo. Pixels no tile output
    // reaches (an output short of its core) keep the Lanczos enlargement, rendered
    // over that core only. Memory: the canvas plus one tile's window, tensors,
    // output and reduction at a time; nothing else of the result's size is made.
    // Progress: count ÷ total after each tile of several; while a tile expected to
    // take long runs, (count − 1 + its estimated fraction) ÷ total (PacedModelRun.h),
    // so one long tile moves too. Errors: pixelBufferFailed (canvas or input, a canvas over
    // pixelBudget included), predictionFailed (unusable output), the runtime's own
    // errors, Cancelled.
    std::expected<Bitmap, ModelRunError> upscaleTiles(const Bitmap& image, const CancellationToken& cancellation = {},
                                                      const std::function<void(double)>& progress = {},
                                                      int outputScale = 0,
                                                      std::int64_t pixelBudget = Bitmap::kDefaultPixelBudget) const;
    // One T × T tile through the model, its output as an image.
    std::expected<Bitmap, ModelRunError> predictTile(const Bitmap& tile) const;
};

// The model file for a resource name, if one is installed.
std::optional<QString> superResolutionModelURL(const QString& resourceName);

// Checks a tile output's values: empty, a sampled NaN or infinity, or every sampled
// value zero is predictionFailed (and logged).
std::expected<void, CoreMLImageBridgeError> validateTileValues(const float* values, std::int64_t count);
// The output must be at least 0.9 × expected on both sides (else logged, predictionFailed).
std::expected<void, CoreMLImageBridgeError> validateTileOutputSize(int width, int height, int expected);
// The same for a window of expectedWidth × expectedHeight (a flexible model's tile).
std::expected<void, CoreMLImageBridgeError> validateTileOutputSize(int width, int height, int expectedWidth,
                                                                   int expectedHeight);

struct SuperResolutionResult {
    Image image;
    int appliedScale = 1;
    bool usedLanczos = true;
    bool neuralFailed = false;
};

class SuperResolutionService {
public:
    // Largest result, in pixels, an upscale will make.
    static constexpr std::int64_t kPixelBudget = Bitmap::kDefaultPixelBudget;

    // `pixelBudget`: the largest result and canvas, in pixels (smaller in tests).
    explicit SuperResolutionService(std::int64_t pixelBudget = kPixelBudget);

    // True when a ×2 or ×4 model file is installed; never loads anything.
    static bool isNeuralModelAvailable();

    // Fails only when cancelled. `progress` receives 0...1 on the calling thread.
    std::expected<SuperResolutionResult, Cancelled> upscale(const Image& image, int scale, bool useNeural, double strength,
                                  const std::function<void(double)>& progress = {},
                                  const CancellationToken& cancellation = {}) const;

    // The largest factor in [2, requested] whose result of a width × height image
    // fits the pixel budget; 1 when even ×2 does not.
    static int affordableScale(std::int64_t width, std::int64_t height, int requested,
                               std::int64_t pixelBudget = kPixelBudget);

    // L and N moved to the origin and cut to their common size, dissolved by `amount`.
    static Image blendLanczosAndNeural(const Image& lanczos, const Image& neural, double amount);

private:
    std::int64_t pixelBudget_ = kPixelBudget;
};

}  // namespace quill
