/*
 * Colours a photo by keeping its own lightness and taking only the a and b planes from a model.
 * colorize() fetches the cached resolver through shared(), takes the run lock, counts itself as
 * running and calls colorizeImage(), which chains makeColorizeInput(), the prediction and
 * composeColorized(). One process-wide state holds the cached model, the running count and a
 * release flag, so a release asked for during a run is carried out by endRun(). The two pixel
 * steps work on their arguments and a shared decoding table, without that state or its locks.
 */
#include "Restoration/Colorize.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Platform/Log.h"
#include "Restoration/ColorizeLab.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelRecipe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <new>

namespace quill {
namespace {

const QLoggingCategory& colorizeLog() { return logCategory("Colorize"); }

struct ColorizeState {
    std::mutex runMutex;
    std::mutex cacheMutex;  // guards everything below
    std::shared_ptr<const CoreMLColorizeResolver> cached;
    int running = 0;
    // Set only while running is above 0 and cleared by endRun() when the count reaches 0, so it is
    // false whenever nothing runs.
    bool pendingRelease = false;
    std::function<void()> runHook;
};
ColorizeState& state() {
    static ColorizeState s;
    return s;
}

ModelRecipe silentRecipe() {
    ModelRecipe recipe = ModelRecipe::colorization();
    recipe.logComponent = nullptr;  // this holder writes its own lines
    return recipe;
}

// sRGB byte → linear, exactly the decoding formula for each of the 256 codes.
const std::array<float, 256>& decodeTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = colorizeLab::decodeSRGB(float(i) / 255.0f);
        return t;
    }();
    return table;
}

// Mixes over black in encoded values, rounding to nearest: v = 200 and a = 128 give (25600 + 127)
// / 255 = 100. The product is an int, so it does not overflow a byte before the division.
inline std::uint8_t over(std::uint8_t v, std::uint8_t a) { return a == 255 ? v : std::uint8_t((v * a + 127) / 255); }

inline float lightnessOfPixel(const std::uint8_t* p, const std::array<float, 256>& decode) {
    const std::uint8_t a = p[3];
    return colorizeLab::lightnessOfLinear(decode[over(p[0], a)], decode[over(p[1], a)], decode[over(p[2], a)]);
}

void endRun() {
    ColorizeState& s = state();
    // Declared outside the lock's scope so that this reference is let go, and the line logged,
    // after cacheMutex is free. The run that calls this still holds its own resolver, so the model
    // it used outlives this function.
    std::shared_ptr<const CoreMLColorizeResolver> dropped;
    {
        std::lock_guard lock(s.cacheMutex);
        s.running = s.running <= 1 ? 0 : s.running - 1;
        if (s.running == 0 && s.pendingRelease) {
            s.pendingRelease = false;
            dropped = std::move(s.cached);
        }
    }
    if (dropped) qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: released model cache under memory pressure");
}

}  // namespace

std::optional<QString> CoreMLColorizeResolver::modelURL() {
    return locateModel(QStringLiteral("DDColor"), ModelSearch::resourcesThenOptionalFolder);
}

bool CoreMLColorizeResolver::isModelAvailable() { return modelURL().has_value(); }

std::shared_ptr<const CoreMLColorizeResolver> CoreMLColorizeResolver::shared() {
    ColorizeState& s = state();
    std::lock_guard lock(s.cacheMutex);
    if (s.cached) return s.cached;
    if (!modelURL()) return nullptr;
    qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: loading model");
    auto loaded = loadModel(silentRecipe());
    if (!loaded) {
        qCCritical(colorizeLog()).noquote() << QStringLiteral("DDColor: model load failed: %1").arg(loaded.error().cause.message);
        return nullptr;
    }
    auto resolver = std::make_shared<CoreMLColorizeResolver>();
    resolver->model = loaded->model;
    s.cached = resolver;
    return resolver;
}

void CoreMLColorizeResolver::releaseCachedModel() {
    ColorizeState& s = state();
    std::shared_ptr<const CoreMLColorizeResolver> dropped;
    {
        std::lock_guard lock(s.cacheMutex);
        // Dropping the cache during a run would free nothing, since the run holds its own
        // reference, and a new caller could load a second model beside it. So the release is left
        // to endRun().
        if (s.running > 0) {
            s.pendingRelease = true;
            return;
        }
        dropped = std::move(s.cached);
    }
    if (dropped) qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: released model cache under memory pressure");
}

void CoreMLColorizeResolver::setRunHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(state().cacheMutex);
    state().runHook = std::move(hook);
}

