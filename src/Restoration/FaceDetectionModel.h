#pragma once
#include "Platform/Imaging/PixelRect.h"
#include "Platform/ML/MLTensor.h"
#include "Restoration/FaceDetection.h"

#include <expected>
#include <optional>
#include <vector>

// The primary face detector: a face-detection model run through the ML layer,
// resource name "FaceDetection" (the application's resources, then the
// downloaded-models folder). Its contract is in docs/models.md:
//
//   input   the first input name in ascending order: the image fitted, aspect kept,
//           into the input's fixed size, or the manifest's preferred size, else
//           640 × 640, centred over black (letterbox); RGB 0…1 unless the manifest
//           says otherwise. Squashing the photo instead would give every box the
//           photo's own aspect.
//   output  the first output name in ascending order: float32 (N, 5) or (1, N, 5),
//           one row per candidate: x0, y0, x1, y1 normalised to the picture (0…1,
//           origin at the top left) and a score 0…1. Rows scoring 0.5 or more are
//           faces, in the model's order; boxes are clipped to the unit square and
//           rows with non-finite values or no area are ignored. modelFaceBoxes maps
//           each box from the letterboxed input back to the photo (faceBoxFromLetterbox);
//           a box lying wholly on the padding is dropped.
//
// Large faces: a face of the whole pass at least kLargeFaceShare of the photo's
// longer side is kept only when it scores at least kLargeFaceMinimumScore
// (isWholePhotoFace): at that size a real face is plain to the model (0.75 and
// more on the photographs measured), while a cup or a texture it mistakes for one
// scores 0.5 to 0.65 (a cat's face can score more).
//
// Small faces: on a photo whose longer side is at least kFaceSearchTileDivisions
// times the input's side, the model runs again over overlapping square tiles of a
// quarter of the longer side (faceSearchTiles): a face under about 6 % of the photo's
// width is too small for the model in one pass, and a family group has small faces
// beside a large one. Boxes of two tiles overlapping by more than half of the smaller
// are one face, the larger box and the higher score kept.
// Seen that close, grain, bark, feathers and lettering score as faces too, so a tile
// face is kept only when it earns its place (isTileFaceCandidate, then
// kTileFaceCloseUps): it scores at least kTileFaceMinimumScore; it is no larger
// than kTileFaceMaximumShare of the longer side (the whole pass sees larger faces
// itself); it is not a face of the whole pass (overlapping one by more than
// kTileFaceMaximumOverlap of the smaller, at most twice its size); and the model, shown each close-up around
// it (another scale and offset than the tile's), finds a face confirming it
// (isFaceConfirmedBy). Faces come in the order found: the whole photo's in the
// model's order, then the tiles' (tile by tile, rows from the bottom), then those
// found in people (below).
// The model's adapter returns boxes and scores only (no landmarks), so the
// confirmation rests on them.
// The photo is reduced once, so that every tile shows at the input's side in the copy
// (the scale input side / tile side); the whole pass, the tiles and the person
// detector see that copy, the close-ups the photo itself.
//
// People: with the person detector installed (PersonDetection.h, one run over the
// copy, no corner tiles) the people it sees count as well:
//   - a face of the whole pass lying in a person (isFaceInPerson) stands at any score
//     (a close-up portrait is one large person); one outside every person stands by
//     the large-face rule above;
//   - the tiles run as above: heads without bodies, people too small or too crowded
//     for the detector and family groups keep small faces it cannot vouch for;
//   - a person holding no face yet is searched on its own: its box grown by
//     kPersonSearchMargin of its longer side (personFaceSearchArea), upright (tiles
//     when large enough, else one run) unless it covers more than
//     kPersonSearchMaximumShare of the photo, then, when upright gives nothing, turned
//     by one, two and three quarters, the orientation whose best face scores highest;
//     each face scoring kTileFaceMinimumScore or more, confirmed by the close-ups in
//     that orientation and lying in the area;
//   - nobody seen and no face: the copy turned by one, two and three quarters (a
//     portrait turned on the scan hides its person too), one run each, faces confirmed
//     by the close-ups there, the best orientation's faces kept where the person
//     detector shown the copy turned that way sees a person holding them (a dog's face
//     passes the close-ups);
//   - nobody seen: the cascade is not asked (ModelFaceSearch::fallbackWanted) unless
//     the model glimpsed a face in a tile that did not stand (a tile box no larger
//     than kGlimpsedFaceMaximumShare of the longer side, where the whole pass misses
//     faces): a small face it is unsure of.
// A person detector that fails counts as none installed.
// Threads: the person detector loads and runs on a thread of its own, beside the
// face model's load, the photo's reduction (whose copy it waits for), the whole pass
// and the tiles, which need nothing of it; the people are taken before the whole
// pass's faces are judged.
//
// Outcomes: no model installed: no faces (the cascade then runs). A model that
// fails to load or run (runtime errors): internalError, which also leads to the
// cascade. An output outside the contract: failed, which ends detection.
// The face model is loaded on every call and cached nowhere (the person detector's
// is kept, PersonDetection.h).
namespace quill {

inline constexpr char kFaceDetectionModelName[] = "FaceDetection";
inline constexpr int kFaceDetectionDefaultSide = 640;
inline constexpr float kFaceDetectionMinimumScore = 0.5f;
inline constexpr int kFaceSearchTileDivisions = 3;
inline constexpr int kFaceSearchTileShare = 4;  // a tile's side: the longer side over this
inline constexpr double kFaceConfirmationContext = 3;
// The rules of large and of tile faces (above), in shares of the longer side and scores.
inline constexpr double kLargeFaceShare = 0.1;
inline constexpr float kLargeFaceMinimumScore = 0.7f;
inline constexpr float kTileFaceMinimumScore = 0.6f;
inline constexpr double kTileFaceMaximumShare = kLargeFaceShare;
inline constexpr double kTileFaceMaximumOverlap = 0.3;
// A close-up confirms a face when the model finds there a face scoring at least
// kCloseUpMinimumScore whose intersection over union with it is at least
// kCloseUpMinimumOverlap.
inline constexpr float kCloseUpMinimumScore = 0.7f;
inline constexpr double kCloseUpMinimumOverlap = 0.4;

// A square close-up around a face of side s = max(width, height): side context × s,
// centred on the face's centre moved by (shiftX × s, shiftY × s).
struct FaceCloseUp {
    double context;
    double shiftX, shiftY;
};
inline constexpr FaceCloseUp kTileFaceCloseUps[] = {{3, -0.2, 0.2}, {4.5, 0.2, -0.2}};
Rect faceCloseUpRect(const Rect& face, const FaceCloseUp& closeUp);

// Boxes normalised to the unit square with the origin at the lower left, and whether
// the cascade may still look when there are none (People, above).
struct ModelFaceSearch {
    std::vector<Rect> faces;
    bool fallbackWanted = true;
};
std::expected<ModelFaceSearch, FaceDetectionError> modelFaceSearch(const Image& image);
std::expected<std::vector<Rect>, FaceDetectionError> modelFaceBoxes(const Image& image);  // modelFaceSearch's faces

// People (above), in image pixels: a face lies in a person when its centre lies in
// the person's box and it is at most 1.25 times the box's width and height; a
// person's search area is its box grown by kPersonSearchMargin of its longer side on
// each side, in whole pixels within the photo.
inline constexpr double kPersonSearchMargin = 0.1;
inline constexpr double kPersonSearchMaximumShare = 0.6;
inline constexpr double kGlimpsedFaceMaximumShare = 0.06;
bool isFaceInPerson(const Rect& face, const std::vector<Rect>& people);
Rect personFaceSearchArea(const Rect& person, double photoWidth, double photoHeight);

// A box normalised to the letterboxed input (unit square, origin lower left) as a box
// normalised to the photo of imageWidth × imageHeight: with s = min(inputWidth /
// imageWidth, inputHeight / imageHeight) and the padding p = (input − image × s) / 2
// on each axis, x = (x_in × inputWidth − p_x) / s / imageWidth (y likewise), clipped
// to the unit square. An empty rectangle when nothing of it lies on the photo.
Rect faceBoxFromLetterbox(const Rect& box, double imageWidth, double imageHeight, int inputWidth, int inputHeight);

// The tiles of the small-face pass for a photo of width × height pixels (origin
// lower left): squares of side min(shorter side, max(inputSide, ⌈longer /
// kFaceSearchTileShare⌉)), stepping by three quarters of a side, the last of each
// row and column flush with the edge. None when the longer side is under
// kFaceSearchTileDivisions times inputSide or the shorter under inputSide.
std::vector<PixelRect> faceSearchTiles(int width, int height, int inputSide);

// The cascade's faces when the model found none: with a model installed, a cascade
// face stands only when the model, run once on the square of kFaceConfirmationContext
// times the face's side around it (enlarged to the model's input), finds a face
// confirming it (isFaceConfirmedBy), and then the model's box stands for it (the one
// overlapping it most): the cascade's box may lie beside the face it grazes. The
// cascade then still finds faces too small for the model on the whole photo, but not
// the backgrounds and upside-down faces it mistakes for faces. Without a model the
// cascade's faces stand as they are.
bool isFaceDetectionModelInstalled();
std::vector<Rect> modelConfirmedFaces(const Bitmap& picture, const std::vector<Rect>& candidates);
std::optional<HybridFaceDetector::FallbackStage> makeConfirmedCascadeFaceStage();

// The output contract above, on a tensor: the boxes with their scores, or the boxes.
// (The person detector's rows have the same form, with a threshold of their own.)
struct ScoredFaceBox {
    Rect box;     // normalised, origin lower left (in image pixels once mapped)
    float score;  // minimumScore...1
};
std::expected<std::vector<ScoredFaceBox>, FaceDetectionError> scoredFaceBoxesFromModelOutput(
    const MLTensor& output, float minimumScore = kFaceDetectionMinimumScore);
std::expected<std::vector<Rect>, FaceDetectionError> faceBoxesFromModelOutput(const MLTensor& output);

// The rules above, in one coordinate system (image pixels).
bool isFaceConfirmedBy(const Rect& face, const ScoredFaceBox& closeUpFace);
bool isWholePhotoFace(const ScoredFaceBox& face, double photoWidth, double photoHeight);
bool isTileFaceCandidate(const ScoredFaceBox& face, double photoWidth, double photoHeight,
                         const std::vector<Rect>& wholePhotoFaces);

}  // namespace quill
