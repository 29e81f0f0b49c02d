/*
 * Turns a photo into a depth image through a fixed-size model, and separately stretches such an
 * image to the full 8-bit range. estimateDepth shrinks and letterboxes the photo, renders it into
 * the model's input, and hands the prediction to depthOutputBytes for grey bytes. It then undoes
 * the letterbox with the rectangle computed before the prediction, so the forward and backward
 * geometry must agree. depthMap8Bit is a later, optional step that the caller invokes with its own
 * render context. The functions keep no state between calls.
 */
#include "Restoration/DepthEstimationService.h"

#include "Platform/Imaging/ImageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quill::DepthEstimationService {

// The one-channel reading is tried first; only when grayImage refuses the tensor is it read as
// colour.
std::optional<GrayImage> depthOutputBytes(const MLTensor& output, const MLFeatureDescription* description) {
    MultiArrayValueRange range = MultiArrayValueRange::detect;
    if (description && description->valueRange) range = *description->valueRange;
    if (auto gray = CoreMLImageBridge::grayImage(output, range)) return gray;
    MultiArrayValueRange colourRange = MultiArrayValueRange::unit;
    MLChannelOrder order = MLChannelOrder::rgb;
    // An image constraint outranks a plain value range here, and it alone can change the channel
    // order. The order matters because only the first byte of each converted pixel is kept as
    // depth.
    if (description && description->imageConstraint) {
        colourRange = description->imageConstraint->range;
        order = description->imageConstraint->channelOrder;
    } else if (description && description->valueRange) {
        colourRange = *description->valueRange;
    }
    const auto colour = CoreMLImageBridge::image(output, colourRange, order);
    if (!colour) return std::nullopt;
    GrayImage gray;
    gray.width = colour->width();
    gray.height = colour->height();
    gray.pixels.resize(std::size_t(gray.width) * std::size_t(gray.height));
    for (int y = 0; y < gray.height; ++y) {
        const std::uint8_t* row = colour->row(y);
        for (int x = 0; x < gray.width; ++x) gray.pixels[std::size_t(y) * std::size_t(gray.width) + std::size_t(x)] = row[4 * x];
    }
    return gray;
}

// The floor decides up to a longer side of 2048: 1600 gives max(512, 400) = 512, while 4000 gives
// 1000.
double preScaleMaxSide(double width, double height) {
    return std::max(kMinimumPreScaleSide, 0.25 * std::max(width, height));
}

// For 512 × 384, f = min(1.0117, 1.0208) = 1.0117, so the content is 518 × 388.5 at (0, 1.75). The
// fractions are kept, because estimateDepth inverts this rectangle exactly. The max with 1 keeps a
// zero side from dividing by zero.
Rect letterboxContentRect(double width, double height) {
    const double f = std::min(kModelWidth / std::max(1.0, width), kModelHeight / std::max(1.0, height));
    const double cw = width * f, ch = height * f;
    return {(kModelWidth - cw) / 2, (kModelHeight - ch) / 2, cw, ch};
}

// Must use the same box as letterboxContentRect, or estimateDepth would cut out the wrong part of
// the output.
Image letterboxed(const Image& image) { return fitImageToBox(image, kModelWidth, kModelHeight, true); }

