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

std::expected<std::vector<Rect>, FaceDetectionError> faceBoxesFromModelOutput(const MLTensor& output) {
    const auto& shape = output.shape();
    const float* values = output.floats();
    const bool rows = (shape.size() == 2 && shape[1] == 5) || (shape.size() == 3 && shape[0] == 1 && shape[2] == 5);
    // No rows is a valid answer (no face), and the runtime gives an empty tensor no data.
    const std::int64_t n = rows ? shape[shape.size() - 2] : 0;
    if (output.elementType() != MLElementType::float32 || !rows || (n > 0 && !values))
        return std::unexpected(failed(QStringLiteral("Face detection output is not float32 (N, 5)")));
    std::vector<Rect> boxes;
    for (std::int64_t i = 0; i < n; ++i) {
        const float* r = values + i * 5;
        if (!std::all_of(r, r + 5, [](float v) { return std::isfinite(v); })) continue;
        if (r[4] < kFaceDetectionMinimumScore) continue;
        const double x0 = std::clamp<double>(r[0], 0, 1), x1 = std::clamp<double>(r[2], 0, 1);
        const double top = std::clamp<double>(r[1], 0, 1), bottom = std::clamp<double>(r[3], 0, 1);
        if (!(x1 > x0) || !(bottom > top)) continue;
        boxes.push_back({x0, 1 - bottom, x1 - x0, bottom - top});
    }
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
    const int side = std::min(shorter, (longer + kFaceSearchTileDivisions - 1) / kFaceSearchTileDivisions);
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

}  // namespace

std::expected<std::vector<Rect>, FaceDetectionError> modelFaceBoxes(const Image& image) {
    const ModelRecipe recipe = faceDetectionRecipe();
    if (!isModelAvailable(recipe)) return std::vector<Rect>{};
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return std::vector<Rect>{};
    auto loaded = loadModel(recipe);
    if (!loaded) return std::unexpected(internalError(loaded.error().cause.message));
    const MLModel& model = *loaded->model;
    const ModelFeatureNames names = ascendingFeatureNames(model.description());
    int w = kFaceDetectionDefaultSide, h = kFaceDetectionDefaultSide;
    MLChannelOrder order = MLChannelOrder::rgb;
    MultiArrayValueRange range = MultiArrayValueRange::unit;
    if (const auto* input = model.description().input(names.input); input && input->imageConstraint) {
        const auto& c = *input->imageConstraint;
        if (c.pixelsWide > 1 && c.pixelsHigh > 1) w = c.pixelsWide, h = c.pixelsHigh;
        order = c.channelOrder;
        range = c.range;
    }
    // One run over `part` (at the origin): its boxes normalised to it.
    const auto run = [&](const Image& part) -> std::expected<std::vector<Rect>, FaceDetectionError> {
        const Rect pe = part.extent();
        const auto picture = RenderContext().renderBitmap(fitImageToBox(part, w, h, true), {0, 0, double(w), double(h)});
        if (!picture) return std::unexpected(internalError(picture.error().message));
        auto tensor = CoreMLImageBridge::pixelBuffer(*picture, order, range);
        if (!tensor) return std::unexpected(internalError(QStringLiteral("Cannot make the face detection input")));
        MLFeatures inputs;
        inputs.emplace(names.input, std::move(*tensor));
        auto outputs = model.predict(inputs, {names.output});
        if (!outputs) return std::unexpected(internalError(outputs.error().message));
        const auto it = outputs->find(names.output);
        if (it == outputs->end()) return std::unexpected(failed(QStringLiteral("Face detection output is missing")));
        auto boxes = faceBoxesFromModelOutput(it->second);
        if (!boxes) return boxes;
        std::vector<Rect> faces;
        for (const Rect& b : *boxes) {
            const Rect face = faceBoxFromLetterbox(b, pe.width, pe.height, w, h);
            if (!face.isEmpty()) faces.push_back(face);
        }
        return faces;
    };
    const Image moved = image.movedToOrigin();
    auto whole = run(moved);
    if (!whole || !whole->empty()) return whole;

    // Nothing found on the whole photo: small faces may still be there, each tile
    // showing them at up to three times the size.
    const int iw = int(std::floor(e.width)), ih = int(std::floor(e.height));
    std::vector<Rect> found;  // in the photo's pixels, origin lower left
    for (const PixelRect& tile : faceSearchTiles(iw, ih, std::max(w, h))) {
        // Tiles count rows from the bottom, like the photo's coordinates.
        const Rect r{double(tile.x), double(tile.y), double(tile.width), double(tile.height)};
        auto boxes = run(moved.cropped(r).movedToOrigin());
        if (!boxes) return std::unexpected(boxes.error());
        for (const Rect& b : *boxes) {
            const Rect face{r.x + b.minX() * r.width, r.y + b.minY() * r.height, b.width * r.width, b.height * r.height};
            const auto same = std::find_if(found.begin(), found.end(),
                                           [&](const Rect& f) { return overlapOfSmaller(f, face) > 0.5; });
            if (same == found.end())
                found.push_back(face);
            else if (face.width * face.height > same->width * same->height)
                *same = face;  // the whole face rather than the part a tile's edge cut
        }
    }
    std::vector<Rect> faces;
    for (const Rect& f : found) faces.push_back({f.x / e.width, f.y / e.height, f.width / e.width, f.height / e.height});
    return faces;
}

bool isFaceDetectionModelInstalled() { return isModelAvailable(faceDetectionRecipe()); }

std::vector<Rect> modelConfirmedFaces(const Bitmap& picture, const std::vector<Rect>& candidates) {
    const Image image = Image::fromBitmap(picture);
    const Rect whole = image.extent();
    std::vector<Rect> kept;
    for (const Rect& c : candidates) {
        const double side = std::max(c.width, c.height) * kFaceConfirmationContext;
        const Rect around = Rect{c.midX() - side / 2, c.midY() - side / 2, side, side}.intersected(whole);
        if (around.isEmpty()) continue;
        const auto boxes = modelFaceBoxes(image.cropped(around));
        if (!boxes) continue;
        const bool confirmed = std::any_of(boxes->begin(), boxes->end(), [&](const Rect& b) {
            return c.contains({around.x + b.midX() * around.width, around.y + b.midY() * around.height});
        });
        if (confirmed) kept.push_back(c);
    }
    return kept;
}

std::optional<HybridFaceDetector::FallbackStage> makeConfirmedCascadeFaceStage() {
    auto cascade = makeCascadeFaceStage();
    if (!cascade || !isFaceDetectionModelInstalled()) return cascade;
    return [stage = std::move(*cascade)](const Bitmap& picture) { return modelConfirmedFaces(picture, stage(picture)); };
}

}  // namespace quill
