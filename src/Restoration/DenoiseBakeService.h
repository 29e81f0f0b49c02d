#pragma once
#include "Model/DenoiseBakeMethod.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/ML/MLModel.h"
#include "Render/WaveletDenoise.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelRecipe.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

// A denoised copy of the working image, for the editor to bake into the photo:
// the wavelet denoiser (WaveletDenoise, no model) or the neural model "Denoise"
// run over 512-pixel windows (TiledModelPrediction) with a uniform noise map.
//
// Strength is in 8-bit channel steps: the caller's value, or 4 (wavelet) / 10
// (neural) when none is given, clamped to 0...35 (NaN as 0). Below 1 nothing is
// computed.
// The noise map is a float32 [1, 1, 512, 512] tensor holding strength / 255 in
// single precision; a model without a "noise_map" input gets the image alone.
//
// The result is always an image at the origin (imageAtOrigin) of the input's
// whole-pixel size. `modelSkipped` is false only when the image holds the model's
// output; it is true for every wavelet result, below strength 1, without a model
// file, when the model fails to load or predict, and for an image under 2 pixels
// on a side (no prediction runs). The model output replaces the input except for
// a frame of 8 pixels along the border, where the input stays (composeInterior).
//
// Failures: wavelet render errors are returned; neural failures are logged
// ("Denoise") and end in (input, true). Cancellation, on either path, is returned
// as the cancelled render error: it never falls back to the input.
//
// Threads: bake() runs on the calling thread (a worker, never the UI thread) and
// may run on several at once; `progress` is called on that thread. The loaded
// model is kept in one process-wide slot, read and written under its lock and
// never held while the model is found or loaded: two first uses may both load,
// and the later store wins.
namespace quill {

struct DenoiseBakeResult {
    Image image;
    bool modelSkipped = true;
};

class DenoiseBakeService {
public:
    static constexpr double kMaxStrength = 35;
    static constexpr int kWaveletTileSize = 1024;
    static constexpr int kInteriorInset = 8;

    // The strength a bake uses: `strength` or the method's default, in 0...35.
    static double effectiveStrength(std::optional<double> strength, DenoiseBakeMethod method);

    // Whether a "Denoise" model file is installed; never loads it.
    static bool isNeuralModelAvailable();
    static bool isAvailable(DenoiseBakeMethod method);
    static std::optional<QString> neuralModelURL();
    // The cached model, or the model found and loaded now (and cached).
    static std::expected<std::shared_ptr<const MLModel>, ModelLoadError> loadNeuralModel();
    // Empties the model slot (memory pressure). A bake holding the model keeps it.
    static void releaseCachedModel();

    static std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> bake(
        const Image& image, std::optional<double> strength, DenoiseBakeMethod method,
        const std::function<void(double)>& progress = {}, const CancellationToken& cancellation = {});

    // The noise map for a strength: [1, 1, 512, 512], every element strength / 255.
    static MLTensor makeNoiseMap(float strength);
    // One 512 × 512 prediction; `noiseMap` goes in under names.noiseMap when the
    // model has that input. Output values are taken as 0...1.
    static std::expected<Bitmap, ModelRunError> predictTile(const Bitmap& tile, const MLModel& model,
                                                            const DenoiseFeatureNames& names, const MLTensor& noiseMap);
    // `output` over `base` except for a frame of `inset` pixels along the border of
    // the output's whole-pixel rectangle R, where `base` stays; the output alone
    // when R shrunk by the inset is not more than `inset` wide and high. Both are
    // moved to the origin and cut to R first.
    static Image composeInterior(const Image& output, const Image& base, int inset = kInteriorInset);
    // The same in place for an opaque `output` bitmap and the `input` bitmap it was
    // made from (one size, at the origin), without a render: the input's frame is
    // copied into the output. False, with `output` untouched, when the output is not
    // opaque or the sizes differ (composeInterior then does the work).
    static bool keepInputFrame(Bitmap& output, const Bitmap& input, int inset = kInteriorInset);
};

}  // namespace quill
