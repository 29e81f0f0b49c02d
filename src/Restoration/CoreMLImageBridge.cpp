/*
 * Converts between 8-bit pictures and the float tensors that models take and give. predictImage()
 * is the full path: it reads the input's channel order and range from the model's description,
 * fills a tensor with pixelBuffer(), runs the model, and turns the named output back into a bitmap
 * with image(). image() and grayImage() read the first item of a batch and settle one scale
 * through scaleFactor() before writing bytes. The functions keep no state apart from a constant
 * lookup table.
 */
#include "Restoration/CoreMLImageBridge.h"

#include "Platform/Imaging/RenderContext.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace quill {

// The runtime's message is shown as it is; what is neither a bridge nor a runtime error counts as
// cancelled.
QString describeModelRunError(const ModelRunError& error) {
    if (const auto* bridge = std::get_if<CoreMLImageBridgeError>(&error))
        return *bridge == CoreMLImageBridgeError::pixelBufferFailed ? QStringLiteral("The image could not be converted for the model")
                                                                    : QStringLiteral("The model returned an unusable result");
    if (const auto* ml = std::get_if<MLError>(&error)) return ml->message;
    return QStringLiteral("Cancelled");
}

ModelRunError modelRunError(const ImagingError& error) {
    if (error.kind == ImagingError::Kind::cancelled) return Cancelled{};
    return CoreMLImageBridgeError::pixelBufferFailed;
}

namespace CoreMLImageBridge {
namespace {

// Byte to model value; b / 255 in float comes back to b exactly when multiplied by 255 and truncated.
const std::array<float, 256>& unitTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int b = 0; b < 256; ++b) t[std::size_t(b)] = float(b) / 255.0f;
        return t;
    }();
    return table;
}

// Both ends are handled before the cast, which is undefined for values a byte cannot hold;
// infinity ends as 255. The cast truncates, so 0.5 with factor 1 gives 127.5 and then 127.
inline std::uint8_t toByte(float v, float factor) {
    v *= factor;
    if (!(v > 0.0f)) return 0;  // NaN and negatives
    if (v >= 1.0f) return 255;
    return std::uint8_t(v * 255.0f);
}

// Checked before the callers cast to int and multiply the sides; a zero or negative side from the
// tensor's shape is refused here.
bool sizeFits(std::int64_t height, std::int64_t width) {
    return height >= 1 && width >= 1 && height <= INT_MAX && width <= INT_MAX && Bitmap::checkSize(width, height).has_value();
}

}  // namespace

std::optional<MLTensor> pixelBuffer(const Bitmap& image, MLChannelOrder order, MultiArrayValueRange range) {
    if (image.isNull() || image.width() <= 1 || image.height() <= 1) return std::nullopt;
    const std::int64_t w = image.width();
    const std::int64_t h = image.height();
    auto tensor = MLTensor::make(MLElementType::float32, {1, 3, h, w});
    if (!tensor) return std::nullopt;
    // A copy, because the byte range overwrites it and the shared table must keep its values.
    std::array<float, 256> table = unitTable();
    if (range == MultiArrayValueRange::byte)
        for (int b = 0; b < 256; ++b) table[std::size_t(b)] = float(b);
    float* planes = tensor->mutableFloats();
    const std::int64_t plane = w * h;
    // The third channel takes byte 2 − first and green stays in the middle: with an order other
    // than rgb, pixel (10, 20, 30) fills the channels as 30, 20, 10.
    const int first = order == MLChannelOrder::rgb ? 0 : 2;  // which RGBA byte feeds channel 0
    float* c0 = planes;
    float* c1 = planes + plane;
    float* c2 = planes + 2 * plane;
    for (std::int64_t y = 0; y < h; ++y) {
        const std::uint8_t* src = image.row(int(y));
        const std::int64_t o = y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint8_t* p = src + 4 * x;
            // A shortcut for opaque pixels with the same result as the other branch, since (v ×
            // 255 + 127) / 255 is v.
            if (p[3] == 255) {
                c0[o + x] = table[p[first]];
                c1[o + x] = table[p[1]];
                c2[o + x] = table[p[2 - first]];
            } else {
                // Models see colour over black, as a picture rendered for display
                // would show it; hidden colour under transparent pixels stays out.
                const auto over = [a = p[3]](std::uint8_t v) { return std::uint8_t((v * a + 127) / 255); };
                c0[o + x] = table[over(p[first])];
                c1[o + x] = table[over(p[1])];
                c2[o + x] = table[over(p[2 - first])];
            }
        }
    }
    return std::move(*tensor);
}

float scaleFactor(MultiArrayValueRange range, const float* plane, std::int64_t rowStride, std::int64_t columnStride,
                  std::int64_t height, std::int64_t width) {
    switch (range) {
    case MultiArrayValueRange::unit: return 1.0f;
    case MultiArrayValueRange::byte: return 1.0f / 255.0f;
    case MultiArrayValueRange::detect: break;
    }
    // Detection samples a coarse grid: a side below 32 is read whole, a side of 512 in steps of
    // 32, which makes 16 positions. The step is at least 1, so the loops advance.
    const std::int64_t rowStep = height < 32 ? 1 : height / 16;
    const std::int64_t columnStep = width < 32 ? 1 : width / 16;
    float largest = 0.0f;
    for (std::int64_t r = 0; r < height; r += rowStep)
        for (std::int64_t c = 0; c < width; c += columnStep) {
            const float v = std::fabs(plane[r * rowStride + c * columnStride]);
            if (v > largest) largest = v;  // NaN never compares greater
        }
    // The limit sits above 1, so unit output with some overshoot is not taken for bytes: a peak of
    // 1.2 keeps factor 1, a peak of 180 gives 1 / 255. Samples that are all NaN leave the peak at
    // 0 and also keep factor 1.
    return largest > 2.0f ? 1.0f / 255.0f : 1.0f;
}

