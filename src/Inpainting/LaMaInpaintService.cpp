/*
 * Fills the masked parts of an image with a model's prediction and blends them back. inpaint moves
 * image and mask to the origin, matches their sizes and calls runPasses, which renders the mask to
 * bytes, has the planner split it into groups and fills a window per group, each pass building on
 * the one before. When the planner gives no groups, inpaintWindow fills a single window around the
 * mask. Both paths end in inpaintCrop, which calls predict and blends its answer through the mask.
 * Cancellation is checked between steps and comes back as a Failure.
 */
#include "Inpainting/LaMaInpaintService.h"

#include "Inpainting/LaMaMaskRegionPlanner.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/Parallel.h"
#include "Restoration/CoreMLImageBridge.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace Reason = LaMaInpaintService::FailureReason;
using LaMaInpaintService::Failure;
using LaMaInpaintService::FailureStage;

namespace {

// The comparison is inclusive, so a side of exactly `side` is too thin. Null rectangles count as
// thin too, which lets callers divide by the sides afterwards.
bool thinnerThan(const Rect& r, double side) { return r.isNull() || r.width <= side || r.height <= side; }

// A rectangle moved inside `a` (left and bottom edges first, then right and top),
// then clipped to it.
Rect shiftedInside(Rect r, const Rect& a) {
    if (r.x < a.minX()) r.x = a.minX();
    if (r.y < a.minY()) r.y = a.minY();
    // A rectangle wider than `a` ends up sticking out at the left, which the intersection then
    // cuts off: 120 wide in 0 to 100 moves to x = -20 and is clipped to 0 to 100.
    if (r.maxX() > a.maxX()) r.x = a.maxX() - r.width;
    if (r.maxY() > a.maxY()) r.y = a.maxY() - r.height;
    return r.intersected(a);
}

Rect centredOn(Point centre, double width, double height) {
    return {centre.x - width / 2, centre.y - height / 2, width, height};
}

// Windows that fit the tile (sides up to T + 0.5) but grew past it with the feather
// are cut back to the tile around the core's centre, so they are not shrunk.
Rect limitToTile(const Rect& window, const Rect& core, double coreSide, int tile, const Rect& bounds) {
    // With a tile of 512, a core 512 wide that grew by 8 on each side gives a window of 528, which
    // is cut back to 512. A core of 600 keeps its grown window, since it has to be shrunk for the
    // model anyway.
    const double limit = tile + 0.5;
    if (coreSide > limit || (window.width <= limit && window.height <= limit)) return window;
    const Rect r = centredOn({core.midX(), core.midY()}, std::min<double>(tile, window.width),
                             std::min<double>(tile, window.height));
    return shiftedInside(r, bounds);
}

// A feather of 1 gives a radius of 8 pixels and 0.5 gives 4.
double featherRadiusOf(double f) { return f > 0 ? 8 * f : 0; }

}  // namespace

