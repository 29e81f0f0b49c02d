/*
 * Enlarges a photo by a factor of 2 to 4 with Lanczos resampling and, when a network can be
 * loaded, runs that network over tiles and blends the two pictures by strength. A request first
 * settles a factor that the pixel budget allows, then takes a loaded resolver from the cache,
 * renders the photo to a bitmap and has it enlarged window by window onto one canvas. The loaded
 * resolvers, the session loader and the clock are process-wide and share one mutex, which is held
 * while a model loads but not while tiles run. A failed neural pass falls back to the Lanczos
 * picture; cancellation is the one error a caller of upscale() receives.
 */
#include "Restoration/SuperResolution.h"

#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/Log.h"
#include "Restoration/MirrorTiledImage.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SuperResolutionTiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace quill {
namespace {

const QLoggingCategory& srLog() { return logCategory("SuperResolution"); }

// State shared by all resolvers of the process. The mutex guards every other field, so read or
// change them only while holding it. The map's key is the factor class asked for (2 or 4), or the
// native scale that a loaded model turned out to have.
struct ResolverCache {
    std::mutex mutex;
    std::map<int, std::shared_ptr<const CoreMLSuperResolver>> byScale;
    ModelSessionLoader loader;
    PacingClock clock = PacingClock::steady();
};
// The function-local static is built on first use, and the language makes that first use
// thread-safe. Its contents still need the mutex.
ResolverCache& cache() {
    static ResolverCache c;
    return c;
}

// Copies the clock out so that a long tiled run neither holds the lock nor sees a clock that is
// replaced midway. The mutex is not recursive: never call this with the cache locked, as it is
// during loadResolver(), which is handed the clock instead.
PacingClock pacingClock() {
    std::lock_guard lock(cache().mutex);
    return cache().clock;
}

// What loading learns about a model beyond its feature names. The defaults stand when neither the
// probe nor the declared shapes say more; `probed` only decides what the log line says about the
// scale's source.
struct ResolverGeometry {
    long scale = 2;
    int tile = 64;
    bool probed = false;
    bool flexible = false;
};

// The enlargement of one run of `model` on a mid-grey picture of w × h: the output's
// width over w, when its height is the same multiple of h (a 3 × H × W or
// N × 3 × H × W float output); nothing when the run fails or the sizes are no
// integer enlargement of at least 2.
std::optional<long> probedScale(const MLModel& model, const ModelFeatureNames& names, const MLFeatureDescription* in,
                                int w, int h, const PacingClock& clock, ModelRunRate& rate) {
    auto grey = Bitmap::allocate(w, h);
    if (!grey) return std::nullopt;
    // Sets all four bytes of each pixel, alpha included, to 128.
    for (int y = 0; y < h; ++y) std::memset(grey->mutableRow(y), 128, std::size_t(w) * 4);
    // Without an image constraint the input is taken as RGB in the unit range. predictTile() makes
    // the same choice, so the probe feeds the model the way the real tiles do; keep the two in
    // step.
    const MLChannelOrder order = in && in->imageConstraint ? in->imageConstraint->channelOrder : MLChannelOrder::rgb;
    const MultiArrayValueRange range =
        in && in->imageConstraint ? in->imageConstraint->range : MultiArrayValueRange::unit;
    auto tensor = CoreMLImageBridge::pixelBuffer(*grey, order, range);
    if (!tensor) return std::nullopt;
    const double start = clock.now();
    auto outputs = model.predict({{names.input, std::move(*tensor)}}, {names.output});
    // The probe's pixels and seconds go into the resolver's own run rate, so the pacing of the
    // first real tile already has a measurement. Failed runs are not recorded.
    if (outputs) rate.record(double(w) * h, clock.now() - start);
    if (!outputs) {
        qCWarning(srLog()).noquote() << QStringLiteral("Probe run failed: %1").arg(outputs.error().message);
        return std::nullopt;
    }
    const auto it = outputs->find(names.output);
    if (it == outputs->end()) return std::nullopt;
    const auto& shape = it->second.shape();
    if (shape.size() < 3) return std::nullopt;
    // Counting from the end of the shape reads width and height alike from three and four
    // dimensions.
    const std::int64_t ow = shape[shape.size() - 1], oh = shape[shape.size() - 2];
    // For a 64 × 64 probe, 128 × 128 gives 2. An output of 130 × 130 leaves a remainder, 128 × 192
    // enlarges the sides differently and 64 × 64 enlarges nothing, so each of these is refused.
    if (ow % w != 0 || oh % h != 0 || ow / w != oh / h || ow / w < 2) {
        qCWarning(srLog()).noquote()
            << QStringLiteral("Probe run of %1x%2 gave %3x%4: no integer enlargement").arg(w).arg(h).arg(ow).arg(oh);
        return std::nullopt;
    }
    return long(ow / w);
}

// The native scale and tile side of a loaded model. The scale is measured by a
// probe run at the input's fixed size (a flexible input: kProbeSide square), whatever
// the output's shape declares, since exporters leave it free or declare it wrongly;
// only when the probe fails does the declared shape decide (2 when it says nothing),
// and the tiles then find the fault. A fixed input is tiled at its size; a flexible
// one at the manifest's preferred size, else kFlexibleTileSide.
ResolverGeometry resolverGeometry(const MLModel& model, const ModelFeatureNames& names, const MLFeatureDescription* in,
                                  const MLFeatureDescription* out, const PacingClock& clock, ModelRunRate& rate) {
    // Fixed means four dimensions with a positive height (index 2) and width (index 3). A zero or
    // negative side counts as flexible.
    const bool fixed = in && in->shape.size() == 4 && in->shape[2] > 0 && in->shape[3] > 0;
    // The cap of 16384 is applied in 64 bits, before the narrowing to int, so a huge declared side
    // cannot wrap around.
    const int fixedWide = fixed ? int(std::min<std::int64_t>(in->shape[3], 1 << 14)) : 0;
    const int fixedHigh = fixed ? int(std::min<std::int64_t>(in->shape[2], 1 << 14)) : 0;
    const int preferred = !fixed && in && in->imageConstraint ? in->imageConstraint->pixelsWide : 0;
    ResolverGeometry g;
    g.flexible = !fixed;
    // A fixed width of 128 gives tiles of 128, and a flexible input that prefers 256 gives 256. A
    // flexible one that prefers 32, or states no preference, gets kFlexibleTileSide.
    g.tile = fixed ? std::max(fixedWide, 64) : preferred >= 64 ? preferred : kFlexibleTileSide;
    // This is a real model run, so each successful load costs one prediction before the first
    // tile.
    if (const auto probed =
            probedScale(model, names, in, fixed ? fixedWide : kProbeSide, fixed ? fixedHigh : kProbeSide, clock, rate)) {
        g.scale = *probed;
        g.probed = true;
        return g;
    }
    const int inWidth = in && in->imageConstraint ? in->imageConstraint->pixelsWide : 0;
    if (inWidth >= 1 && out && out->imageConstraint) {
        // The declared widths decide: 512 over 128 gives 4. A ratio that rounds to 1, such as 130
        // over 128, is raised to 2, because the rest of the code counts on a factor of at least 2.
        g.scale = std::max(2L, std::lround(double(out->imageConstraint->pixelsWide) / double(inWidth)));
    } else if (inWidth >= 1 && out && out->shape.size() >= 4 && out->shape[out->shape.size() - 2] > 0) {
        g.scale = std::max(2L, std::lround(double(out->shape[out->shape.size() - 2]) / double(inWidth)));
    }
    return g;
}

// Finds the file, compiles it once and tries the recipe's compute units in order until one yields
// a model; null means that none did. shared() calls this with the cache locked, so nothing in here
// may lock the cache again, and other callers wait until the load and its probe are done.
std::shared_ptr<const CoreMLSuperResolver> loadResolver(int scale, const ModelSessionLoader& loader,
                                                        const PacingClock& clock) {
    const QString name = scale >= 4 ? QStringLiteral("SuperResolution_x4") : QStringLiteral("SuperResolution");
    const auto path = superResolutionModelURL(name);
    if (!path) {
        qCDebug(srLog()).noquote() << QStringLiteral("No SuperResolution model at resource %1").arg(name);
        return nullptr;
    }
    auto compiled = MLModel::compile(*path);
    // A file that does not compile ends the attempt at once, since each of the compute units would
    // need the compiled model.
    if (!compiled) {
        qCCritical(srLog()).noquote() << QStringLiteral("Compile/load %1 failed: %2").arg(name, compiled.error().message);
        return nullptr;
    }
    // Tiles come in several sizes (the edges'), and a ×4 network's tile needs gigabytes.
    compiled->runsOverTilesOfManySizes = true;
    // Its runs take seconds, tile after tile, while the upscale waits for them.
    compiled->runsLongAndAlone = true;
    const ModelRecipe recipe = ModelRecipe::superResolution(scale);
    for (const MLComputeUnits units : recipe.computeUnits) {
        // An installed loader takes the place of MLModel::load. Its result can be an error or an
        // empty model, and both move on to the next compute units.
        auto model = loader ? loader(*compiled, units) : MLModel::load(*compiled, units);
        if (!model || !*model) {
            const QString why = model ? QStringLiteral("No model") : model.error().message;
            qCCritical(srLog()).noquote()
                << QStringLiteral("Load %1 failed for %2: %3").arg(name, computeUnitsLogName(units), why);
            continue;
        }
        const MLModelDescription& d = (*model)->description();
        const ModelFeatureNames names = superResolutionFeatureNames(d);
        const MLFeatureDescription* in = d.input(names.input);
        const MLFeatureDescription* out = d.output(names.output);
        // Created before the geometry is measured because the probe writes its timing into this
        // object's run rate.
        auto resolver = std::make_shared<CoreMLSuperResolver>();
        const ResolverGeometry geometry = resolverGeometry(**model, names, in, out, clock, *resolver->runRate);
        const long rawScale = geometry.scale;
        const int rawTile = geometry.tile;
        resolver->model = *model;
        resolver->inputName = names.input;
        resolver->outputName = names.output;
        // Bounds the factor to 2 through 64: a raw 2 stays 2, 4 stays 4 and 100 becomes 64.
        // upscaleTiles() divides by this value and multiplies sizes with it. The log line below
        // shows the raw numbers.
        resolver->nativeScale = rawScale >= 3 ? int(std::min(rawScale, 64L)) : 2;
        resolver->tileSize = rawTile >= 65 ? rawTile : 64;
        resolver->flexibleInput = geometry.flexible;
        qCInfo(srLog()).noquote() << QStringLiteral("Loaded %1 nativeScale=%2 tile=%3 units=%4 (runs on %5)%6")
                                         .arg(name)
                                         .arg(rawScale)
                                         .arg(rawTile)
                                         .arg(computeUnitsLogName(units), computeUnitsRunLogName(units))
                                         .arg(geometry.probed ? QString()
                                                              : QStringLiteral(" (scale from the declared shapes)"));
        return resolver;
    }
    qCCritical(srLog()).noquote() << QStringLiteral("All compute units failed for %1").arg(name);
    return nullptr;
}

// Copies the part `from` of `source` to `to`'s position in `destination` (both in
// lower-left coordinates), clipped to both bitmaps so a short output never reads
// or writes outside them.
void pasteClipped(Bitmap& destination, int toX, int toY, const Bitmap& source, PixelRect from) {
    // Clips the rectangle to the source first. If from.x is -3, x0 becomes 0 and the destination
    // position moves right by 3 below, so every pixel keeps its place.
    int x0 = int(std::max<std::int64_t>(from.x, 0)), y0 = int(std::max<std::int64_t>(from.y, 0));
    int x1 = int(std::min<std::int64_t>(from.maxX(), source.width()));
    int y1 = int(std::min<std::int64_t>(from.maxY(), source.height()));
    toX += x0 - int(from.x);
    toY += y0 - int(from.y);
    // A destination position left of or below the canvas skips that many source columns or rows.
    // The far edges are cut only afterwards, because they depend on the shifted start.
    const int shiftX = std::max(0, -toX), shiftY = std::max(0, -toY);
    x0 += shiftX, toX += shiftX, y0 += shiftY, toY += shiftY;
    x1 = std::min(x1, x0 + (destination.width() - toX));
    y1 = std::min(y1, y0 + (destination.height() - toY));
    if (x1 <= x0 || y1 <= y0) return;
    const int rows = y1 - y0;
    const std::size_t bytes = std::size_t(x1 - x0) * 4;
    std::uint8_t* bits = destination.mutableBits();
    // Bitmap rows are stored from the top while the coordinates count from the bottom. In a
    // destination 100 high, 20 rows pasted at toY 10 start at stored row 100 - 10 - 20 = 70 and
    // end at row 89.
    const int dstTop = destination.height() - toY - rows;
    const int srcTop = source.height() - y0 - rows;
    for (int r = 0; r < rows; ++r)
        std::memcpy(bits + (std::size_t(dstTop + r) * std::size_t(destination.width()) + std::size_t(toX)) * 4,
                    source.row(srcTop + r) + std::size_t(x0) * 4, bytes);
}

}  // namespace