std::expected<Image, Failure> estimateDepth(const Image& image, const CoreMLDepthResolver& resolver) {
    const Image moved = image.movedToOrigin();
    const Rect e = moved.extent();
    if (moved.isEmpty() || e.isInfinite()) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    const double W = e.width, H = e.height;

    const Image small = downscaled(moved, preScaleMaxSide(W, H));
    const Rect se = small.extent();
    // Measured from the reduced image, since that is what gets letterboxed; W and H return only
    // for the final stretch.
    const Rect content = letterboxContentRect(se.width, se.height);
    if (se.width <= 1 || se.height <= 1) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);

    const RenderContext context;
    auto picture = context.renderBitmap(letterboxed(small), {0, 0, double(kModelWidth), double(kModelHeight)});
    if (!picture) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);

    const MLModel& model = resolver.model();
    MLChannelOrder order = MLChannelOrder::rgb;
    MultiArrayValueRange inputRange = MultiArrayValueRange::unit;
    if (const auto* in = model.description().input(resolver.inputName()); in && in->imageConstraint) {
        order = in->imageConstraint->channelOrder;
        inputRange = in->imageConstraint->range;
    }
    auto tensor = CoreMLImageBridge::pixelBuffer(*picture, order, inputRange);
    if (!tensor) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    auto outputs = model.predict({{resolver.inputName(), std::move(*tensor)}}, {resolver.outputName()});
    if (!outputs) return std::unexpected(outputs.error());
    const auto it = outputs->find(resolver.outputName());
    if (it == outputs->end()) return std::unexpected(DepthError::inferenceFailed);
    const auto gray = depthOutputBytes(it->second, model.description().output(resolver.outputName()));
    // A zero-sized output would make the source rectangle empty and the scales below divide by
    // zero.
    if (!gray || gray->width < 1 || gray->height < 1) return std::unexpected(DepthError::inferenceFailed);

    const Image depth = Image::fromMaskBytes(gray->pixels.data(), gray->width, gray->height);
    // The content rectangle in the output's own pixels, then stretched onto the photo.
    const double kx = double(gray->width) / kModelWidth, ky = double(gray->height) / kModelHeight;
    // A 259 × 196 output halves both axes: content (0, 1.75, 518, 388.5) becomes (0, 0.875, 259,
    // 194.25). For a 1000 × 750 photo both scales are then about 3.861.
    const Rect source{content.x * kx, content.y * ky, content.width * kx, content.height * ky};
    const double sx = W / source.width, sy = H / source.height;
    // The translation sends the source rectangle's corner to (0, 0), so the depth lies at the
    // origin even when the input image did not.
    const AffineTransform toPhoto{sx, 0, 0, sy, -source.x * sx, -source.y * sy};
    // Edge pixels are repeated outwards so that resampling at the photo's border
    // never mixes in the transparency beyond the content.
    return depth.cropped(source).clampedToExtent().transformed(toPhoto).cropped({0, 0, W, H});
}

Image depthMap8Bit(const Image& depth, const RenderContext& context) {
    if (depth.isEmpty() || depth.extent().isInfinite()) return depth;
    const Rect R = depth.extent().integral();
    const int w = std::max(1, int(std::lround(R.width)));
    const int h = std::max(1, int(std::lround(R.height)));
    // Starts at zero so that a failed render leaves lo = hi = 0 and yields a black map.
    std::vector<std::uint8_t> red(std::size_t(w) * std::size_t(h), 0);
    if (auto plane = context.renderPlane(depth, {R.x, R.y, double(w), double(h)})) {
        for (int r = 0; r < h; ++r) {
            const float* p = plane->rowFromTop(r);
            for (int c = 0; c < w; ++c) {
                // NaN is replaced before the clamp, which would let it through to lround.
                const float v = p[4 * c];
                red[std::size_t(r) * std::size_t(w) + std::size_t(c)] =
                    std::uint8_t(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f));
            }
        }
    }
    int lo = 255, hi = 0;
    for (const std::uint8_t v : red) {
        lo = std::min<int>(lo, v);
        hi = std::max<int>(hi, v);
    }
    const int d = std::max(1, hi - lo);
    // With lo = 40 and hi = 200, a byte of 120 becomes 80 × 255 / 160 = 127, and 200 becomes 255.
    // The arithmetic is in int because the product can reach 65025.
    for (std::uint8_t& v : red) v = std::uint8_t((int(v) - lo) * 255 / d);
    return Image::fromMaskBytes(red.data(), w, h).translated(R.x, R.y).cropped(R);
}

}  // namespace quill::DepthEstimationService