// Fits the crop and its mask into a t × t tile, runs the model on them, then cuts the content out
// of the output and stretches it to the size of `rect`. The stretched image starts at the origin
// before it is cropped to `rect`, so `rect` must start there too, as the one from inpaintCrop
// does.
std::expected<Image, Failure> CoreMLLaMaResolver::predict(const Rect& rect, const Image& imageCrop, const Image& modelMask,
                                                          const CancellationToken& cancellation) const {
    using namespace LaMaInpaintService;
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::inputPreparation));
    const int t = tileSize();
    const QString units = computeUnitsText();
    const auto fail = [&](FailureStage stage, const char* reason, const MLError* error = nullptr) {
        return std::unexpected(inpaintFailure(stage, reason, units, error));
    };
    // Both go through the same letterbox, so crop and mask must have the same extent for a mask
    // pixel to stay on its image pixel.
    const Image image = letterbox(imageCrop, t, t, 0);
    const Image mask = letterbox(modelMask, t, t, 0);

    const MLModelDescription& d = model().description();
    const MLFeatureDescription* imageInput = d.input(imageInputName());
    const MLImageConstraint imageForm =
        imageInput && imageInput->imageConstraint ? *imageInput->imageConstraint : MLImageConstraint{};
    auto bitmap = context_.renderBitmap(image, {0, 0, double(t), double(t)}, cancellation.keepGoing());
    // Tested before the bitmap, so that a render stopped by cancellation comes back as cancelled
    // and not as imageBufferFailed.
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::inputPreparation));
    if (!bitmap) return fail(FailureStage::inputPreparation, Reason::imageBufferFailed);
    auto imageTensor = CoreMLImageBridge::pixelBuffer(*bitmap, imageForm.channelOrder, imageForm.range);
    if (!imageTensor) return fail(FailureStage::inputPreparation, Reason::imageBufferFailed);

    const auto maskBytes = maskPixelBuffer(mask, t, t, context_);
    if (!maskBytes) return fail(FailureStage::inputPreparation, Reason::maskBufferFailed);
    auto maskTensor = MLTensor::make(MLElementType::float32, {1, 1, t, t});
    if (!maskTensor) return fail(FailureStage::inputPreparation, Reason::featureProviderFailed, &maskTensor.error());
    const MLFeatureDescription* maskInput = d.input(maskInputName());
    // A byte-range input takes the values 0 to 255 as they are. Any other range, or none declared,
    // gets them divided by 255, so 255 becomes 1.0 and 51 becomes 0.2.
    const float maskScale = maskInput && maskInput->valueRange == MultiArrayValueRange::byte ? 1.0f : 1.0f / 255.0f;
    float* m = maskTensor->mutableFloats();
    for (std::size_t i = 0; i < maskBytes->size(); ++i) m[i] = float((*maskBytes)[i]) * maskScale;
    const MLFeatures inputs{{imageInputName(), *imageTensor}, {maskInputName(), *maskTensor}};

    std::vector<std::string> outputNames;
    for (const auto& o : d.outputs) outputNames.push_back(o.name);
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::prediction));
    // A predictor set in the fields takes the place of the model's own predict and gets the same
    // inputs and output names.
    auto outputs = fields_.predictor ? fields_.predictor(inputs, outputNames) : model().predict(inputs, outputNames);
    if (!outputs) return fail(FailureStage::prediction, Reason::predictionFailed, &outputs.error());
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::prediction));

    const auto found = outputs->find(outputName());
    if (found == outputs->end()) return fail(FailureStage::output, Reason::outputMissing);
    const MLFeatureDescription* od = d.output(outputName());
    // These defaults hold when the model does not describe its output. An image output with a
    // constraint replaces both; otherwise a declared value range replaces the range alone.
    MultiArrayValueRange range = MultiArrayValueRange::unit;
    MLChannelOrder order = MLChannelOrder::rgb;
    if (od && od->kind == MLFeatureKind::image && od->imageConstraint) {
        range = od->imageConstraint->range;
        order = od->imageConstraint->channelOrder;
    } else if (od && od->valueRange) {
        range = *od->valueRange;
    }
    const auto filled = CoreMLImageBridge::image(found->second, range, order);
    // The content rectangle below is worked out for a t × t tile, so an output of another size
    // cannot be mapped back and counts as unreadable.
    if (!filled || filled->width() != t || filled->height() != t) return fail(FailureStage::output, Reason::outputUnreadable);

    // Undo the letterbox: the content's part of the tile, stretched back to w × h.
    const Rect content = letterboxContentRect(rect.width, rect.height, t, t);
    return stretch(Image::fromBitmap(*filled).cropped(content), rect.width, rect.height).cropped(rect);
}