std::optional<QString> superResolutionModelURL(const QString& resourceName) {
    return locateModel(resourceName, ModelSearch::resourcesThenOptionalFolder);
}

// Returns the resolver for a factor, loading it on first request. The lock spans the load, so
// simultaneous requests load the model once. A failure is not remembered: the next call tries the
// file again. The returned pointer keeps the resolver alive even after the cache drops it.
std::shared_ptr<const CoreMLSuperResolver> CoreMLSuperResolver::shared(int scale) {
    ResolverCache& c = cache();
    std::lock_guard lock(c.mutex);
    // Factors of 4 and above share one entry, and everything below 4 uses the other.
    const int key = scale >= 4 ? 4 : 2;
    if (const auto it = c.byScale.find(key); it != c.byScale.end()) return it->second;
    auto resolver = loadResolver(key, c.loader, c.clock);
    if (!resolver) return nullptr;
    c.byScale[key] = resolver;
    // Also files the model under what it really is. If the file for 2 holds a network with native
    // scale 4, it becomes the entry for 4 as well, replacing one already there, and a later
    // request for 4 finds it without loading another file.
    c.byScale[resolver->nativeScale >= 4 ? 4 : resolver->nativeScale] = resolver;
    return resolver;
}

// Empties the cache by swapping the map out under the lock. The old map is declared outside the
// inner block, so models are destroyed after the lock is released and do not hold up other
// callers. An upscale still running keeps its resolver through its own pointer.
void CoreMLSuperResolver::releaseCachedModels() {
    std::map<int, std::shared_ptr<const CoreMLSuperResolver>> old;
    {
        std::lock_guard lock(cache().mutex);
        old.swap(cache().byScale);
    }
}