std::expected<Bitmap, ColorizeRunError> CoreMLColorizeResolver::colorize(const Bitmap& photo) {
    auto resolver = shared();
    if (!resolver) return std::unexpected(ColorizeError::unavailable);
    ColorizeState& s = state();
    std::lock_guard run(s.runMutex);
    std::function<void()> hook;
    {
        std::lock_guard lock(s.cacheMutex);
        ++s.running;
        // Copied under the lock and called after it is released, so the hook may itself call
        // releaseCachedModel(). It must not call colorize(), because this thread already holds the
        // non-recursive run lock.
        hook = s.runHook;
    }
    std::expected<Bitmap, ColorizeRunError> result = std::unexpected(ColorizeError::inferenceFailed);
    try {
        if (hook) hook();
        result = resolver->colorizeImage(photo);
    } catch (const std::bad_alloc&) {
        // Turned into an ordinary error so that endRun() below is still reached; otherwise running
        // would stay above 0 and later releases would only be marked.
        result = std::unexpected(ColorizeError::inferenceFailed);
    }
    endRun();
    return result;
}

std::expected<MLTensor, ColorizeRunError> makeColorizeInput(const Bitmap& photo, int side) {
    auto square = RenderContext().renderBitmap(resizeImageToPixelSize(Image::fromBitmap(photo), side, side),
                                               Rect{0, 0, double(side), double(side)});
    if (!square) return std::unexpected(ColorizeError::inferenceFailed);
    auto tensor = MLTensor::make(MLElementType::float32, {1, 3, side, side});
    if (!tensor) return std::unexpected(tensor.error());
    float* planes = tensor->mutableFloats();
    const std::size_t plane = std::size_t(side) * std::size_t(side);
    const auto& decode = decodeTable();
    for (int y = 0; y < side; ++y) {
        const std::uint8_t* row = square->row(y);
        for (int x = 0; x < side; ++x) {
            float grey[3];
            // With a and b at 0 the three channels come out nearly equal and already in 0...1, so
            // the planes need no further scaling.
            colorizeLab::labToSRGB(lightnessOfPixel(row + 4 * x, decode), 0.0f, 0.0f, grey);
            // Planar layout: with side 512, pixel (3, 2) has o = 2 × 512 + 3 = 1027, its red at
            // 1027, green at 262144 + 1027 and blue at 524288 + 1027.
            const std::size_t o = std::size_t(y) * std::size_t(side) + std::size_t(x);
            planes[o] = grey[0];
            planes[plane + o] = grey[1];
            planes[2 * plane + o] = grey[2];
        }
    }
    return std::move(*tensor);
}

