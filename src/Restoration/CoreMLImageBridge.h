#pragma once
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/ML/MLModel.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

// Conversions between pictures and model tensors, shared by every model holder.
//
// Images go in as 1×3×H×W float32 tensors (channels R, G, B in 0...1, row 0 the
// top row) unless the model's manifest gives another channel order or range.
// Outputs are untrusted: a conversion accepts only float32 tensors of the layouts
// listed below, reads no further than the shape says, maps NaN to 0, and refuses
// sizes beyond the bitmap pixel budget. Stateless; safe on any thread.
namespace quill {

struct ImagingError;

// The bridge's own errors, in this order.
enum class CoreMLImageBridgeError {
    pixelBufferFailed,  // an input or output image could not be made, or an output was missing or unusable as an image
    predictionFailed,   // an output was unusable: not finite, all zero, or a tile of the wrong size
};

// What running a model on an image can end with: the bridge's errors, the
// runtime's errors passed through unchanged, or cancellation.
using ModelRunError = std::variant<CoreMLImageBridgeError, MLError, Cancelled>;
QString describeModelRunError(const ModelRunError& error);
inline bool isCancelled(const ModelRunError& error) { return std::holds_alternative<Cancelled>(error); }
// A failed render of a model's input or output: Cancelled when the render was
// cancelled, else pixelBufferFailed.
ModelRunError modelRunError(const ImagingError& error);

// A one-channel 8-bit image (depth maps), rows top to bottom.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

namespace CoreMLImageBridge {

// The image as a 1×3×H×W model input in the given channel order and range;
// partly transparent pixels go in premultiplied (over black). Nothing for a null
// image or one whose width or height is 1 pixel or less.
std::optional<MLTensor> pixelBuffer(const Bitmap& image, MLChannelOrder order = MLChannelOrder::rgb,
                                    MultiArrayValueRange range = MultiArrayValueRange::unit);

// A three-channel float32 output, shaped (3, H, W) or (N, 3, H, W) (first item
// used), as an opaque image: value × scale factor, clamped to 0...1 (NaN as 0),
// × 255, truncated. Channel 0 is red unless `order` says BGR. Nothing for any
// other element type or shape.
std::optional<Bitmap> image(const MLTensor& array, MultiArrayValueRange range,
                            MLChannelOrder order = MLChannelOrder::rgb);

// A one-channel float32 output, shaped (H, W), (1, H, W), (N, 1, H, W) or
// (N, H, W, 1), as a gray image; nothing for anything else.
std::optional<GrayImage> grayImage(const MLTensor& array, MultiArrayValueRange range);

// The factor a range stands for; `detect` samples about 16 × 16 values of the
// plane and gives 1/255 when the largest magnitude is above 2, else 1.
float scaleFactor(MultiArrayValueRange range, const float* plane, std::int64_t rowStride, std::int64_t columnStride,
                  std::int64_t height, std::int64_t width);

// Runs an image-to-image model: the image goes in as `names.input`, the output
// `names.output` comes back as an image of the output's own size. `extraInputs`
// go in beside the image (a denoiser's noise map). A missing or unconvertible
// output is pixelBufferFailed; the runtime's errors pass through.
std::expected<Bitmap, ModelRunError> predictImage(const MLModel& model, const std::string& inputName,
                                                  const std::string& outputName, const Bitmap& image,
                                                  MultiArrayValueRange outputRange = MultiArrayValueRange::detect,
                                                  const MLFeatures& extraInputs = {});

}  // namespace CoreMLImageBridge
}  // namespace quill