// Takes effect for later loads only: resolvers already cached stay in use until
// releaseCachedModels(). An empty loader brings back MLModel::load.
void CoreMLSuperResolver::setSessionLoaderForTesting(ModelSessionLoader loader) {
    std::lock_guard lock(cache().mutex);
    cache().loader = std::move(loader);
}

void CoreMLSuperResolver::setPacingClockForTesting(PacingClock clock) {
    std::lock_guard lock(cache().mutex);
    // A clock lacking either of its two functions is replaced by the steady one, so code that uses
    // the clock can call both without checking.
    cache().clock = clock.now && clock.wait ? std::move(clock) : PacingClock::steady();
}

// Judges a tile's raw output by a sample of evenly spaced values, which keeps the check cheap on
// large tiles. A null pointer, an empty output, a sampled NaN or infinity, or a sample made up
// wholly of zeros counts as a failed prediction.
std::expected<void, CoreMLImageBridgeError> validateTileValues(const float* values, std::int64_t count) {
    if (count <= 0 || !values) return std::unexpected(CoreMLImageBridgeError::predictionFailed);
    // Below 8192 values the step is 1 and all are read. A 3 × 64 × 64 output has 12288 values, so
    // the step is 3 and 4096 are read. The inner minimum keeps the divisor from exceeding the
    // count.
    const std::int64_t step = std::max<std::int64_t>(1, count / std::min<std::int64_t>(count, 4096));
    bool allZero = true;
    for (std::int64_t i = 0; i < count; i += step) {
        const float v = values[i];
        if (!std::isfinite(v)) {
            qCCritical(srLog()).noquote() << QStringLiteral("Tile MultiArray contains NaN/Inf");
            return std::unexpected(CoreMLImageBridgeError::predictionFailed);
        }
        // One nonzero sample, even a negative one, is enough to pass.
        if (v != 0.0f) allZero = false;
    }
    if (allZero) {
        qCCritical(srLog()).noquote() << QStringLiteral("Tile MultiArray is all zeros");
        return std::unexpected(CoreMLImageBridgeError::predictionFailed);
    }
    return {};
}

