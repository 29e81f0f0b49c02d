#include "Restoration/FaceDetectionModel.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelRecipe.h"
#include "Restoration/PersonDetection.h"
#include "Restoration/SideBySideRuns.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>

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

// A box of the unit square (or of another frame) in a frame of width × height: each
// coordinate times the frame's side; and back, each divided by it.
Rect timesSides(const Rect& r, double width, double height) {
    return {r.x * width, r.y * height, r.width * width, r.height * height};
}
Rect overSides(const Rect& r, double width, double height) {
    return {r.x / width, r.y / height, r.width / width, r.height / height};
}

// The photo reduced once for the passes that see it whole or in tiles: every
// small-face tile (faceSearchTiles at the photo's size) shows at the model's input
// side in it, so a tile is a crop of it, not a resampling of the photo each time.
struct DetectionCopy {
    Image image;       // at the origin
    double scale = 1;  // of the photo (moved to the origin) into the copy
};

DetectionCopy detectionCopy(const Image& moved, int inputSide) {
    const Rect e = moved.extent();
    const auto tiles = faceSearchTiles(int(std::floor(e.width)), int(std::floor(e.height)), inputSide);
    if (tiles.empty()) return {moved, 1};
    const double scale = std::min(1.0, double(inputSide) / tiles.front().width);
    if (scale >= 1) return {moved, 1};
    const Image small = lanczosScaled(moved, scale);
    const Rect se = small.extent();
    const auto picture = RenderContext().renderBitmap(small, {0, 0, std::floor(se.width), std::floor(se.height)});
    if (!picture) return {moved, 1};
    return {Image::fromBitmap(*picture), scale};
}

// Boxes of two passes overlapping by more than half of the smaller are one face,
// the larger box and the higher score kept.
void addFace(std::vector<ScoredFaceBox>& found, const ScoredFaceBox& face) {
    const auto same = std::find_if(found.begin(), found.end(),
                                   [&](const ScoredFaceBox& f) { return overlapOfSmaller(f.box, face.box) > 0.5; });
    if (same == found.end()) {
        found.push_back(face);
        return;
    }
    if (face.box.width * face.box.height > same->box.width * same->box.height)
        same->box = face.box;  // the whole face rather than the part a tile's edge cut
    same->score = std::max(same->score, face.score);
}

// The faces of the small-face tiles over `area` of the photo (its pixels, origin at
// the lower left), in the photo's pixels; the tiles run side by side
// (SideBySideRuns.h). A tile is cut from the copy when the copy shows it at the
// model's input side or more, else from the photo.
std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> tileFaces(const FaceModelRun& run, const Image& moved,
                                                                        const DetectionCopy& copy, const Rect& area) {
    const int in = run.inputSide();
    const Rect ce = copy.image.extent();
    const auto tiles = faceSearchTiles(int(std::floor(area.width)), int(std::floor(area.height)), in);
    using Boxes = std::expected<std::vector<ScoredFaceBox>, FaceDetectionError>;
    std::vector<Boxes> each(tiles.size(), Boxes{});
    const auto runTile = [&](std::size_t i) {
        const PixelRect& tile = tiles[i];
        // Tiles count rows from the bottom, like the photo's coordinates.
        const Rect r{area.x + tile.x, area.y + tile.y, double(tile.width), double(tile.height)};
        const bool fromCopy = copy.scale < 1 && tile.width * copy.scale >= in - 0.5;
        const Rect c = fromCopy ? Rect{std::round(r.x * copy.scale), std::round(r.y * copy.scale),
                                       std::round(r.width * copy.scale), std::round(r.height * copy.scale)}
                                      .intersected(ce)
                                : r;
        const double back = fromCopy ? 1 / copy.scale : 1;
        auto boxes = run((fromCopy ? copy.image : moved).cropped(c).movedToOrigin());
        if (boxes)
            for (ScoredFaceBox& b : *boxes)
                b = {{(c.x + b.box.minX() * c.width) * back, (c.y + b.box.minY() * c.height) * back,
                      b.box.width * c.width * back, b.box.height * c.height * back},
                     b.score};
        each[i] = std::move(boxes);
    };
    runSideBySide(tiles.size(), runTile);
    // Merged in the tiles' order, as if run one after another.
    std::vector<ScoredFaceBox> found;
    for (Boxes& boxes : each) {
        if (!boxes) return std::unexpected(boxes.error());
        for (const ScoredFaceBox& b : *boxes) addFace(found, b);
    }
    return found;
}