std::expected<Bitmap, ColorizeError> composeColorized(const Bitmap& photo, const MLTensor& ab, int side) {
    const auto& shape = ab.shape();
    // The plane offsets below rest on this shape; a model with another side or channel count is
    // refused rather than read out of bounds.
    if (shape.size() != 4 || shape[0] < 1 || shape[1] != 2 || shape[2] != side || shape[3] != side)
        return std::unexpected(ColorizeError::inferenceFailed);
    if (photo.isNull() || photo.width() < 2 || photo.height() < 2) return std::unexpected(ColorizeError::inferenceFailed);
    // Only the first item's planes are read: convert just those.
    const std::int64_t planeSize = std::int64_t(side) * side;
    const MLTensor first = MLTensor::view(ab.elementType(), {1, 2, side, side}, ab.data(), nullptr);
    auto values = flattenFloats(first);
    if (!values || std::int64_t(values->size()) != 2 * planeSize) return std::unexpected(ColorizeError::inferenceFailed);
    // Done before any mixing, because one NaN would spread to the output pixels around it even at
    // weight 0 (0 × NaN is NaN). Zero stands for no colour shift.
    for (float& v : *values)
        if (!std::isfinite(v)) v = 0.0f;
    const float* aPlane = values->data();
    const float* bPlane = values->data() + planeSize;

    const int w = photo.width();
    const int h = photo.height();
    auto out = Bitmap::allocateForOverwrite(w, h);
    if (!out) return std::unexpected(ColorizeError::inferenceFailed);
    std::uint8_t* outBits = out->mutableBits();

    // Horizontal sample positions are the same on every row.
    struct Tap {
        int x0, x1;
        float wx;
    };
    std::vector<Tap> taps(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        // Maps pixel centres onto the side-wide plane. With w = 1024 and side = 512, x = 5 gives
        // sx = 5.5 / 1024 × 512 − 0.5 = 2.25, so columns 2 and 3 are mixed with wx = 0.25. At x =
        // 1023 both columns are 511 and the weight no longer matters.
        const float sx = (float(x) + 0.5f) / float(w) * float(side) - 0.5f;
        const int x0 = std::clamp(int(std::floor(sx)), 0, side - 1);
        taps[std::size_t(x)] = {x0, std::min(x0 + 1, side - 1), sx - float(x0)};
    }
    const auto& decode = decodeTable();
    const SRGBCurve& curve = SRGBCurve::shared();
    imaging::parallelFor(h, 16, [&](std::int64_t begin, std::int64_t end) {
        // Scratch rows belong to one range of rows, and a range writes only its own part of the
        // output, so the workers share nothing but read-only data.
        std::vector<float> aRow(static_cast<std::size_t>(side));
        std::vector<float> bRow(static_cast<std::size_t>(side));
        for (std::int64_t y = begin; y < end; ++y) {
            const float sy = (float(y) + 0.5f) / float(h) * float(side) - 0.5f;
            const int y0 = std::clamp(int(std::floor(sy)), 0, side - 1);
            const int y1 = std::min(y0 + 1, side - 1);
            const float wy = sy - float(y0);
            // The two source rows mixed vertically once per output row; each pixel
            // then mixes two neighbours horizontally (the same bilinear sample).
            const float* a0 = aPlane + std::int64_t(y0) * side;
            const float* a1 = aPlane + std::int64_t(y1) * side;
            const float* b0 = bPlane + std::int64_t(y0) * side;
            const float* b1 = bPlane + std::int64_t(y1) * side;
            for (int i = 0; i < side; ++i) {
                aRow[std::size_t(i)] = (1 - wy) * a0[i] + wy * a1[i];
                bRow[std::size_t(i)] = (1 - wy) * b0[i] + wy * b1[i];
            }
            const std::uint8_t* src = photo.row(int(y));
            std::uint8_t* dst = outBits + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w; ++x) {
                const Tap& t = taps[std::size_t(x)];
                float a = (1 - t.wx) * aRow[std::size_t(t.x0)] + t.wx * aRow[std::size_t(t.x1)];
                float b = (1 - t.wx) * bRow[std::size_t(t.x0)] + t.wx * bRow[std::size_t(t.x1)];
                // Written as a negated test so that NaN fails it too: finite but huge samples can
                // still overflow while being mixed.
                if (!(a > -1000.0f && a < 1000.0f)) a = 0.0f;
                if (!(b > -1000.0f && b < 1000.0f)) b = 0.0f;
                float rgb[3];
                colorizeLab::labToLinearSRGB(lightnessOfPixel(src + 4 * x, decode), a, b, rgb);
                for (int c = 0; c < 3; ++c) {
                    // The inner clamp brings colours outside sRGB into the curve's 0...1 domain,
                    // the outer one keeps the product within a byte. The cast truncates: 0.5 × 255
                    // = 127.5 becomes 127.
                    dst[4 * x + c] = std::uint8_t(colorizeLab::clampUnit(curve.encode(colorizeLab::clampUnit(rgb[c]))) * 255.0f);
                }
                dst[4 * x + 3] = 255;
            }
        }
    });
    return std::move(*out);
}

std::expected<Bitmap, ColorizeRunError> CoreMLColorizeResolver::colorizeImage(const Bitmap& photo) const {
    if (photo.isNull() || photo.width() < 2 || photo.height() < 2) return std::unexpected(ColorizeError::inferenceFailed);
    qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: preparing input");
    auto input = makeColorizeInput(photo, kSide);
    if (!input) return std::unexpected(input.error());
    const ModelFeatureNames names = colorizationFeatureNames(model->description());
    // Asked of the description first, so a model without the expected output fails before the
    // prediction is run.
    if (!model->description().output(names.output)) return std::unexpected(ColorizeError::inferenceFailed);
    qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: prediction starting");
    auto outputs = model->predict({{names.input, std::move(*input)}}, {names.output});
    if (!outputs) return std::unexpected(outputs.error());
    qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: prediction completed");
    const auto it = outputs->find(names.output);
    if (it == outputs->end()) return std::unexpected(ColorizeError::inferenceFailed);
    qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: composing output");
    auto result = composeColorized(photo, it->second, kSide);
    if (!result) return std::unexpected(result.error());
    qCInfo(colorizeLog()).noquote() << QStringLiteral("DDColor: completed");
    return std::move(*result);
}

}  // namespace quill