std::expected<void, CoreMLImageBridgeError> validateTileOutputSize(int width, int height, int expected) {
    return validateTileOutputSize(width, height, expected, expected);
}

std::expected<void, CoreMLImageBridgeError> validateTileOutputSize(int width, int height, int expectedWidth,
                                                                   int expectedHeight) {
    // Each side must reach nine tenths of what is expected: for 256 the limit is 230.4, so 231
    // passes and 230 fails. Larger outputs pass. upscaleTiles() fills what a slightly short output
    // leaves uncovered.
    if (double(width) >= 0.9 * expectedWidth && double(height) >= 0.9 * expectedHeight) return {};
    if (expectedWidth == expectedHeight)
        qCCritical(srLog()).noquote() << QString::asprintf("Tile output size mismatch: %fx%f expected ~%ld",
                                                           double(width), double(height), long(expectedWidth));
    else
        qCCritical(srLog()).noquote() << QString::asprintf("Tile output size mismatch: %fx%f expected ~%ldx%ld",
                                                           double(width), double(height), long(expectedWidth),
                                                           long(expectedHeight));
    return std::unexpected(CoreMLImageBridgeError::predictionFailed);
}

// Turns one window of pixels into its enlargement at the network's native scale: bytes to tensor,
// one run, a check of the values, then back to a bitmap. It changes no member. An error from the
// run itself is passed on as it came; the other failures get a bridge error.
std::expected<Bitmap, ModelRunError> CoreMLSuperResolver::predictTile(const Bitmap& tile) const {
    MLChannelOrder inputOrder = MLChannelOrder::rgb;
    MultiArrayValueRange inputRange = MultiArrayValueRange::unit;
    if (const auto* in = model->description().input(inputName); in && in->imageConstraint) {
        inputOrder = in->imageConstraint->channelOrder;
        inputRange = in->imageConstraint->range;
    }
    auto tensor = CoreMLImageBridge::pixelBuffer(tile, inputOrder, inputRange);
    if (!tensor) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    auto outputs = model->predict({{inputName, std::move(*tensor)}}, {outputName});
    if (!outputs) return std::unexpected(outputs.error());
    const auto it = outputs->find(outputName);
    if (it == outputs->end()) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    const MLTensor& raw = it->second;

    // The element type decides how the bytes are read: float32 as it is, float16
    // and float64 converted; anything else is not an image the model could mean.
    MLTensor converted;
    // Points either at the model's own tensor or at `converted`, which is declared outside the
    // switch so that it outlives the case that fills it.
    const MLTensor* values = &raw;
    switch (raw.elementType()) {
    case MLElementType::float32: break;
    case MLElementType::float16:
    case MLElementType::float64: {
        auto floats = flattenFloats(raw);
        if (!floats) return std::unexpected(CoreMLImageBridgeError::predictionFailed);
        auto made = MLTensor::fromFloats(raw.shape(), *floats);
        if (!made) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
        converted = std::move(*made);
        values = &converted;
        break;
    }
    default:
        qCCritical(srLog()).noquote() << QStringLiteral("Tile output is not floating point");
        return std::unexpected(CoreMLImageBridgeError::predictionFailed);
    }
    // The values are checked while they are still floats, because a NaN or infinity could no
    // longer be recognised once written as a pixel byte.
    if (auto ok = validateTileValues(values->floats(), values->elementCount()); !ok) return std::unexpected(ok.error());
    MLChannelOrder outputOrder = MLChannelOrder::rgb;
    if (const auto* out = model->description().output(outputName); out && out->imageConstraint)
        outputOrder = out->imageConstraint->channelOrder;
    // The output is read in the unit range whatever range the input used; only its channel order
    // follows the model's description.
    auto image = CoreMLImageBridge::image(*values, MultiArrayValueRange::unit, outputOrder);
    if (!image) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    return std::move(*image);
}