// Whether the close-ups of kTileFaceCloseUps all confirm `face` (image pixels).
std::expected<bool, FaceDetectionError> confirmedByCloseUps(const FaceModelRun& run, const Image& image,
                                                            const Rect& face) {
    for (const FaceCloseUp& c : kTileFaceCloseUps) {
        auto confirmed = run.confirmed(image, face, c);
        if (!confirmed) return std::unexpected(confirmed.error());
        if (!confirmed->has_value()) return false;
    }
    return true;
}

// Of the faces the tiles over the whole photo found (tileFaces), the small ones that
// earn their place by close-ups (isTileFaceCandidate, kTileFaceCloseUps), in the
// photo's pixels; and whether the model glimpsed a face there it could not confirm
// (a tile box no larger than kGlimpsedFaceMaximumShare of the longer side that does
// not stand).
struct TileSearch {
    std::vector<Rect> faces;
    bool glimpsed = false;
};
std::expected<TileSearch, FaceDetectionError> confirmedTileFaces(const FaceModelRun& run, const Image& moved,
                                                                 const std::vector<ScoredFaceBox>& found,
                                                                 const std::vector<Rect>& wholeFaces) {
    const Rect e = moved.extent();
    TileSearch out;
    for (const ScoredFaceBox& f : found) {
        const bool small = std::max(f.box.width, f.box.height) <= kGlimpsedFaceMaximumShare * std::max(e.width, e.height);
        bool kept = false;
        if (isTileFaceCandidate(f, e.width, e.height, wholeFaces)) {
            auto confirmed = confirmedByCloseUps(run, moved, f.box);
            if (!confirmed) return std::unexpected(confirmed.error());
            kept = *confirmed;
        }
        if (kept) out.faces.push_back(f.box);
        out.glimpsed = out.glimpsed || (small && !kept);
    }
    return out;
}

// `area` of `image` turned by quarterTurns quarter turns counter-clockwise and moved
// to the origin, with the transform taking the image's coordinates there (its inverse
// brings boxes back).
struct TurnedView {
    Image shown;
    AffineTransform there;
};
TurnedView turnedView(const Image& image, const Rect& area, int quarterTurns) {
    const AffineTransform turn = AffineTransform::rotation(quarterTurns * std::numbers::pi / 2);
    const Rect turned = turn.apply(area);
    const AffineTransform there = turn.then(AffineTransform::translation(-turned.minX(), -turned.minY()));
    return {image.cropped(area).transformed(there).cropped({0, 0, std::round(turned.width), std::round(turned.height)}),
            there};
}

// The confirmed faces of `area` of the photo turned by `quarterTurns` quarter turns
// counter-clockwise, in the photo's pixels: one run over the area turned (or the
// small-face tiles over it, `tiles`, when it is large enough for them), each face
// scoring kTileFaceMinimumScore or more and confirmed by the close-ups there.
std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> confirmedFacesInArea(const FaceModelRun& run,
                                                                                   const Image& moved, const Rect& area,
                                                                                   int quarterTurns, bool tiles) {
    const auto [shown, there] = turnedView(moved, area, quarterTurns);
    const Rect se = shown.extent();
    std::vector<ScoredFaceBox> found;
    if (tiles) {
        auto t = tileFaces(run, shown, {shown, 1}, se);
        if (!t) return t;
        found = std::move(*t);
    }
    if (found.empty()) {
        auto one = run(shown);
        if (!one) return one;
        for (const ScoredFaceBox& b : *one)
            found.push_back({timesSides(b.box, se.width, se.height), b.score});
    }
    std::vector<ScoredFaceBox> kept;
    const AffineTransform back = there.inverted();
    for (const ScoredFaceBox& f : found) {
        if (f.score < kTileFaceMinimumScore) continue;
        auto confirmed = confirmedByCloseUps(run, shown, f.box);
        if (!confirmed) return std::unexpected(confirmed.error());
        if (*confirmed) kept.push_back({back.apply(f.box).intersected(area), f.score});
    }
    return kept;
}