namespace LaMaInpaintService {

int margin(int tile) { return LaMaMaskRegionPlanner::margin(tile); }

Image letterbox(const Image& image, double width, double height, double gray) {
    const Rect e = image.extent();
    if (thinnerThan(e, 1) || e.isInfinite()) return image;
    // The smaller ratio keeps the whole image inside: 1000 × 500 in a tile of 512 gives s = 0.512,
    // so the content is 512 × 256 with bars of 128 above and below.
    const double s = std::min(width / e.width, height / e.height);
    const auto t = AffineTransform::scale(s, s).then(
        AffineTransform::translation((width - e.width * s) / 2 - e.minX() * s, (height - e.height * s) / 2 - e.minY() * s));
    // Edges repeat outwards before resampling, so the content's border pixels stay
    // opaque instead of mixing with the transparency around the image.
    const Image scaled = image.clampedToExtent().transformed(t).cropped(t.apply(e));
    const Rect box{0, 0, width, height};
    const auto g = float(gray);
    // The bars are opaque. predict passes gray 0, which is black around the image and means
    // nothing to fill around the mask.
    return scaled.composited(Image::constantColor({g, g, g, 1}).cropped(box)).cropped(box);
}

// Works out from the sizes alone where letterbox puts the content: 1000 × 500 in a tile of 512
// gives {0, 128, 512, 256}. Scale and centring must stay the same as in letterbox, or predict
// would cut the wrong part out of the model's output. Sides of 1 or less count as 1 for the scale,
// which avoids a division by zero.
Rect letterboxContentRect(double w, double h, double width, double height) {
    const double rw = w > 1 ? width / w : width;
    const double rh = h > 1 ? height / h : height;
    const double s = std::min(rw, rh);
    return {(width - w * s) / 2, (height - h * s) / 2, w * s, h * s};
}

// Scales each axis on its own and moves the result to the origin, wherever the input lies. predict
// needs that move, because the content rectangle can start at an offset inside the tile.
Image stretch(const Image& image, double width, double height) {
    const Rect e = image.extent();
    if (thinnerThan(e, 1) || e.isInfinite()) return image;
    const double sx = width / e.width, sy = height / e.height;
    const auto t = AffineTransform::scale(sx, sy).then(AffineTransform::translation(-e.minX() * sx, -e.minY() * sy));
    return image.clampedToExtent().transformed(t).cropped({0, 0, width, height});
}

Image dilatedMask(const Image& mask, double radius) {
    // Written as a negation so that a NaN radius also returns the mask unchanged.
    if (!(radius > 0.1)) return mask;
    const Rect e = mask.extent();
    const Image blurred = filters::gaussianBlur(mask.clampedToExtent(), radius).cropped(e);
    // Each channel becomes 4 × value - 0.5, so a blurred value of 0.125 drops to 0 and 0.375
    // reaches 1. A straight edge blurs to about one half at its old position, so full strength now
    // begins a little outside it and the mask grows.
    ColorMatrix grow;
    grow.r = {4, 0, 0, 0};
    grow.g = {0, 4, 0, 0};
    grow.b = {0, 0, 4, 0};
    grow.bias = {-0.5f, -0.5f, -0.5f, 0};
    // The larger of the grown and the original mask: a stroke thinner than the blur
    // (a line of a few pixels, a dot) blurs below the threshold and would otherwise
    // vanish from what the model is told to fill.
    return filters::maximumCompositing(filters::colorMatrix(blurred, grow).cropped(e), mask).cropped(e);
}

// Blurring softens the edge on both sides: pixels just inside fall below full strength and pixels
// just outside rise above zero. The extent stays the same, so the softening stops at the mask's
// border.
Image featheredMask(const Image& mask, double radius) {
    if (!(radius > 0.05)) return mask;
    return filters::gaussianBlur(mask.clampedToExtent(), radius).cropped(mask.extent());
}

// Renders the mask to one luminance byte per pixel, top row first, in strips so that the float
// buffer never holds more than 256 rows. Gives none for an empty or infinite rectangle, an area
// over the pixel budget, a failed allocation or a render that fails or is stopped.
std::optional<std::vector<std::uint8_t>> renderMaskBytes(const Image& mask, const Rect& rect, const RenderContext& context,
                                                         const RenderContext::KeepGoing& keepGoing) {
    const Rect r = rect.integral();
    if (thinnerThan(r, 0) || r.isInfinite() || r.width * r.height > double(context.pixelBudget())) return std::nullopt;
    const int w = int(r.width), h = int(r.height);
    constexpr int kStripRows = 256;
    FloatPlane strip = FloatPlane::allocate(w, std::min(h, kStripRows), std::int64_t(r.x), std::int64_t(r.y),
                                            context.pixelBudget());
    if (strip.isNull()) return std::nullopt;
    std::vector<std::uint8_t> bytes(std::size_t(w) * std::size_t(h));
    for (int top = 0; top < h; top += kStripRows) {
        // The strip's y is its bottom edge and grows upwards, while `top` counts down from the
        // upper edge. For 600 rows from y = 0 the strips hold 256, 256 and 88 rows at y = 344, 88
        // and 0.
        strip.height = std::min(kStripRows, h - top);
        strip.y = std::int64_t(r.maxY()) - top - strip.height;
        if (!context.renderInto(mask, strip, keepGoing)) return std::nullopt;
        // Each row writes its own part of `bytes`, so the parallel blocks need no lock.
        imaging::parallelFor(strip.height, 16, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t row = begin; row < end; ++row) {
                const float* p = strip.rowFromTop(int(row));
                std::uint8_t* out = bytes.data() + (top + row) * std::int64_t(w);
                for (int x = 0; x < w; ++x, p += 4) {
                    const float v = (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) * 255.0f;
                    // NaN fails the comparison and becomes 0, as negative values do. The cap at
                    // 255 comes before the cast, because casting a float that does not fit the
                    // byte is undefined.
                    out[x] = v > 0 ? std::uint8_t(std::min(255.0f, std::nearbyint(v))) : 0;
                }
            }
        });
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> maskPixelBuffer(const Image& mask, int width, int height,
                                                         const RenderContext& context) {
    if (width <= 0 || height <= 0) return std::nullopt;
    ColorMatrix gray;
    // Equal weights make the luminance taken in renderMaskBytes a plain mean, so a mask's colour
    // does not matter: pure red gives 85, where the luminance weights alone would give 54. White
    // still rounds to 255.
    gray.r = gray.g = gray.b = {0.333f, 0.333f, 0.333f, 0};
    const Rect box{0, 0, double(width), double(height)};
    return renderMaskBytes(filters::colorMatrix(mask, gray).cropped(box), box, context);
}

namespace {

// Fills the whole-pixel window `w` of `base` where `windowMask` (the window's mask,
// moved to the origin) is set, and blends the prediction over `base` within
// `bounds` through that mask, feathered by `r` when r > 0.05.
std::expected<Image, Failure> inpaintCrop(const Image& base, const Rect& w, const Image& windowMask, double r,
                                          const Rect& bounds, const CoreMLLaMaResolver& resolver,
                                          const CancellationToken& cancellation) {
    const Image imageCrop = base.cropped(w).movedToOrigin();
    // The model gets the grown mask, while the blend below uses the window's own, so the growth
    // does not widen the area taken from the prediction.
    auto prediction =
        resolver.predict({0, 0, w.width, w.height}, imageCrop, dilatedMask(windowMask, kModelMaskDilation), cancellation);
    if (!prediction) return std::unexpected(prediction.error());
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::prediction));
    const Image placed = prediction->translated(w.x, w.y);
    const Image blend = r > 0.05 ? featheredMask(windowMask, r).translated(w.x, w.y).cropped(w)
                                 : windowMask.translated(w.x, w.y);
    // The result covers all of `bounds`, not just the window, so runPasses can use it as the base
    // of the next pass.
    return filters::blendWithMask(placed.cropped(bounds), base, blend.cropped(bounds)).cropped(bounds);
}

}  // namespace

