#include "Restoration/SubjectSegmentationService.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/Log.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/PersonMaskCore.h"

#include <algorithm>
#include <cmath>

namespace quill::SubjectSegmentationService {

namespace {

const QLoggingCategory& log() { return logCategory("Segmentation"); }

// The faces of the photo, normalised (origin at the lower left); nothing when no
// face-detection model is installed: the cascade alone finds faces in fur and
// foliage, so without the model there is no face to judge the mask by.
std::optional<std::vector<Rect>> modelConfirmedFaces(const Image& moved) {
    if (!locateModel(QString::fromLatin1(kFaceDetectionModelName), ModelSearch::resourcesThenOptionalFolder))
        return std::nullopt;
    const auto faces = HybridFaceDetector().detectFaces(moved);
    if (!faces) return std::nullopt;
    const Rect e = moved.extent();
    std::vector<Rect> boxes;
    for (const DetectedFace& f : *faces)
        boxes.push_back({(f.boundingBox.x - e.x) / e.width, (f.boundingBox.y - e.y) / e.height,
                         f.boundingBox.width / e.width, f.boundingBox.height / e.height});
    return boxes;
}

// The core rule, then, where the faces are known, the body rule (PersonMaskCore.h).
bool isPersonMask(const GrayImage& mask, const Image& moved, double photoPixels) {
    const std::uint8_t* m = mask.pixels.data();
    if (!hasConfidentPersonCore(m, mask.width, mask.height, photoPixels)) {
        qCInfo(log()).noquote() << QStringLiteral("No person found: the largest confident region is %1 % of the mask")
                                       .arg(100.0 * double(largestConfidentRegion(m, mask.width, mask.height)) /
                                                double(mask.pixels.size()),
                                            0, 'f', 2);
        return false;
    }
    const auto faces = modelConfirmedFaces(moved);
    if (!faces) return true;
    const auto measures = faceBodyMeasures(m, mask.width, mask.height, photoPixels, *faces);
    if (std::any_of(measures.begin(), measures.end(), [](const FaceBodyMeasure& f) { return f.isHeadOnBody(); }))
        return true;
    QStringList seen;
    for (const FaceBodyMeasure& f : measures)
        seen << QString::asprintf("%.0f %% of the face on the mask, a body %.1f face heights long, %.1f wide",
                                  100 * f.faceOnMask, f.drop, f.across);
    qCInfo(log()).noquote() << QStringLiteral("No person found: no face of %1 has a body under it in the mask (%2)")
                                   .arg(faces->size())
                                   .arg(seen.isEmpty() ? QStringLiteral("no face") : seen.join(QStringLiteral("; ")));
    return false;
}

}  // namespace

SerialQueue& segmentationQueue() {
    // Never destroyed: a request may still be queued while the program exits.
    static SerialQueue* queue = new SerialQueue;
    return *queue;
}

std::expected<Image, SegmentationError> maskOnQueue(SegmentationModelKind kind, const Image& moved) {
    auto resolver = SegmentationModelResolver::shared(kind);
    if (!resolver) {
        if (resolver.error().unavailable) return std::unexpected(SegmentationError::unavailable);
        qCWarning(log()).noquote() << QStringLiteral("Cannot load the segmentation model: %1").arg(resolver.error().message);
        return std::unexpected(SegmentationError::visionFailed);
    }
    const Rect e = moved.extent();
    if (moved.isEmpty() || e.isInfinite()) return std::unexpected(SegmentationError::visionFailed);
    const Rect r = e.integral();
    const int width = int(std::lround(r.width)), height = int(std::lround(r.height));
    if (width < 2 || height < 2) return std::unexpected(SegmentationError::visionFailed);

    const SegmentationModelResolver& model = **resolver;
    const auto size = model.inputSize(width, height);
    const RenderContext context;
    auto picture = context.renderBitmap(resizeImageToPixelSize(moved, size.width, size.height),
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
    const auto mask = CoreMLImageBridge::grayImage(it->second, range);
    if (!mask || mask->width < 1 || mask->height < 1) return std::unexpected(SegmentationError::visionFailed);
    if (std::none_of(mask->pixels.begin(), mask->pixels.end(), [](std::uint8_t v) { return v >= 128; }))
        return std::unexpected(SegmentationError::noForeground);
    // A people-only model leaves faint blobs on a photo without a person, and is as
    // confident on close-ups of fur, fruit or foliage as on one.
    const bool peopleOnly =
        kind == SegmentationModelKind::person || SegmentationModelResolver::isSubjectModelPeopleOnly();
    if (peopleOnly && !isPersonMask(*mask, moved, double(width) * height))
        return std::unexpected(SegmentationError::noForeground);

    const Image bytes = Image::fromMaskBytes(mask->pixels.data(), mask->width, mask->height);
    const double sx = e.width / mask->width, sy = e.height / mask->height;
    return bytes.transformed(AffineTransform::scale(sx, sy)).cropped(e);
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
