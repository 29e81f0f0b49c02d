#include "Restoration/FaceDetectionModel.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelRecipe.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

FaceDetectionError internalError(const QString& message) { return {FaceDetectionError::Kind::internalError, message}; }
FaceDetectionError failed(const QString& message) { return {FaceDetectionError::Kind::failed, message}; }

ModelRecipe faceDetectionRecipe() {
    return {{QString::fromLatin1(kFaceDetectionModelName)}, ModelSearch::resourcesThenOptionalFolder,
            {MLComputeUnits::cpuOnly}, "FaceDetection"};
}

}  // namespace

std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> scoredFaceBoxesFromModelOutput(const MLTensor& output,
                                                                                            float minimumScore) {
    const auto& shape = output.shape();
    const float* values = output.floats();
    const bool rows = (shape.size() == 2 && shape[1] == 5) || (shape.size() == 3 && shape[0] == 1 && shape[2] == 5);
    // No rows is a valid answer (no face), and the runtime gives an empty tensor no data.
    const std::int64_t n = rows ? shape[shape.size() - 2] : 0;
    if (output.elementType() != MLElementType::float32 || !rows || (n > 0 && !values))
        return std::unexpected(failed(QStringLiteral("Face detection output is not float32 (N, 5)")));
    std::vector<ScoredFaceBox> boxes;
    for (std::int64_t i = 0; i < n; ++i) {
        const float* r = values + i * 5;
        if (!std::all_of(r, r + 5, [](float v) { return std::isfinite(v); })) continue;
        if (r[4] < minimumScore) continue;
        const double x0 = std::clamp<double>(r[0], 0, 1), x1 = std::clamp<double>(r[2], 0, 1);
        const double top = std::clamp<double>(r[1], 0, 1), bottom = std::clamp<double>(r[3], 0, 1);
        if (!(x1 > x0) || !(bottom > top)) continue;
        boxes.push_back({{x0, 1 - bottom, x1 - x0, bottom - top}, std::min(r[4], 1.0f)});
    }
    return boxes;
}

std::expected<std::vector<Rect>, FaceDetectionError> faceBoxesFromModelOutput(const MLTensor& output) {
    auto scored = scoredFaceBoxesFromModelOutput(output);
    if (!scored) return std::unexpected(scored.error());
    std::vector<Rect> boxes;
    for (const ScoredFaceBox& b : *scored) boxes.push_back(b.box);
    return boxes;
}

