#include "Restoration/SubjectSegmentationService.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/Log.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/PersonDetection.h"
#include "Restoration/PersonMaskCore.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace quill::SubjectSegmentationService {

namespace {

const QLoggingCategory& log() { return logCategory("Segmentation"); }

using PeopleFound = std::optional<std::expected<std::vector<DetectedPerson>, QString>>;
using DetectedPeople = std::future<PeopleFound>;

// With the people the detector found (none installed: nullopt), the mask kept inside
// them, or nothing when it found none (or nothing of the mask lies on them); without
// it, the core rule (PersonMaskCore.h). A detector that failed is logged and leaves
// the core rule.
bool keepPersonMask(GrayImage& mask, const PeopleFound& people, double photoPixels) {
    std::uint8_t* m = mask.pixels.data();
    if (people) {
        if (*people) {
            std::vector<Rect> boxes;
            for (const DetectedPerson& p : **people) boxes.push_back(p.box);
            if (boxes.empty()) {
                qCInfo(log()).noquote() << QStringLiteral("No person found: the person detector finds no one");
                return false;
            }
            if (keepMaskInPeople(m, mask.width, mask.height, boxes) > 0) return true;
            qCInfo(log()).noquote()
                << QStringLiteral("No person found: the mask does not cover the %1 people detected").arg(boxes.size());
            return false;
        }
        qCWarning(log()).noquote() << QStringLiteral("Person detection failed: %1").arg(people->error());
    }
    if (hasConfidentPersonCore(m, mask.width, mask.height, photoPixels)) return true;
    qCInfo(log()).noquote() << QStringLiteral("No person found: the largest confident region is %1 % of the mask")
                                   .arg(100.0 * double(largestConfidentRegion(m, mask.width, mask.height)) /
                                            double(mask.pixels.size()),
                                        0, 'f', 2);
    return false;
}

// The photo with its longer side at most the person detector's input side: what its
// whole pass and a segmentation model's input need, rendered once rather than once
// for each.
Image reducedForPeople(const Image& moved) {
    const Rect e = moved.extent();
    const double longer = std::max(e.width, e.height);
    if (longer <= kPersonDetectionDefaultSide) return moved;
    const double k = kPersonDetectionDefaultSide / longer;
    const int w = std::max(2, int(std::lround(e.width * k))), h = std::max(2, int(std::lround(e.height * k)));
    auto b = RenderContext().renderBitmap(resizeImageToPixelSize(moved, w, h), {0, 0, double(w), double(h)});
    return b ? Image::fromBitmap(*b) : moved;
}

// The loaded model's mask of `source` (the moved image or its reduced copy) for an
// image of extent `e`, before any person rule; the errors of maskOnQueue.
using LoadedModel = std::expected<SegmentationModelResolver::Pointer, SegmentationLoadFailure>;

std::expected<GrayImage, SegmentationError> modelMask(const LoadedModel& resolver, const Image& source, bool drawable,
                                                     const Rect& e) {
    if (!resolver) {
        if (resolver.error().unavailable) return std::unexpected(SegmentationError::unavailable);
        qCWarning(log()).noquote() << QStringLiteral("Cannot load the segmentation model: %1").arg(resolver.error().message);
        return std::unexpected(SegmentationError::visionFailed);
    }
    if (!drawable) return std::unexpected(SegmentationError::visionFailed);
    const Rect r = e.integral();
    const int width = int(std::lround(r.width)), height = int(std::lround(r.height));
    if (width < 2 || height < 2) return std::unexpected(SegmentationError::visionFailed);

    const SegmentationModelResolver& model = **resolver;
    const auto size = model.inputSize(width, height);
    const RenderContext context;
    auto picture = context.renderBitmap(resizeImageToPixelSize(source, size.width, size.height),
                                        {0, 0, double(size.width), double(size.height)});
    if (!picture) return std::unexpected(SegmentationError::visionFailed);

    const MLModelDescription& description = model.model().description();
    MLChannelOrder order = MLChannelOrder::rgb;
    MultiArrayValueRange inputRange = MultiArrayValueRange::unit;
    if (const auto* in = description.input(model.inputName()); in && in->imageConstraint) {
        order = in->imageConstraint->channelOrder;
        inputRange = in->imageConstraint->range;
    }
    auto tensor = CoreMLImageBridge::pixelBuffer(*picture, order, inputRange);
    if (!tensor) return std::unexpected(SegmentationError::visionFailed);
    auto outputs = model.model().predict({{model.inputName(), std::move(*tensor)}}, {model.outputName()});
    if (!outputs) {
        qCWarning(log()).noquote() << QStringLiteral("Segmentation failed: %1").arg(outputs.error().message);
        return std::unexpected(SegmentationError::visionFailed);
    }
    const auto it = outputs->find(model.outputName());
    if (it == outputs->end()) return std::unexpected(SegmentationError::visionFailed);
    MultiArrayValueRange range = MultiArrayValueRange::detect;
    if (const auto* out = description.output(model.outputName()); out && out->valueRange) range = *out->valueRange;
    auto mask = CoreMLImageBridge::grayImage(it->second, range);
    if (!mask || mask->width < 1 || mask->height < 1) return std::unexpected(SegmentationError::visionFailed);
    if (std::none_of(mask->pixels.begin(), mask->pixels.end(), [](std::uint8_t v) { return v >= 128; }))
        return std::unexpected(SegmentationError::noForeground);
    return std::move(*mask);
}

}  // namespace

