#pragma once
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/ML/MLError.h"
#include "Restoration/CoreMLDepthResolver.h"
#include "Restoration/CoreMLImageBridge.h"

#include <expected>
#include <variant>

// Relative depth maps from the depth network, and their stretch to 8 bits.
//
// A depth map is a grey image (Image::fromMaskBytes: working-space value = depth
// byte / 255) that grows brighter with nearness, lying exactly over the photo.
//
// estimateDepth(image, resolver):
//   1. move the image to the origin; W × H is its size;
//   2. downscaled to a longer side of at most max(512, 0.25 × max(W, H)): w × h;
//   3. letterboxed into 518 × 392 over opaque black: f = min(518 / max(1, w),
//      392 / max(1, h)), content cw = w f, ch = h f at ox = (518 − cw) / 2,
//      oy = (392 − ch) / 2 (letterboxContentRect);
//   4. rendered, fed as the resolver's input (its manifest's channel order and
//      range), predicted, and the resolver's output read: a one-channel output with
//      its range detected (a manifest's range outranks that), else a three-channel
//      output in 0...1 whose red channel is the depth;
//   5. the content rectangle of the output (scaled by output size / 518 × 392 when
//      a model returns another size) stretched onto (0, 0, W, H), its edge pixels
//      repeated outwards for the resampling: the black bars are discarded.
// Failures: a picture that cannot be made into an input (1 pixel or less on a
// side, over the pixel budget) is CoreMLImageBridgeError::pixelBufferFailed; the
// runtime's errors pass through; a missing or unconvertible output is
// DepthError::inferenceFailed. Runs on the calling thread with its own render
// context, so several calls may run at once.
//
// depthMap8Bit(depth, context): the integral extent R of the image, rendered with
// the caller's context as working-space values (no colour conversion) to bytes
// round(red × 255); lo and hi are the smallest and largest red byte, d =
// max(1, hi − lo), and each pixel becomes (red − lo) × 255 / d (integer, truncating)
// in a grey image over R. A flat map normalises to black. An empty or unbounded
// image, or one whose render fails, comes back as its input or as black.
namespace quill::DepthEstimationService {

enum class DepthError { unavailable, inferenceFailed };

using Failure = std::variant<DepthError, CoreMLImageBridgeError, MLError>;

inline constexpr int kModelWidth = 518;
inline constexpr int kModelHeight = 392;
inline constexpr double kMinimumPreScaleSide = 512;

// The longest side the photo is reduced to before the letterbox: max(512, 0.25 × max(W, H)).
double preScaleMaxSide(double width, double height);
// Where the letterbox puts a w × h image in 518 × 392.
Rect letterboxContentRect(double width, double height);
// The w × h image (at the origin) scaled by the letterbox factor and centred over
// opaque black in (0, 0, 518, 392).
Image letterboxed(const Image& image);

// The depth carried by a model output, as grey bytes (step 4 above): one channel
// with its range detected (the description's range outranks that), else the red
// channel of a three-channel output in 0...1. None when neither reads.
std::optional<GrayImage> depthOutputBytes(const MLTensor& output, const MLFeatureDescription* description);

std::expected<Image, Failure> estimateDepth(const Image& image, const CoreMLDepthResolver& resolver);

Image depthMap8Bit(const Image& depth, const RenderContext& context);

}  // namespace quill::DepthEstimationService