Rect faceBoxFromLetterbox(const Rect& box, double imageWidth, double imageHeight, int inputWidth, int inputHeight) {
    if (!(imageWidth > 0) || !(imageHeight > 0) || inputWidth < 1 || inputHeight < 1) return {};
    const double s = std::min(inputWidth / imageWidth, inputHeight / imageHeight);
    const double padX = (inputWidth - imageWidth * s) / 2, padY = (inputHeight - imageHeight * s) / 2;
    // Input pixels, then the photo's pixels, then the photo's unit square, clipped to it.
    const double x0 = std::clamp((box.minX() * inputWidth - padX) / s / imageWidth, 0.0, 1.0);
    const double x1 = std::clamp((box.maxX() * inputWidth - padX) / s / imageWidth, 0.0, 1.0);
    const double y0 = std::clamp((box.minY() * inputHeight - padY) / s / imageHeight, 0.0, 1.0);
    const double y1 = std::clamp((box.maxY() * inputHeight - padY) / s / imageHeight, 0.0, 1.0);
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<PixelRect> faceSearchTiles(int width, int height, int inputSide) {
    const int longer = std::max(width, height), shorter = std::min(width, height);
    if (inputSide < 1 || longer < kFaceSearchTileDivisions * inputSide) return {};
    const int side = std::min(shorter, std::max(inputSide, (longer + kFaceSearchTileShare - 1) / kFaceSearchTileShare));
    if (side < inputSide) return {};
    const int stride = std::max(1, side * 3 / 4);
    const auto starts = [&](int length) {
        std::vector<int> v;
        for (int p = 0;; p += stride) {
            if (p + side >= length) {
                v.push_back(std::max(0, length - side));
                break;
            }
            v.push_back(p);
        }
        return v;
    };
    std::vector<PixelRect> tiles;
    for (const int y : starts(height))
        for (const int x : starts(width)) tiles.push_back({x, y, std::min(side, width), std::min(side, height)});
    return tiles;
}

namespace {

// Intersection over the smaller area: a box cut at a tile's edge lies mostly inside the whole one.
double overlapOfSmaller(const Rect& a, const Rect& b) {
    const Rect i = a.intersected(b);
    if (i.isEmpty()) return 0;
    return i.width * i.height / std::max(1e-12, std::min(a.width * a.height, b.width * b.height));
}

double overlapOfUnion(const Rect& a, const Rect& b) {
    const Rect i = a.intersected(b);
    if (i.isEmpty()) return 0;
    const double n = i.width * i.height;
    return n / std::max(1e-12, a.width * a.height + b.width * b.height - n);
}

// The model loaded once for one detection, with its input's size and format.
class FaceModelRun {
public:
    // Nothing when no model is installed.
    static std::expected<std::optional<FaceModelRun>, FaceDetectionError> load() {
        const ModelRecipe recipe = faceDetectionRecipe();
        if (!isModelAvailable(recipe)) return std::optional<FaceModelRun>{};
        auto loaded = loadModel(recipe);
        if (!loaded) return std::unexpected(internalError(loaded.error().cause.message));
        FaceModelRun run;
        run.model_ = loaded->model;
        run.names_ = ascendingFeatureNames(run.model_->description());
        if (const auto* input = run.model_->description().input(run.names_.input); input && input->imageConstraint) {
            const auto& c = *input->imageConstraint;
            if (c.pixelsWide > 1 && c.pixelsHigh > 1) run.w_ = c.pixelsWide, run.h_ = c.pixelsHigh;
            run.order_ = c.channelOrder;
            run.range_ = c.range;
        }
        return std::optional<FaceModelRun>(std::move(run));
    }

    int inputSide() const { return std::max(w_, h_); }

    // One run over `part` (at the origin): its faces normalised to it.
    std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> operator()(const Image& part) const {
        const Rect pe = part.extent();
        const auto picture =
            RenderContext().renderBitmap(fitImageToBox(part, w_, h_, true), {0, 0, double(w_), double(h_)});
        if (!picture) return std::unexpected(internalError(picture.error().message));
        auto tensor = CoreMLImageBridge::pixelBuffer(*picture, order_, range_);
        if (!tensor) return std::unexpected(internalError(QStringLiteral("Cannot make the face detection input")));
        MLFeatures inputs;
        inputs.emplace(names_.input, std::move(*tensor));
        auto outputs = model_->predict(inputs, {names_.output});
        if (!outputs) return std::unexpected(internalError(outputs.error().message));
        const auto it = outputs->find(names_.output);
        if (it == outputs->end()) return std::unexpected(failed(QStringLiteral("Face detection output is missing")));
        auto boxes = scoredFaceBoxesFromModelOutput(it->second);
        if (!boxes) return boxes;
        std::vector<ScoredFaceBox> faces;
        for (const ScoredFaceBox& b : *boxes) {
            const Rect face = faceBoxFromLetterbox(b.box, pe.width, pe.height, w_, h_);
            if (!face.isEmpty()) faces.push_back({face, b.score});
        }
        return faces;
    }

    // The close-up `c` of `face` in `image` (at the origin): the model's faces in
    // image pixels.
    std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> closeUp(const Image& image, const Rect& face,
                                                                          const FaceCloseUp& c) const {
        const Rect around = faceCloseUpRect(face, c).intersected(image.extent());
        if (around.isEmpty()) return std::vector<ScoredFaceBox>{};
        auto boxes = (*this)(image.cropped(around).movedToOrigin());
        if (!boxes) return boxes;
        for (ScoredFaceBox& b : *boxes)
            b.box = {around.x + b.box.minX() * around.width, around.y + b.box.minY() * around.height,
                     b.box.width * around.width, b.box.height * around.height};
        return boxes;
    }

    // The model's face of close-up `c` that overlaps `face` most, among those
    // confirming it; nothing when none does.
    std::expected<std::optional<Rect>, FaceDetectionError> confirmed(const Image& image, const Rect& face,
                                                                     const FaceCloseUp& c) const {
        auto boxes = closeUp(image, face, c);
        if (!boxes) return std::unexpected(boxes.error());
        std::optional<Rect> best;
        double bestOverlap = 0;
        for (const ScoredFaceBox& b : *boxes) {
            const double o = overlapOfUnion(b.box, face);
            if (isFaceConfirmedBy(face, b) && o > bestOverlap) best = b.box, bestOverlap = o;
        }
        return best;
    }

private:
    std::shared_ptr<const MLModel> model_;
    ModelFeatureNames names_;
    int w_ = kFaceDetectionDefaultSide, h_ = kFaceDetectionDefaultSide;
    MLChannelOrder order_ = MLChannelOrder::rgb;
    MultiArrayValueRange range_ = MultiArrayValueRange::unit;
};

// The faces of the tiles, in the photo's pixels: boxes of two tiles overlapping by
// more than half of the smaller are one face, the larger box and the higher score kept.
std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> tileFaces(const FaceModelRun& run, const Image& moved) {
    const Rect e = moved.extent();
    std::vector<ScoredFaceBox> found;
    for (const PixelRect& tile : faceSearchTiles(int(std::floor(e.width)), int(std::floor(e.height)), run.inputSide())) {
        // Tiles count rows from the bottom, like the photo's coordinates.
        const Rect r{double(tile.x), double(tile.y), double(tile.width), double(tile.height)};
        auto boxes = run(moved.cropped(r).movedToOrigin());
        if (!boxes) return std::unexpected(boxes.error());
        for (const ScoredFaceBox& b : *boxes) {
            const Rect face{r.x + b.box.minX() * r.width, r.y + b.box.minY() * r.height, b.box.width * r.width,
                            b.box.height * r.height};
            const auto same = std::find_if(found.begin(), found.end(),
                                           [&](const ScoredFaceBox& f) { return overlapOfSmaller(f.box, face) > 0.5; });
            if (same == found.end()) {
                found.push_back({face, b.score});
                continue;
            }
            if (face.width * face.height > same->box.width * same->box.height)
                same->box = face;  // the whole face rather than the part a tile's edge cut
            same->score = std::max(same->score, b.score);
        }
    }
    return found;
}

}  // namespace

Rect faceCloseUpRect(const Rect& face, const FaceCloseUp& c) {
    const double side = std::max(face.width, face.height);
    const double s = side * c.context;
    return {face.midX() + c.shiftX * side - s / 2, face.midY() + c.shiftY * side - s / 2, s, s};
}

bool isFaceConfirmedBy(const Rect& face, const ScoredFaceBox& closeUpFace) {
    return closeUpFace.score >= kCloseUpMinimumScore && overlapOfUnion(face, closeUpFace.box) >= kCloseUpMinimumOverlap;
}

bool isWholePhotoFace(const ScoredFaceBox& face, double photoWidth, double photoHeight) {
    const bool large = std::max(face.box.width, face.box.height) >= kLargeFaceShare * std::max(photoWidth, photoHeight);
    return !large || face.score >= kLargeFaceMinimumScore;
}

bool isTileFaceCandidate(const ScoredFaceBox& face, double photoWidth, double photoHeight,
                         const std::vector<Rect>& wholePhotoFaces) {
    if (face.score < kTileFaceMinimumScore) return false;
    if (std::max(face.box.width, face.box.height) > kTileFaceMaximumShare * std::max(photoWidth, photoHeight)) return false;
    // The same face as one of the whole pass: overlapping it and of a like size (a
    // small face inside a much larger box is another face, or none the close-ups confirm).
    const double side = std::max(face.box.width, face.box.height);
    return std::none_of(wholePhotoFaces.begin(), wholePhotoFaces.end(), [&](const Rect& w) {
        const double other = std::max(w.width, w.height);
        return overlapOfSmaller(w, face.box) > kTileFaceMaximumOverlap && std::max(side, other) <= 2 * std::min(side, other);
    });
}

std::expected<std::vector<Rect>, FaceDetectionError> modelFaceBoxes(const Image& image) {
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return std::vector<Rect>{};
    auto loaded = FaceModelRun::load();
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::vector<Rect>{};
    const FaceModelRun& run = **loaded;
    const Image moved = image.movedToOrigin();
    auto whole = run(moved);
    if (!whole) return std::unexpected(whole.error());
    std::vector<Rect> faces;  // in the photo's pixels, origin lower left
    for (const ScoredFaceBox& f : *whole) {
        const Rect face{f.box.x * e.width, f.box.y * e.height, f.box.width * e.width, f.box.height * e.height};
        if (isWholePhotoFace({face, f.score}, e.width, e.height)) faces.push_back(face);
    }

    // Small faces, beside those found or where none was: each tile shows them at up
    // to four times the size, and each must earn its place by close-ups.
    auto found = tileFaces(run, moved);
    if (!found) return std::unexpected(found.error());
    const std::vector<Rect> wholeFaces = faces;
    for (const ScoredFaceBox& f : *found) {
        if (!isTileFaceCandidate(f, e.width, e.height, wholeFaces)) continue;
        bool kept = true;
        for (const FaceCloseUp& c : kTileFaceCloseUps) {
            auto confirmed = run.confirmed(moved, f.box, c);
            if (!confirmed) return std::unexpected(confirmed.error());
            kept = kept && confirmed->has_value();
            if (!kept) break;
        }
        if (kept) faces.push_back(f.box);
    }
    std::vector<Rect> boxes;
    for (const Rect& f : faces) boxes.push_back({f.x / e.width, f.y / e.height, f.width / e.width, f.height / e.height});
    return boxes;
}

bool isFaceDetectionModelInstalled() { return isModelAvailable(faceDetectionRecipe()); }

std::vector<Rect> modelConfirmedFaces(const Bitmap& picture, const std::vector<Rect>& candidates) {
    if (candidates.empty()) return {};
    auto loaded = FaceModelRun::load();
    if (!loaded || !*loaded) return {};
    const Image image = Image::fromBitmap(picture);
    std::vector<Rect> kept;
    for (const Rect& c : candidates) {
        const auto confirmed = (**loaded).confirmed(image, c, {kFaceConfirmationContext, 0, 0});
        if (confirmed && *confirmed) kept.push_back(**confirmed);
    }
    return kept;
}

std::optional<HybridFaceDetector::FallbackStage> makeConfirmedCascadeFaceStage() {
    auto cascade = makeCascadeFaceStage();
    if (!cascade || !isFaceDetectionModelInstalled()) return cascade;
    return [stage = std::move(*cascade)](const Bitmap& picture) { return modelConfirmedFaces(picture, stage(picture)); };
}

}  // namespace quill