SerialQueue& segmentationQueue() {
    // Never destroyed: a request may still be queued while the program exits.
    static SerialQueue* queue = new SerialQueue;
    return *queue;
}

std::expected<Image, SegmentationError> maskOnQueue(SegmentationModelKind kind, const Image& moved) {
    const Rect e = moved.extent();
    const bool drawable = !moved.isEmpty() && !e.isInfinite();
    // A people-only model's mask is judged by the person detector, which runs on a
    // thread of its own beside the segmentation model. Both read one copy of the photo
    // reduced to the detector's input size (its tiles, when it needs them, read the
    // photo), and neither model's load needs it: the detector's load (the longer), the
    // segmentation model's and the reduction run side by side.
    const bool peopleOnly =
        kind == SegmentationModelKind::person || SegmentationModelResolver::isSubjectModelPeopleOnly();
    const bool detecting = drawable && peopleOnly && SegmentationModelResolver::isModelAvailable(kind) &&
                           isPersonDetectionModelInstalled();
    std::promise<Image> reduced;
    auto people = detecting ? std::async(std::launch::async,
                                         [photo = reduced.get_future(), moved]() mutable {
                                             preloadPersonDetector();
                                             return detectPeople(photo.get(), moved);
                                         })
                            : DetectedPeople();
    auto loading = detecting ? std::async(std::launch::async, [kind] { return SegmentationModelResolver::shared(kind); })
                             : std::future<LoadedModel>();
    const Image source = detecting ? reducedForPeople(moved) : moved;
    reduced.set_value(source);
    const LoadedModel resolver = detecting ? loading.get() : SegmentationModelResolver::shared(kind);

    auto mask = modelMask(resolver, source, drawable, e);
    if (!mask) return std::unexpected(mask.error());
    const int width = int(std::lround(e.integral().width)), height = int(std::lround(e.integral().height));
    // A people-only model leaves faint blobs on a photo without a person, and is as
    // confident on close-ups of fur, fruit or foliage (and on animals) as on one.
    if (peopleOnly && !keepPersonMask(*mask, people.valid() ? people.get() : std::nullopt, double(width) * height))
        return std::unexpected(SegmentationError::noForeground);

    const Image bytes = Image::fromMaskBytes(mask->pixels.data(), mask->width, mask->height);
    const double sx = e.width / mask->width, sy = e.height / mask->height;
    return bytes.transformed(AffineTransform::scale(sx, sy)).cropped(e);
}

std::expected<PeopleOnlyModelMask, SegmentationError> peopleOnlyModelMaskOnQueue(SegmentationModelKind kind,
                                                                              const Image& moved) {
    const Rect e = moved.extent();
    const bool drawable = !moved.isEmpty() && !e.isInfinite();
    const Image reduced = drawable ? reducedForPeople(moved) : moved;
    auto mask = modelMask(SegmentationModelResolver::shared(kind), reduced, drawable, e);
    if (!mask) return std::unexpected(mask.error());
    return PeopleOnlyModelMask{std::move(*mask), reduced};
}

std::expected<Image, SegmentationError> foregroundMask(const Image& image) {
    const Image moved = image.movedToOrigin();
    return runOnSegmentationQueue([moved] { return maskOnQueue(SegmentationModelKind::subject, moved); });
}

QCoro::Task<std::expected<Image, SegmentationError>> segment(Image image) {
    // The future is a named local and the lambda copies the image: GCC 12 destroys
    // temporaries of a co_await full-expression twice.
    auto future = runInPool([image] { return foregroundMask(image); });
    auto result = co_await future;
    co_return result;
}

}  // namespace quill::SubjectSegmentationService
