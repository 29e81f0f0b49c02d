#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/ML/MLModel.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Colourising a black-and-white photo with the "DDColor" model.
//
// The model sees a 512 × 512 stretched copy of the photo reduced to lightness
// (each pixel the neutral grey of its own L*, input "image", 1×3×512×512 float32)
// and predicts the a and b planes of CIE L*a*b* ("ab_channels", else "ab", shaped
// (N, 2, 512, 512), read by their element type). The photo keeps its own L* at full
// resolution; a and b are sampled bilinearly at pixel centres (non-finite samples as
// 0, interpolated values outside ±1000 as 0) and (L*, a, b) goes back to sRGB with
// the formulas of ColorizeLab.h, each channel clamped, × 255, truncated; alpha 255.
// Partly transparent pixels are taken over black.
//
// Log lines, category "Colorize": "DDColor: loading model", "DDColor: model load
// failed: <reason>", "DDColor: preparing input", "DDColor: prediction starting",
// "DDColor: prediction completed", "DDColor: composing output", "DDColor: completed",
// "DDColor: released model cache under memory pressure".
//
// Threads: colorize() blocks its caller (run it off the UI thread). The run lock
// makes colourisations strictly sequential across the process; the cache lock
// guards the cached model, the count of running colourisations and the
// pending-release flag, and is held while the model loads (order: run lock, then
// cache lock). releaseCachedModel() never waits: during a run it only marks the
// release, which the end of the last running colourisation carries out. A
// colourisation already waiting for the run lock keeps the model it obtained.
namespace quill {

// In this order; colourisation itself raises only `unavailable` and `inferenceFailed`.
enum class ColorizeError { unavailable, loadFailed, inferenceFailed, exportFailed };

// What a colourisation ends with: its own errors, or the runtime's passed through.
using ColorizeRunError = std::variant<ColorizeError, MLError>;

class CoreMLColorizeResolver {
public:
    static constexpr int kSide = 512;

    std::shared_ptr<const MLModel> model;

    // True when a "DDColor" model file is installed; never loads anything.
    static bool isModelAvailable();
    static std::optional<QString> modelURL();

    // The cached resolver, loading it on first use (with the CPU-and-GPU choice
    // only); null when there is no model or it does not load (nothing is cached).
    static std::shared_ptr<const CoreMLColorizeResolver> shared();

    // The photo (both sides at least 2) colourised, same size, opaque sRGB.
    static std::expected<Bitmap, ColorizeRunError> colorize(const Bitmap& photo);

    // Memory pressure: drops the cached model now, or when the running
    // colourisations end. Never waits.
    static void releaseCachedModel();

    // One colourisation without the locks (the body of a run).
    std::expected<Bitmap, ColorizeRunError> colorizeImage(const Bitmap& photo) const;

    // Called inside each run while it counts as running (tests).
    static void setRunHookForTesting(std::function<void()> hook);
};

// The model input: the photo stretched to side × side, each pixel replaced by the
// neutral grey of its L*, as a 1×3×side×side float32 tensor (channels R, G, B).
std::expected<MLTensor, ColorizeRunError> makeColorizeInput(const Bitmap& photo, int side);

// The photo's lightness combined with the a/b planes: `ab` shaped (N, 2, side,
// side) of any numeric element type; another shape is inferenceFailed.
std::expected<Bitmap, ColorizeError> composeColorized(const Bitmap& photo, const MLTensor& ab, int side);

}  // namespace quill