// Enlarges the whole bitmap tile by tile and returns a canvas of `outputScale` times its size, or
// of the native scale when that is the smaller or outputScale is below 1. Any failure drops the
// canvas and returns the error: a partly written picture never leaves this method.
std::expected<Bitmap, ModelRunError> CoreMLSuperResolver::upscaleTiles(const Bitmap& image,
                                                                       const CancellationToken& cancellation,
                                                                       const std::function<void(double)>& progress,
                                                                       int outputScale, std::int64_t pixelBudget) const {
    const auto report = [&](double v) {
        if (progress) progress(v);
    };
    if (image.isNull() || image.width() < 2 || image.height() < 2) return image;
    // k is the network's factor and o, below, the canvas's. With k = 4, an outputScale of 2 gives
    // o = 2, while 0 or 8 gives o = 4.
    const int k = nativeScale;
    const int t = tileSize;
    const int w = image.width();
    const int h = image.height();
    // Each tile's output is reduced to the canvas's factor as it is pasted, so the
    // canvas is never larger than the result asked for.
    const int o = outputScale >= 1 && outputScale < k ? outputScale : k;
    // Computed in 64 bits so that the products cannot overflow before checkSize has judged them;
    // the casts to int further down rely on that check.
    const std::int64_t wo = std::int64_t(w) * o;
    const std::int64_t ho = std::int64_t(h) * o;
    if (!Bitmap::checkSize(wo, ho, pixelBudget)) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);

    // The cores cover the canvas edge to edge and every core is written, so the canvas
    // needs no fill of its own: only where an output falls short of its core is the
    // Lanczos enlargement rendered, over that core alone (pixels no model output
    // reaches keep the Lanczos value, without a second picture of the result's size).
    const RenderContext context(pixelBudget);
    auto canvas = Bitmap::allocateForOverwrite(int(wo), int(ho), pixelBudget);
    if (!canvas) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    const Image lanczos = lanczosScaled(Image::fromBitmap(image), o);
    // A fixed input takes every tile padded to t × t; a flexible one its context window
    // rounded up to a multiple of kFlexibleTileMultiple (one buffer per size met).
    const auto windowSize = [&](const PixelRect& context) {
        if (!flexibleInput) return std::pair{t, t};
        const auto up = [](std::int64_t v) {
            return int((v + kFlexibleTileMultiple - 1) / kFlexibleTileMultiple * kFlexibleTileMultiple);
        };
        return std::pair{up(context.width), up(context.height)};
    };
    // Starts out as an error so that the first tile allocates its window.
    std::expected<Bitmap, BitmapError> padded = std::unexpected(BitmapError{});

    const SuperResolutionTilePlan plan = superResolutionTilePlan(w, h, t);
    // At least 1, since progress divides by it.
    const int total = std::max(1, int(plan.tiles.size()));
    // A single tile checks for cancellation once, here; with several tiles the loop checks before
    // each one. A tile's run is not given the token.
    if (plan.singleTile) {
        if (cancellation.isCancelled()) return std::unexpected(Cancelled{});
        qCInfo(srLog()).noquote() << QStringLiteral("Single-tile infer %1x%2 → %3x%4").arg(w).arg(h).arg(wo).arg(ho);
        report(0.0);
    } else {
        qCInfo(srLog()).noquote() << QStringLiteral("Tiled infer %1x%2 tile=%3 stride=%4 tiles=%5 (%6x%7)")
                                         .arg(w)
                                         .arg(h)
                                         .arg(t)
                                         .arg(plan.geometry.stride)
                                         .arg(total)
                                         .arg(plan.columns)
                                         .arg(plan.rows);
    }
    int count = 0;
    const PacingClock clock = pacingClock();
    std::function<void(double)> tileProgress;
    // The counter is raised before a tile runs, so count - 1 tiles are finished while it does.
    // Halfway through the third of 8 tiles this reports (2 + 0.5) / 8 = 0.3125.
    if (progress) tileProgress = [&](double f) { report((double(count - 1) + f) / double(total)); };
    for (const SuperResolutionTile& tile : plan.tiles) {
        if (!plan.singleTile && cancellation.isCancelled()) return std::unexpected(Cancelled{});
        ++count;
        const auto [pw, ph] = windowSize(tile.context);
        // The window buffer is reused as long as the size stays the same, and is replaced only
        // when a tile needs another size.
        if (!padded || padded->width() != pw || padded->height() != ph) {
            padded = Bitmap::allocate(pw, ph);
            qCInfo(srLog()).noquote() << QStringLiteral("Tile window %1x%2").arg(pw).arg(ph);
        }
        if (!padded || !mirrorTiledWindow(image, tile.context, *padded))
            return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
        // The work is measured in window pixels, padding included, the same unit the probe
        // recorded. Changing it in one place would make the stored rate meaningless.
        auto output = runPaced([&] { return predictTile(*padded); }, double(pw) * double(ph), *runRate, tileProgress, clock);
        if (!output) return std::unexpected(output.error());
        // Only the first output's size is judged, which stops a model of the wrong scale before
        // the remaining tiles are run.
        if (count == 1)
            if (auto ok = validateTileOutputSize(output->width(), output->height(), pw * k, ph * k); !ok)
                return std::unexpected(ok.error());
        if (!plan.singleTile) {
            qCDebug(srLog()).noquote() << QStringLiteral("tile %1/%2").arg(count).arg(total);
            report(double(count) / double(total));
            std::this_thread::yield();
        }
        if (o != k) {
            // The whole window is reduced, so the core's edges are resampled with the
            // window's own pixels around them, as one reduction of the whole would.
            const Rect reducedRect{0, 0, double(pw) * o, double(ph) * o};
            auto reduced = context.renderBitmap(
                lanczosScaled(Image::fromBitmap(*output), double(o) / double(k)).cropped(reducedRect), reducedRect);
            if (!reduced) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
            output = std::move(*reduced);
        }
        // The core's place inside the output, counted from the context's lower-left corner. With a
        // core at x = 100, a context at 84 and o = 2, the part starts at 32 and is pasted at
        // canvas x = 200.
        const PixelRect from{(tile.core.x - tile.context.x) * o, (tile.core.y - tile.context.y) * o, tile.core.width * o,
                             tile.core.height * o};
        // The Lanczos fill must come before the output is pasted. If the core needs columns up to
        // 256 and the output is 240 wide, the paste overwrites the first part and the last 16
        // columns keep the fill.
        if (from.maxX() > output->width() || from.maxY() > output->height()) {
            const Rect core{double(tile.core.x) * o, double(tile.core.y) * o, double(from.width), double(from.height)};
            auto filled = context.renderBitmap(lanczos.cropped(core), core);
            if (!filled) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
            pasteClipped(*canvas, tile.core.x * o, tile.core.y * o, *filled, {0, 0, from.width, from.height});
        }
        pasteClipped(*canvas, tile.core.x * o, tile.core.y * o, *output, from);
    }
    report(1.0);
    return std::move(*canvas);
}

