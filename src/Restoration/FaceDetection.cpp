#include "Restoration/FaceDetection.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetectionModel.h"

namespace quill {

bool isDetectableFaceSize(const Rect& face) { return face.width > 8 && face.height > 8; }

HybridFaceDetector::HybridFaceDetector() : HybridFaceDetector(modelFaceBoxes, makeConfirmedCascadeFaceStage) {}

HybridFaceDetector::HybridFaceDetector(PrimaryStage primary, FallbackFactory fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

std::expected<std::vector<DetectedFace>, FaceDetectionError> HybridFaceDetector::detectFaces(const Image& image) const {
    auto primary = primaryFaces(image);
    if (!primary) {
        if (primary.error().kind != FaceDetectionError::Kind::internalError) return std::unexpected(primary.error());
        primary = std::vector<DetectedFace>{};
    }
    // The cascade finds what a model rejects (backgrounds, faces upside down): it
    // runs only when the model found nothing, or none is installed.
    if (!primary->empty()) return std::move(*primary);
    return fallbackFaces(image);
}

std::expected<std::vector<DetectedFace>, FaceDetectionError> HybridFaceDetector::primaryFaces(const Image& image) const {
    if (!primary_) return std::vector<DetectedFace>{};
    auto boxes = primary_(image);
    if (!boxes) return std::unexpected(boxes.error());
    const Rect e = image.extent();
    std::vector<DetectedFace> faces;
    for (const Rect& b : *boxes) {
        const Rect face{e.minX() + b.minX() * e.width, e.minY() + b.minY() * e.height, b.width * e.width,
                        b.height * e.height};
        if (isDetectableFaceSize(face)) faces.push_back({face});
    }
    return faces;
}

std::vector<DetectedFace> HybridFaceDetector::fallbackFaces(const Image& image) const {
    if (!fallback_) return {};
    const auto stage = fallback_();
    if (!stage || !*stage) return {};
    const Rect r = image.extent().integral();
    if (image.isEmpty() || r.isInfinite() || !(r.width > 8) || !(r.height > 8)) return {};
    const auto picture = RenderContext().renderBitmap(image, r);
    if (!picture) return {};
    std::vector<DetectedFace> faces;
    for (const Rect& f : (*stage)(*picture)) {
        if (isDetectableFaceSize(f)) faces.push_back({{r.minX() + f.minX(), r.minY() + f.minY(), f.width, f.height}});
    }
    return faces;
}

}  // namespace quill
