/*
 * Finds faces with a primary search and, when that yields nothing usable, an optional fallback.
 * The primary returns boxes as fractions of the image plus a flag saying whether a fallback is
 * worthwhile; facesOf turns them into pixel rectangles. detectFaces combines the stages, while
 * primaryFaces and fallbackFaces run one alone. The stages are fixed at construction, and the
 * detection methods are const.
 */
#include "Restoration/FaceDetection.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetectionModel.h"

namespace quill {

// Expects pixels, not fractions, and applies to both stages.
bool isDetectableFaceSize(const Rect& face) { return face.width > 8 && face.height > 8; }

namespace {

// The primary's boxes (normalised) in the image's pixels, the size rule applied.
std::vector<DetectedFace> facesOf(const Image& image, const std::vector<Rect>& boxes) {
    const Rect e = image.extent();
    std::vector<DetectedFace> faces;
    for (const Rect& b : boxes) {
        // In an image at (10, 20) of 1000 × 800, the box (0.1, 0.25, 0.2, 0.5) becomes (110, 220,
        // 200, 400).
        const Rect face{e.minX() + b.minX() * e.width, e.minY() + b.minY() * e.height, b.width * e.width,
                        b.height * e.height};
        if (isDetectableFaceSize(face)) faces.push_back({face});
    }
    return faces;
}

}  // namespace

// Stores the cascade's factory, not a cascade; it is called only once a fallback is really needed.
HybridFaceDetector::HybridFaceDetector() : fallback_(makeConfirmedCascadeFaceStage) {
    primary_ = [](const Image& image) -> std::expected<PrimaryFaces, FaceDetectionError> {
        auto found = modelFaceSearch(image);
        if (!found) return std::unexpected(found.error());
        return PrimaryFaces{std::move(found->faces), found->fallbackWanted};
    };
}

HybridFaceDetector::HybridFaceDetector(PrimaryStage primary, FallbackFactory fallback)
    : fallback_(std::move(fallback)) {
    // An empty primary is left unwrapped so that primarySearch can recognise it. A plain stage has
    // no flag of its own, so true is supplied and an empty result leads to the fallback.
    if (primary)
        primary_ = [primary =
                        std::move(primary)](const Image& image) -> std::expected<PrimaryFaces, FaceDetectionError> {
            auto boxes = primary(image);
            if (!boxes) return std::unexpected(boxes.error());
            return PrimaryFaces{std::move(*boxes), true};
        };
}

HybridFaceDetector HybridFaceDetector::searching(PrimarySearch primary, FallbackFactory fallback) {
    // The empty stage only gets the fallback stored; the search assigned next keeps its own
    // fallback flag.
    HybridFaceDetector d(PrimaryStage{}, std::move(fallback));
    d.primary_ = std::move(primary);
    return d;
}

std::expected<std::vector<DetectedFace>, FaceDetectionError> HybridFaceDetector::detectFaces(const Image& image) const {
    auto primary = primarySearch(image);
    if (!primary) {
        // Only an internal error is treated as having found nothing; other kinds go to the caller
        // without trying the fallback.
        if (primary.error().kind != FaceDetectionError::Kind::internalError) return std::unexpected(primary.error());
        primary = PrimaryFaces{};
    }
    // The cascade finds what a model rejects (backgrounds, faces upside down): it
    // runs only when the model found nothing, or none is installed, and the primary
    // does not know there is nothing to find.
    auto faces = facesOf(image, primary->boxes);
    // Tested after the size rule, so a primary that found only tiny faces counts as having found
    // none.
    if (!faces.empty() || !primary->fallbackWanted) return faces;
    return fallbackFaces(image);
}

std::expected<HybridFaceDetector::PrimaryFaces, FaceDetectionError> HybridFaceDetector::primarySearch(
    const Image& image) const {
    if (!primary_) return PrimaryFaces{};
    return primary_(image);
}

// Unlike detectFaces, this reports internal errors too.
std::expected<std::vector<DetectedFace>, FaceDetectionError> HybridFaceDetector::primaryFaces(const Image& image) const {
    auto found = primarySearch(image);
    if (!found) return std::unexpected(found.error());
    return facesOf(image, found->boxes);
}

// Every failure here gives an empty list, so detectFaces reports "no faces" rather than an error.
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
        // The stage's boxes are relative to the rendered picture, whose corner is r's: with r at
        // (-20, 30), a box at (50, 40) lands at (30, 70).
        if (isDetectableFaceSize(f)) faces.push_back({{r.minX() + f.minX(), r.minY() + f.minY(), f.width, f.height}});
    }
    return faces;
}

}  // namespace quill