// Looks for files only and loads nothing. A file that is found may still fail to load, and
// upscale() then returns the Lanczos picture.
bool SuperResolutionService::isNeuralModelAvailable() {
    return superResolutionModelURL(QStringLiteral("SuperResolution")) ||
           superResolutionModelURL(QStringLiteral("SuperResolution_x4"));
}

// Tries factors downwards from the requested one, 4 at most, and returns the first whose size
// checkSize accepts, or 1 when not even 2 fits. A photo of 6000 × 4000 makes 384 million pixels at
// 4, 216 million at 3 and 96 million at 2.
int SuperResolutionService::affordableScale(std::int64_t width, std::int64_t height, int requested,
                                            std::int64_t pixelBudget) {
    for (int s = std::min(requested, 4); s >= 2; --s)
        if (Bitmap::checkSize(width * s, height * s, pixelBudget)) return s;
    return 1;
}

// Mixes the two pictures over the area they share. Their sizes can differ: upscale() floors a
// width of 100.5 to 100 for the network, which gives 200 at factor 2, while the Lanczos picture is
// made from the whole extent. A higher amount means more of the neural picture.
Image SuperResolutionService::blendLanczosAndNeural(const Image& lanczos, const Image& neural, double amount) {
    const Image l = lanczos.movedToOrigin();
    const Image n = neural.movedToOrigin();
    const Rect common{0, 0, std::min(l.extent().width, n.extent().width), std::min(l.extent().height, n.extent().height)};
    return filters::dissolve(l.cropped(common), n.cropped(common), amount).cropped(common);
}

