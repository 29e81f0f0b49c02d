#pragma once
#include "Model/DeblurModelID.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/ML/MLModel.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/ModelRecipe.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// Sharpening a blurred photo with one of two deblurring models (DeblurModelID).
//
// Model files, in lookup order: gopro "Deblur_GoPro", then "Deblur"; reds
// "Deblur_REDS" (ModelRecipe::deblur). Input: the first input name ascending
// ("image" when none); output: the first output name ascending ("output"), values
// taken as 0...1, of the input's size.
//
// Passes: an image longer than the cap (8192 pixels, lower in tests) is deblurred
// at that longer side and scaled back (resizedToMatch). A model that accepts
// flexible sizes (acceptsFlexibleInput) runs on images up to 2048 pixels on the
// longer side in one prediction, mirror-padded to multiples of 16 and cropped
// back; larger images, and every image for a fixed 512 × 512 model, go through the
// 512-pixel tile plan of TiledModelPrediction.
//
// The result is an image at the origin (imageAtOrigin). `modelSkipped` is true
// when no prediction ran: the chosen model has no file, or the (capped) picture is
// under 2 pixels on a side; the image is then the input, moved to the origin. Load and prediction failures are returned, and so
// is cancellation, as the Cancelled run error (checked before and after loading,
// before every tile and after every prediction, and around the one-pass prediction).
//
// Threads: deblur() runs on the calling thread (a worker) and may run on several
// at once; `progress` is called there. One process-wide lock guards the map of
// loaded models; it is never held while a model is found or loaded (two first
// uses may both load; the later store wins).
namespace quill {

// What a deblur can fail with: the model could not be loaded, or running it failed.
using DeblurError = std::variant<ModelLoadError, ModelRunError>;
QString describeDeblurError(const DeblurError& error);
inline bool isCancelled(const DeblurError& error) {
    const auto* run = std::get_if<ModelRunError>(&error);
    return run && isCancelled(*run);
}

struct DeblurResult {
    Image image;
    bool modelSkipped = false;
};

class DeblurService {
public:
    static constexpr int kMaxInputSide = 8192;
    static constexpr int kMaxWholeImageSide = 2048;

    static QStringList resourceNames(DeblurModelID model);
    static std::optional<QString> modelURL(DeblurModelID model);
    static bool isAvailable(DeblurModelID model);
    // The first available of gopro, reds; gopro when neither is.
    static DeblurModelID firstAvailable();

    // The cached model, or the one found and loaded now (and cached).
    static std::expected<std::shared_ptr<const MLModel>, ModelLoadError> loadModel(DeblurModelID model);
    // Empties the model cache (memory pressure). A run holding a model keeps it.
    static void releaseCachedModels();

    // `maxSide` is the cap on the longer side (kMaxInputSide; tests pass less).
    static std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID model,
                                                           const std::function<void(double)>& progress = {},
                                                           const CancellationToken& cancellation = {},
                                                           int maxSide = kMaxInputSide);

    // The model over `image` (at the origin; under 2 pixels on a side it comes back
    // unchanged), in one pass or tiled as described above.
    static std::expected<Bitmap, ModelRunError> predict(const Bitmap& image, const MLModel& model,
                                                        const std::function<void(double)>& progress = {},
                                                        const CancellationToken& cancellation = {});
    static std::expected<Bitmap, ModelRunError> predictTile(const Bitmap& tile, const MLModel& model,
                                                            const std::string& inputName, const std::string& outputName);

    // Whether the input `inputName` takes sizes other than 512 × 512: true for a
    // flexible image input and for any fixed size other than 512 × 512; false
    // without such an input or without an image description.
    static bool acceptsFlexibleInput(const MLModel& model, const std::string& inputName);
    static bool acceptsFlexibleInput(const MLFeatureDescription* input);

    // `result` at the origin brought to `reference`'s size: cropped when both scale
    // factors are within 0.0005 of 1, Lanczos-scaled by sx when sx and sy agree
    // within 0.01, else stretched by (sx, sy); cropped to the reference's size.
    static Image resizedToMatch(const Image& result, const Image& reference);
};

}  // namespace quill