std::vector<Rect> boxesInPixels(const std::vector<DetectedPerson>& people, const Rect& extent) {
    std::vector<Rect> boxes;
    for (const DetectedPerson& p : people)
        boxes.push_back(timesSides(p.box, extent.width, extent.height));
    return boxes;
}

// Of `area` of `image` searched turned by `first` to three quarter turns in turn
// (confirmedFacesInArea, the tiles upright only), the orientation whose best face
// that `keep` takes scores highest, with the faces it takes there (in `image`'s
// pixels); an upright search that gives any ends it.
struct OrientedFaces {
    std::vector<ScoredFaceBox> faces;
    int quarterTurns = 0;
};
template <typename Keep>
std::expected<OrientedFaces, FaceDetectionError> bestOrientation(const FaceModelRun& run, const Image& image,
                                                                 const Rect& area, int first, Keep keep) {
    OrientedFaces best;
    float bestScore = 0;
    for (int turns = first; turns < 4; ++turns) {
        auto found = confirmedFacesInArea(run, image, area, turns, turns == 0);
        if (!found) return std::unexpected(found.error());
        std::vector<ScoredFaceBox> here;
        float top = 0;
        for (const ScoredFaceBox& f : *found)
            if (keep(f)) here.push_back(f), top = std::max(top, f.score);
        if (top > bestScore) best = {std::move(here), turns}, bestScore = top;
        if (turns == 0 && !best.faces.empty()) break;
    }
    return best;
}

// Nobody upright and no face: a portrait turned on the scan hides both. The copy
// turned by one, two and three quarters, one run each; the orientation whose best
// confirmed face scores highest, its faces kept where the person detector, shown the
// copy turned that way, sees a person holding them. In the photo's pixels.
std::expected<std::vector<Rect>, FaceDetectionError> turnedPortraitFaces(const FaceModelRun& run,
                                                                         const DetectionCopy& copy) {
    const Rect ce = copy.image.extent();
    const Rect whole{0, 0, std::floor(ce.width), std::floor(ce.height)};
    const auto best = bestOrientation(run, copy.image, whole, 1, [](const ScoredFaceBox&) { return true; });
    if (!best) return std::unexpected(best.error());
    std::vector<Rect> faces;
    if (best->faces.empty()) return faces;
    const auto [shown, there] = turnedView(copy.image, whole, best->quarterTurns);
    const auto seen = detectPeopleInOneRun(shown);
    if (!seen || !*seen) return faces;  // a detector that fails sees nobody
    const std::vector<Rect> people = boxesInPixels(**seen, shown.extent());
    for (const ScoredFaceBox& f : best->faces)
        if (isFaceInPerson(there.apply(f.box), people))
            faces.push_back(overSides(f.box, copy.scale, copy.scale));
    return faces;
}