// Fills one window for the whole mask, made squarer first so that the model sees surroundings on
// the short sides too. Returns the image unchanged, without an error, when the window misses the
// bounds or ends up 2 pixels thin or less.
std::expected<Image, Failure> inpaintWindow(const Image& image, const Image& mask, const Rect& bounds, const Rect& window,
                                            double r, const CoreMLLaMaResolver& resolver,
                                            const CancellationToken& cancellation) {
    const Rect& a = bounds;
    const int t = resolver.tileSize();
    const Rect rr = window.integral().intersected(a);
    if (rr.isNull()) return image;
    // What the tile leaves once the feather has its room on both sides: a tile of 512 with a
    // radius of 8 leaves 496.
    const double c = t - 2 * std::ceil(std::max(0.0, r));
    const double m = std::min(std::max(rr.width, rr.height), std::max(a.width, a.height));
    const double s0 = c >= 64 ? std::min(c, m) : std::min(64.0, m);
    // With c = 496 and a tile of 512, a 200 × 100 window gets side 200 and becomes square. One of
    // 510 × 100 gets 496, which raises only its height. One of 700 × 300 is past the tile, so it
    // is squared to 700 and shrunk later by the letterbox. The bounds limit all of these.
    const double side = m <= t + 0.5 ? s0 : m;

    // Square up the window about its centre, inside the bounds.
    Rect x = rr;
    const double wantW = std::min(side, a.width), wantH = std::min(side, a.height);
    if (x.width < wantW) x = {x.midX() - wantW / 2, x.y, wantW, x.height};
    if (x.height < wantH) x = {x.x, x.midY() - wantH / 2, x.width, wantH};
    x.width = std::min(x.width, a.width);
    x.height = std::min(x.height, a.height);
    x = shiftedInside(x, a).integral().intersected(a);
    const Rect y = r > 0.05 ? x.insetBy(-r, -r).intersected(a) : x;
    // The core side of 0 passes limitToTile's first test, because the condition on m has already
    // decided here whether the window fits the tile.
    const Rect z = m <= t + 0.5 ? limitToTile(y, x, 0, t, a) : y;
    const Rect cr = z.integral().intersected(a);
    if (thinnerThan(cr, 2)) return image;

    return inpaintCrop(image, cr, mask.cropped(cr).movedToOrigin(), r, a, resolver, cancellation);
}

