/*
 * Runs one restoration pass: face boxes, given or detected on a reduced copy, become padded crop
 * rectangles, and a restorer loaded for the pass turns each into a placed crop. Detection and
 * cancellation end the pass with an error, whereas a missing restorer or a failed crop is reported
 * through the result. The methods are const and keep no state between passes.
 */
#include "Restoration/FaceRestoreService.h"

#include "Restoration/CoreMLFaceCropRestorer.h"
#include "Restoration/FaceRestoreModels.h"
#include "Restoration/ModelImageResampling.h"

#include <algorithm>

namespace quill {

// An empty loader is replaced by a lambda, because a std::function holding loadRestorer itself
// could not supply its default second argument.
FaceRestoreService::FaceRestoreService(std::shared_ptr<const FaceDetecting> detector, FaceRestoreModelID modelID,
                                       RestorerLoader loader)
    : detector_(std::move(detector)), modelID_(modelID),
      loader_(loader ? std::move(loader) : RestorerLoader([](FaceRestoreModelID m) { return loadRestorer(m); })) {}

bool FaceRestoreService::isModelAvailable() const { return isFaceRestoreModelAvailable(modelID_); }

std::expected<std::vector<Rect>, FaceDetectionError> FaceRestoreService::detectFaces(const Image& image) const {
    // Having no detector counts as finding no faces, not as an error.
    if (!detector_) return std::vector<Rect>{};
    const Image searched = downscaled(image, kFaceDetectionMaxSide);
    auto found = detector_->detectFaces(searched);
    if (!found) return std::unexpected(found.error());
    const Rect big = image.extent(), small = searched.extent();
    // For a photo 16384 wide and a copy 8192 wide sx is 2, so a box at x 100 and width 50 maps to
    // x 200 and width 100, both starting at 0. The lower bound of 1 prevents division by zero.
    const double sx = big.width / std::max(1.0, small.width), sy = big.height / std::max(1.0, small.height);
    std::vector<Rect> faces;
    faces.reserve(found->size());
    for (const DetectedFace& f : *found) {
        const Rect b = f.boundingBox;
        faces.push_back(Rect{big.x + (b.x - small.x) * sx, big.y + (b.y - small.y) * sy, b.width * sx, b.height * sy}.integral());
    }
    return faces;
}

Rect FaceRestoreService::cropRect(const Rect& face, const Rect& extent) {
    // A 100 × 100 face at (10, 10) grows to 170 × 170 at (−25, −25); an extent starting at (0, 0)
    // and large enough cuts that to 145 × 145 at (0, 0).
    const Rect grown{face.x - kFaceCropPadding * face.width, face.y - kFaceCropPadding * face.height,
                     face.width * (1 + 2 * kFaceCropPadding), face.height * (1 + 2 * kFaceCropPadding)};
    return grown.intersected(extent).integral().intersected(extent.integral());
}

std::expected<FaceRestorePass, FaceDetectionError> FaceRestoreService::restoreFaces(
    const Image& image, const std::optional<std::vector<Rect>>& givenFaces, const CancellationToken& cancellation) const {
    std::vector<Rect> faces;
    // A given but empty list still counts as given: detection is skipped and the pass ends with no
    // faces.
    if (givenFaces) {
        faces = *givenFaces;
    } else {
        auto detected = detectFaces(image);
        if (!detected) return std::unexpected(detected.error());
        faces = std::move(*detected);
    }
    FaceRestorePass pass;
    pass.faceCount = int(faces.size());
    if (faces.empty()) {
        pass.modelUnavailable = !isModelAvailable();
        return pass;
    }
    const std::optional<CropRestorer> restorer = loader_(modelID_);
    // The second test catches a loader that returns an empty function, which would throw when
    // called.
    if (!restorer || !*restorer) {
        pass.modelUnavailable = true;
        return pass;
    }
    const auto cancelled = [] {
        return std::unexpected(FaceDetectionError{FaceDetectionError::Kind::cancelled, QStringLiteral("Cancelled")});
    };
    const Rect extent = image.extent();
    for (const Rect& face : faces) {
        if (cancellation.isCancelled()) return cancelled();
        const Rect c = cropRect(face, extent);
        // Written as negated comparisons so that a NaN side is skipped too; a side of exactly 16
        // is skipped, one of 17 is kept.
        if (c.isEmpty() || !(c.width > kFaceCropMinimumSide) || !(c.height > kFaceCropMinimumSide)) continue;
        auto restored = (*restorer)(image.cropped(c));
        // Checked again so that a cancellation during the last face's restore is not returned as a
        // finished pass.
        if (cancellation.isCancelled()) return cancelled();
        // Skipped and failed faces leave no gap, so an index into crops is not an index into the
        // faces; rect tells where each crop belongs.
        if (restored) pass.crops.push_back({restored->cropped(c), c});
    }
    return pass;
}

std::optional<FaceRestoreService::CropRestorer> FaceRestoreService::loadRestorer(FaceRestoreModelID model,
                                                                                  const ModelSessionLoader& sessionLoader) {
    auto loaded = loadModel(faceRestoreRecipe(model), sessionLoader);
    if (!loaded) return std::nullopt;
    const ModelFeatureNames names = faceRestoreFeatureNames(loaded->model->description());
    // Shared because std::function needs a copyable callable; copies use one restorer, which lives
    // as long as the last of them.
    auto restorer = std::make_shared<const CoreMLFaceCropRestorer>(loaded->model, names.input, names.output);
    return CropRestorer([restorer](const Image& crop) { return restorer->restore(crop); });
}

}  // namespace quill