std::optional<Bitmap> image(const MLTensor& array, MultiArrayValueRange range, MLChannelOrder order) {
    const float* data = array.floats();
    if (!data) return std::nullopt;
    const auto& s = array.shape();
    std::int64_t height = 0;
    std::int64_t width = 0;
    // Channels must come first; in a batch the offsets below stay within item 0.
    if (s.size() == 3 && s[0] == 3) {
        height = s[1];
        width = s[2];
    } else if (s.size() == 4 && s[0] >= 1 && s[1] == 3) {
        height = s[2];
        width = s[3];
    } else {
        return std::nullopt;
    }
    if (!sizeFits(height, width)) return std::nullopt;
    const std::int64_t columnStride = 1;
    const std::int64_t rowStride = width;
    const std::int64_t channelStride = height * width;
    // One factor, judged from the first channel in memory, serves the three channels, so detection
    // cannot shift the colour balance.
    const float factor = scaleFactor(range, data, rowStride, columnStride, height, width);
    auto bitmap = Bitmap::allocate(int(width), int(height));
    if (!bitmap) return std::nullopt;
    const float* red = data + (order == MLChannelOrder::rgb ? 0 : 2) * channelStride;
    const float* green = data + channelStride;
    const float* blue = data + (order == MLChannelOrder::rgb ? 2 : 0) * channelStride;
    for (std::int64_t r = 0; r < height; ++r) {
        std::uint8_t* dst = bitmap->mutableRow(int(r));
        const std::int64_t o = r * rowStride;
        for (std::int64_t c = 0; c < width; ++c) {
            dst[4 * c + 0] = toByte(red[o + c], factor);
            dst[4 * c + 1] = toByte(green[o + c], factor);
            dst[4 * c + 2] = toByte(blue[o + c], factor);
            dst[4 * c + 3] = 255;
        }
    }
    return std::move(*bitmap);
}

std::optional<GrayImage> grayImage(const MLTensor& array, MultiArrayValueRange range) {
    const float* data = array.floats();
    if (!data) return std::nullopt;
    const auto& s = array.shape();
    std::int64_t height = 0;
    std::int64_t width = 0;
    std::int64_t rowStride = 0;
    std::int64_t columnStride = 1;
    // The order of the tests decides shapes that fit two of them: (1, 1, 64, 1) is read as
    // channels first, 64 rows of 1 column, not as one row of 64.
    if (s.size() == 2) {
        height = s[0];
        width = s[1];
        rowStride = width;
    } else if (s.size() == 3 && s[0] == 1) {
        height = s[1];
        width = s[2];
        rowStride = width;
    } else if (s.size() == 4 && s[0] >= 1 && s[1] == 1) {
        height = s[2];
        width = s[3];
        rowStride = width;
    } else if (s.size() == 4 && s[0] >= 1 && s[3] == 1) {
        height = s[1];
        width = s[2];
        rowStride = width;  // (N, H, W, 1): one value per pixel, rows of W
    } else {
        return std::nullopt;
    }
    if (!sizeFits(height, width)) return std::nullopt;
    const float factor = scaleFactor(range, data, rowStride, columnStride, height, width);
    GrayImage gray;
    gray.width = int(width);
    gray.height = int(height);
    gray.pixels.resize(std::size_t(width * height));
    for (std::int64_t r = 0; r < height; ++r)
        for (std::int64_t c = 0; c < width; ++c)
            gray.pixels[std::size_t(r * width + c)] = toByte(data[r * rowStride + c * columnStride], factor);
    return gray;
}

std::expected<Bitmap, ModelRunError> predictImage(const MLModel& model, const std::string& inputName,
                                                  const std::string& outputName, const Bitmap& picture,
                                                  MultiArrayValueRange outputRange, const MLFeatures& extraInputs) {
    MLChannelOrder inputOrder = MLChannelOrder::rgb;
    MultiArrayValueRange inputRange = MultiArrayValueRange::unit;
    if (const auto* in = model.description().input(inputName); in && in->imageConstraint) {
        inputOrder = in->imageConstraint->channelOrder;
        inputRange = in->imageConstraint->range;
    }
    auto tensor = pixelBuffer(picture, inputOrder, inputRange);
    if (!tensor) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    // The caller's inputs are copied and the picture put in last, so it replaces an entry of the
    // same name.
    MLFeatures inputs = extraInputs;
    inputs.insert_or_assign(inputName, std::move(*tensor));
    auto outputs = model.predict(inputs, {outputName});
    // Passed on as the runtime's own error, so callers can tell a failed run from a picture that
    // could not be converted.
    if (!outputs) return std::unexpected(outputs.error());
    const auto it = outputs->find(outputName);
    if (it == outputs->end()) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    MLChannelOrder outputOrder = MLChannelOrder::rgb;
    // What the model's manifest says of its output outranks the caller's guess.
    if (const auto* out = model.description().output(outputName)) {
        // An image constraint wins over a plain value range, and only it can change the channel
        // order; with neither, the caller's range and rgb stand.
        if (out->imageConstraint) {
            outputOrder = out->imageConstraint->channelOrder;
            outputRange = out->imageConstraint->range;
        } else if (out->valueRange) {
            outputRange = *out->valueRange;
        }
    }
    auto result = image(it->second, outputRange, outputOrder);
    if (!result) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    return std::move(*result);
}

}  // namespace CoreMLImageBridge
}  // namespace quill