std::expected<Image, Failure> runPasses(const Image& image, const Image& mask, double feather,
                                        const CoreMLLaMaResolver& resolver, const CancellationToken& cancellation) {
    const Rect e = image.extent().integral();
    if (thinnerThan(e, 1) || e.isInfinite()) return image;
    // std::clamp would let NaN through, so a feather that is not finite becomes 0 first.
    const double f = std::clamp(std::isfinite(feather) ? feather : 0.0, 0.0, 1.0);
    const int t = resolver.tileSize();
    const double r = featherRadiusOf(f);
    const QString units = resolver.computeUnitsText();

    auto bytes = renderMaskBytes(mask, e, resolver.context(), cancellation.keepGoing());
    // A stopped render gives no bytes either, so this test must come first or a cancelled run
    // would be reported as cropMaskFailed.
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::inputPreparation));
    if (!bytes) return std::unexpected(inpaintFailure(FailureStage::inputPreparation, Reason::cropMaskFailed, units));
    const auto analysis = LaMaMaskRegionPlanner::analyze(e, std::move(*bytes), t, kMaximumGroups, r);

    if (!analysis || analysis->groups.empty()) {
        // The first bytes were moved into the analysis, so the mask is rendered again to find its
        // bounding rectangle. Only when that gives no box either does the run fail.
        const auto again = renderMaskBytes(mask, e, resolver.context(), cancellation.keepGoing());
        if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::inputPreparation));
        const auto box = again ? LaMaMaskRegionPlanner::maskBoundingRect(e, margin(t), *again) : std::nullopt;
        if (!box)
            return std::unexpected(inpaintFailure(FailureStage::inputPreparation, Reason::maskHasNoUsablePixels, units));
        return inpaintWindow(image, mask, e, *box, r, resolver, cancellation);
    }

    // Each pass reads the result of the one before, so where windows overlap, a later group sees
    // the filled pixels and not the ones being replaced.
    Image current = image;
    for (std::size_t g = 0; g < analysis->groups.size(); ++g) {
        if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::prediction));
        const Rect crop = analysis->groups[g].cropRect;
        // The added room lets the soft edge fade out inside the window; at the image's border
        // there is none to add.
        Rect window = f > 0 && r > 0.05 ? crop.insetBy(-r, -r).intersected(e) : crop;
        window = limitToTile(window, crop, std::max(crop.width, crop.height), t, e);
        const Rect w = window.integral().intersected(e);
        // Such a window is skipped without an error, and the remaining groups are still filled.
        if (thinnerThan(w, 2)) continue;

        const auto groupMask = analysis->groupMask(w, g);
        const Image maskImage =
            groupMask ? Image::fromMaskBytes(groupMask->bytes.data(), groupMask->width, groupMask->height) : Image();
        if (maskImage.isEmpty())
            return std::unexpected(inpaintFailure(FailureStage::inputPreparation, Reason::cropMaskFailed, units));
        auto filled = inpaintCrop(current, w, maskImage, r, e, resolver, cancellation);
        if (!filled) return filled;
        current = std::move(*filled);
    }
    // Catches a cancellation that came after the last pass's own checks; the finished image is
    // then dropped.
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::prediction));
    return current;
}

std::expected<Image, Failure> inpaint(const Image& image, const Image& mask, double feather,
                                      const CancellationToken& cancellation) {
    if (cancellation.isCancelled()) return std::unexpected(cancelledFailure(FailureStage::modelLoad));
    auto resolver = CoreMLLaMaResolver::shared(cancellation);
    if (!resolver) return std::unexpected(resolver.error());
    // With both at the origin, mask and image line up whatever their extents were. The result
    // stays at the origin too: the image's old offset is not put back.
    const Image source = image.movedToOrigin();
    Image fitted = mask.movedToOrigin();
    const Rect ie = source.extent(), me = fitted.extent();
    // A difference of up to one pixel is left to the crop below. Beyond that each axis is scaled:
    // a 500 × 250 mask for a 1000 × 500 image grows by 2. The lower limit of 1.0 keeps an empty
    // mask from causing a division by zero.
    if (std::abs(me.width - ie.width) > 1 || std::abs(me.height - ie.height) > 1)
        fitted = fitted.transformed(AffineTransform::scale(ie.width / std::max(1.0, me.width),
                                                           ie.height / std::max(1.0, me.height)));
    fitted = fitted.cropped(ie);
    // The mask has been cropped to the image, so an image with a side of one pixel or less fails
    // here as well.
    if (thinnerThan(fitted.extent(), 1))
        return std::unexpected(
            inpaintFailure(FailureStage::inputPreparation, Reason::invalidMaskExtent, (*resolver)->computeUnitsText()));
    const double f = std::clamp(std::isfinite(feather) ? feather : 0.0, 0.0, 1.0);
    return runPasses(source, fitted, f, **resolver, cancellation);
}

}  // namespace LaMaInpaintService
}  // namespace quill