// A person holding no face yet, searched on its own (personFaceSearchArea): upright
// (tiles when large enough) unless it covers more than kPersonSearchMaximumShare of
// the photo (the whole pass saw it that large), then, when upright gives nothing, in
// the other three orientations, the one whose best face scores highest. Confirmed
// faces in the photo's pixels.
std::expected<std::vector<Rect>, FaceDetectionError> facesOfPerson(const FaceModelRun& run, const Image& moved,
                                                                   const Rect& person) {
    const Rect e = moved.extent();
    const Rect area = personFaceSearchArea(person, e.width, e.height);
    std::vector<Rect> faces;
    if (area.isEmpty()) return faces;
    const bool large = area.width * area.height > kPersonSearchMaximumShare * e.width * e.height;
    const auto best = bestOrientation(run, moved, area, large ? 1 : 0,
                                      [&](const ScoredFaceBox& f) { return isFaceInPerson(f.box, {area}); });
    if (!best) return std::unexpected(best.error());
    for (const ScoredFaceBox& f : best->faces) faces.push_back(f.box);
    return faces;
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

bool isFaceInPerson(const Rect& face, const std::vector<Rect>& people) {
    const Point centre{face.midX(), face.midY()};
    return std::any_of(people.begin(), people.end(), [&](const Rect& p) {
        return p.contains(centre) && face.width <= 1.25 * p.width && face.height <= 1.25 * p.height;
    });
}

Rect personFaceSearchArea(const Rect& person, double photoWidth, double photoHeight) {
    const double m = kPersonSearchMargin * std::max(person.width, person.height);
    return person.insetBy(-m, -m).integral().intersected({0, 0, std::floor(photoWidth), std::floor(photoHeight)});
}

std::expected<ModelFaceSearch, FaceDetectionError> modelFaceSearch(const Image& image) {
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite() || !isFaceDetectionModelInstalled()) return ModelFaceSearch{};
    // The person detector works on a thread of its own: its load beside the face
    // model's and the photo's reduction, its run over the reduced copy beside the
    // whole pass and the small-face tiles, which need nothing of it. (The future is
    // declared first so that an early return lets go of the copy before waiting.)
    using PeopleSeen = std::optional<std::expected<std::vector<DetectedPerson>, QString>>;
    std::future<PeopleSeen> seeing;
    std::promise<Image> copied;
    if (isPersonDetectionModelInstalled())
        seeing = std::async(std::launch::async, [photo = copied.get_future()]() mutable -> PeopleSeen {
            preloadPersonDetector();
            return detectPeopleInOneRun(photo.get());
        });
    auto loaded = FaceModelRun::load();
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return ModelFaceSearch{};
    const FaceModelRun& run = **loaded;
    const Image moved = image.movedToOrigin();
    const DetectionCopy copy = detectionCopy(moved, run.inputSide());
    copied.set_value(copy.image);
    auto whole = run(copy.image);
    if (!whole) return std::unexpected(whole.error());
    for (ScoredFaceBox& f : *whole)
        f.box = timesSides(f.box, e.width, e.height);
    // Small faces, beside those of the whole pass or where it found none: each tile
    // shows them at up to four times the size.
    auto tiled = tileFaces(run, moved, copy, e);
    if (!tiled) return std::unexpected(tiled.error());

    // The people the person detector sees in one run over the copy (none installed, or
    // one that fails: the rules stand without it).
    const PeopleSeen seen = seeing.valid() ? seeing.get() : PeopleSeen();
    const std::optional<std::vector<Rect>> people =
        seen && *seen ? std::optional(boxesInPixels(**seen, e)) : std::nullopt;
    std::vector<Rect> faces;  // in the photo's pixels, origin lower left
    for (const ScoredFaceBox& f : *whole)
        if ((people && isFaceInPerson(f.box, *people)) || isWholePhotoFace(f, e.width, e.height))
            faces.push_back(f.box);

    // The tiles' small faces, each earning its place by close-ups.
    auto small = confirmedTileFaces(run, moved, *tiled, faces);
    if (!small) return std::unexpected(small.error());
    faces.insert(faces.end(), small->faces.begin(), small->faces.end());
    bool fallbackWanted = true;
    if (people && people->empty()) {
        if (faces.empty()) {
            auto turned = turnedPortraitFaces(run, copy);
            if (!turned) return std::unexpected(turned.error());
            faces = std::move(*turned);
        }
        fallbackWanted = small->glimpsed;
    }
    if (people)
        for (const Rect& person : *people) {
            if (std::any_of(faces.begin(), faces.end(), [&](const Rect& f) { return isFaceInPerson(f, {person}); }))
                continue;
            auto found = facesOfPerson(run, moved, person);
            if (!found) return std::unexpected(found.error());
            faces.insert(faces.end(), found->begin(), found->end());
        }
    ModelFaceSearch out{{}, fallbackWanted};
    for (const Rect& f : faces)
        out.faces.push_back(overSides(f, e.width, e.height));
    return out;
}

std::expected<std::vector<Rect>, FaceDetectionError> modelFaceBoxes(const Image& image) {
    auto found = modelFaceSearch(image);
    if (!found) return std::unexpected(found.error());
    return std::move(found->faces);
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