SuperResolutionService::SuperResolutionService(std::int64_t pixelBudget) : pixelBudget_(pixelBudget) {}

std::expected<SuperResolutionResult, Cancelled> SuperResolutionService::upscale(const Image& image, int scale, bool useNeural, double strength,
                                                      const std::function<void(double)>& progress,
                                                      const CancellationToken& cancellation) const {
    const auto report = [&](double v) {
        if (progress) progress(v);
    };
    if (scale < 2) {
        report(1.0);
        // Here the third value tells whether no model file was found. In the returns below it is
        // true wherever the picture holds no neural pixels.
        return SuperResolutionResult{image, 1, !isNeuralModelAvailable(), false};
    }
    const Rect extent = image.extent();
    // An empty or infinite extent counts as 0, which also keeps the tiles from being run further
    // down. Fractions are cut off because the network works on whole pixels.
    const std::int64_t width = extent.isEmpty() || extent.isInfinite() ? 0 : std::int64_t(std::floor(extent.width));
    const std::int64_t height = extent.isEmpty() || extent.isInfinite() ? 0 : std::int64_t(std::floor(extent.height));
    int s = std::min(scale, 4);
    // A request beyond the budget is lowered with a warning instead of refused. When not even 2
    // fits, the picture goes back unchanged with factor 1.
    if (const int affordable = affordableScale(width, height, s, pixelBudget_); affordable < s) {
        qCWarning(srLog()).noquote() << QStringLiteral("Upscale x%1 of %2x%3 exceeds the pixel budget; applying x%4")
                                            .arg(s)
                                            .arg(width)
                                            .arg(height)
                                            .arg(affordable);
        if (affordable < 2) {
            report(1.0);
            return SuperResolutionResult{image, 1, true, false};
        }
        s = affordable;
    }
    const Image lanczos = lanczosScaled(image, s);
    // NaN is tested on its own because clamp would let it through: its comparisons with both
    // bounds are false. It becomes 0 and so means Lanczos only.
    const double t = std::clamp(std::isnan(strength) ? 0.0 : strength, 0.0, 1.0);
    if (!useNeural || t <= 0.001) {
        report(1.0);
        return SuperResolutionResult{lanczos, s, true, false};
    }
    // The choice follows the requested factor, not the lowered one: 2 and 3 prefer the model for
    // 2, and 4 prefers the model for 4. The other model is the second choice, since its output can
    // be brought to the wanted factor either way.
    auto resolver = CoreMLSuperResolver::shared(scale < 4 ? 2 : 4);
    if (!resolver) resolver = CoreMLSuperResolver::shared(scale < 4 ? 4 : 2);
    if (!resolver) {
        report(1.0);
        return SuperResolutionResult{lanczos, s, true, false};
    }

    // Neural pass.
    std::expected<Image, ModelRunError> neural = std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    {
        const Image moved = image.movedToOrigin();
        qCInfo(srLog()).noquote() << QStringLiteral("Neural pass nativeScale=%1 requested=%2").arg(resolver->nativeScale).arg(s);
        std::expected<Image, ModelRunError> tiled = moved;
        if (width >= 2 && height >= 2) {
            const RenderContext context(pixelBudget_);
            // Rendering the photo can be cancelled as well; its error is converted so that the
            // check for cancellation below recognises it.
            auto pixels = context.renderBitmap(moved, Rect{0, 0, double(width), double(height)}, cancellation.keepGoing());
            if (!pixels) {
                tiled = std::unexpected(modelRunError(pixels.error()));
            } else {
                if (resolver->nativeScale > s)
                    qCInfo(srLog()).noquote()
                        << QStringLiteral("Tiles reduced to x%1 as pasted (native x%2)").arg(s).arg(resolver->nativeScale);
                // Passing s lets a network of a higher native scale be reduced tile by tile. A
                // network below s returns its native size, and the Lanczos step that follows makes
                // up the rest.
                auto canvas = resolver->upscaleTiles(*pixels, cancellation, progress, s, pixelBudget_);
                tiled = canvas ? std::expected<Image, ModelRunError>(Image::fromBitmap(*canvas))
                               : std::unexpected(canvas.error());
            }
        }
        if (tiled && resolver->nativeScale < s) {
            // For a factor of 3 from a network of 2, the finish enlarges by 1.5.
            const double f = double(s) / double(resolver->nativeScale);
            qCInfo(srLog()).noquote() << QString::asprintf("Lanczos finish factor=%.*f (%ld→%ld)", 3, f,
                                                           long(resolver->nativeScale), long(s));
            tiled = lanczosScaled(*tiled, f);
        }
        neural = std::move(tiled);
    }
    // Must come before the fallback, or a cancelled request would come back as a finished Lanczos
    // picture.
    if (!neural && isCancelled(neural.error())) return std::unexpected(Cancelled{});
    if (!neural) {
        qCCritical(srLog()).noquote()
            << QStringLiteral("Neural upscale failed, falling back to Lanczos: %1").arg(describeModelRunError(neural.error()));
        report(1.0);
        // The last value is true in this return alone: a neural pass was started and failed.
        return SuperResolutionResult{lanczos, s, true, true};
    }
    // From 0.999 upwards the neural picture is returned as it is, without a blend and without the
    // crop to the common area.
    const Image result = t >= 0.999 ? *neural : blendLanczosAndNeural(lanczos, *neural, t);
    report(1.0);
    return SuperResolutionResult{result, s, false, false};
}

}  // namespace quill
