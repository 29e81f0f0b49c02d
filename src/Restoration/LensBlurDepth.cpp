/*
 * Runs the depth network directly on a stretched copy of the image, and turns to the depth service
 * when any step of that route yields nothing. Person masks are segmented on a separate queue,
 * fitted to the caller's rectangle, and can be kept in a cache that also records that there is no
 * mask. Failures travel as empty optionals, except from segmentPersonMask, whose error value
 * decides whether the outcome may be recorded.
 */
#include "Restoration/LensBlurDepth.h"

#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/ResampleImage.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/DepthEstimationService.h"
#include "Restoration/ModelCacheSlot.h"

#include <cmath>

namespace quill {

namespace {

// A function-local static is built on the first call, and the language makes that construction
// safe when several threads arrive together.
ModelCacheSlot<CoreMLDepthResolver>& visionSlot() {
    static ModelCacheSlot<CoreMLDepthResolver> slot;
    return slot;
}

// The fixed picture size of the model's input, else the depth network's 518 × 392.
std::pair<int, int> inputSize(const MLFeatureDescription* input) {
    // A constraint with a side of 1 or less counts as giving no size, so the shape is tried next.
    if (input && input->imageConstraint && input->imageConstraint->pixelsWide > 1 && input->imageConstraint->pixelsHigh > 1)
        return {input->imageConstraint->pixelsWide, input->imageConstraint->pixelsHigh};
    // The shape is read as batch, channels, height, width: {1, 3, 392, 518} gives a width of 518
    // and a height of 392. The upper bound also keeps the conversion to int in range.
    if (input && input->shape.size() == 4 && input->shape[2] > 1 && input->shape[3] > 1 && input->shape[2] <= 8192 &&
        input->shape[3] <= 8192)
        return {int(input->shape[3]), int(input->shape[2])};
    return {DepthEstimationService::kModelWidth, DepthEstimationService::kModelHeight};
}

std::optional<Image> stretchedDepth(const Image& image, const CoreMLDepthResolver& resolver) {
    const Image moved = image.movedToOrigin();
    const Rect e = moved.extent();
    // The size test is negated so that a NaN side is rejected too.
    if (moved.isEmpty() || e.isInfinite() || !(e.width > 1 && e.height > 1)) return std::nullopt;
    const MLModel& model = resolver.model();
    const MLFeatureDescription* in = model.description().input(resolver.inputName());
    const auto [width, height] = inputSize(in);
    auto picture = RenderContext().renderBitmap(resizeImageToPixelSize(moved, width, height),
                                                {0, 0, double(width), double(height)});
    if (!picture) return std::nullopt;
    // These defaults hold for an input without an image constraint; a constraint replaces both
    // together.
    MLChannelOrder order = MLChannelOrder::rgb;
    MultiArrayValueRange range = MultiArrayValueRange::unit;
    if (in && in->imageConstraint) {
        order = in->imageConstraint->channelOrder;
        range = in->imageConstraint->range;
    }
    auto tensor = CoreMLImageBridge::pixelBuffer(*picture, order, range);
    if (!tensor) return std::nullopt;
    auto outputs = model.predict({{resolver.inputName(), std::move(*tensor)}}, {resolver.outputName()});
    if (!outputs) return std::nullopt;
    const auto it = outputs->find(resolver.outputName());
    if (it == outputs->end()) return std::nullopt;
    const auto gray =
        DepthEstimationService::depthOutputBytes(it->second, model.description().output(resolver.outputName()));
    if (!gray || gray->width < 1 || gray->height < 1) return std::nullopt;
    return Image::fromMaskBytes(gray->pixels.data(), gray->width, gray->height);
}

}  // namespace

CoreMLDepthResolver::Pointer loadVisionDepthModel() {
    return visionSlot().loadOnce([] { return CoreMLDepthResolver::shared(); });
}

void releaseVisionDepthModel() { visionSlot().release(); }

std::optional<Image> estimateLensBlurDepth(const Image& image) {
    // The local pointer keeps the model alive for the whole run, even if releaseVisionDepthModel
    // empties the slot meanwhile.
    if (const auto model = loadVisionDepthModel())
        if (auto depth = stretchedDepth(image, *model)) return depth;
    const auto resolver = CoreMLDepthResolver::shared();
    if (!resolver) return std::nullopt;
    auto depth = DepthEstimationService::estimateDepth(image, *resolver);
    if (!depth) return std::nullopt;
    return *depth;
}

std::expected<Image, SegmentationError> segmentPersonMask(const Image& image, const Rect& rect) {
    const Image moved = image.movedToOrigin();
    auto mask = SubjectSegmentationService::runOnSegmentationQueue(
        [moved] { return SubjectSegmentationService::maskOnQueue(SegmentationModelKind::person, moved); });
    if (!mask) return std::unexpected(mask.error());
    // Stretching comes before blurring, so the radius of 2 is measured in pixels of `rect` and not
    // of the model's mask. Clamping makes the image unbounded, hence the final crop.
    const Image placed = resampleImage(*mask, rect);
    return filters::gaussianBlur(placed.clampedToExtent(), 2.0).cropped(rect);
}

std::optional<Image> cachedSubjectMask(const Image& workingImage, const LensBlurCacheKey& key, bool bypassCache,
                                       const Rect& rect) {
    if (!bypassCache) {
        // Two optionals are nested here: the outer one says whether anything is recorded for the
        // key, the inner one whether that record holds a mask.
        if (const auto recorded = LensBlurCache::subjectMask(key)) {
            if (!*recorded) return std::nullopt;
            return resampleImage(**recorded, rect);
        }
    }
    auto mask = segmentPersonMask(workingImage, rect);
    if (mask) {
        // The recorded mask is already stretched and softened, so a later hit only has to be
        // resampled onto its own rectangle.
        if (!bypassCache) LensBlurCache::storeSubjectMask(*mask, key);
        return *mask;
    }
    // `unavailable` is recorded as "no mask" just as `noForeground` is, so later calls that find
    // the record skip segmentation.
    if (!bypassCache && mask.error() != SegmentationError::visionFailed) LensBlurCache::storeSubjectMask(std::nullopt, key);
    return std::nullopt;
}

}  // namespace quill
