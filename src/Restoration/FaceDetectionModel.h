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
// Small faces: when the whole photo gives no face and its longer side is at least
// kFaceSearchTileDivisions times the input's side, the model runs again over
// overlapping square tiles (faceSearchTiles) and their faces are merged: a face
// under about 6 % of the photo's width is too small for the model in one pass.
// Boxes of two tiles overlapping by more than half of the smaller are one face, the
// larger box kept. Faces come in the order found (tile by tile, rows from the bottom).
//
// Outcomes: no model installed: no faces (the cascade then runs). A model that
// fails to load or run (runtime errors): internalError, which also leads to the
// cascade. An output outside the contract: failed, which ends detection.
// The model is loaded on every call and cached nowhere.
namespace quill {

inline constexpr char kFaceDetectionModelName[] = "FaceDetection";
inline constexpr int kFaceDetectionDefaultSide = 640;
inline constexpr float kFaceDetectionMinimumScore = 0.5f;
inline constexpr int kFaceSearchTileDivisions = 3;
inline constexpr double kFaceConfirmationContext = 3;

// Boxes normalised to the unit square with the origin at the lower left.
std::expected<std::vector<Rect>, FaceDetectionError> modelFaceBoxes(const Image& image);

// A box normalised to the letterboxed input (unit square, origin lower left) as a box
// normalised to the photo of imageWidth × imageHeight: with s = min(inputWidth /
// imageWidth, inputHeight / imageHeight) and the padding p = (input − image × s) / 2
// on each axis, x = (x_in × inputWidth − p_x) / s / imageWidth (y likewise), clipped
// to the unit square. An empty rectangle when nothing of it lies on the photo.
Rect faceBoxFromLetterbox(const Rect& box, double imageWidth, double imageHeight, int inputWidth, int inputHeight);

// The tiles of the small-face pass for a photo of width × height pixels (origin
// lower left): squares of side min(shorter side, ⌈longer / kFaceSearchTileDivisions⌉),
// stepping by three quarters of a side, the last of each row and column flush with
// the edge. None when the photo is not large enough for each tile to be at least
// inputSide pixels.
std::vector<PixelRect> faceSearchTiles(int width, int height, int inputSide);

// The cascade's faces when the model found none: with a model installed, a cascade
// face is kept only when the model, run on a square of kFaceConfirmationContext
// times the face's side around it (enlarged to the model's input), finds a face
// whose centre lies in it. The cascade then still finds faces too small for the
// model on the whole photo, but not the backgrounds and upside-down faces it
// mistakes for faces. Without a model the cascade's faces stand as they are.
bool isFaceDetectionModelInstalled();
std::vector<Rect> modelConfirmedFaces(const Bitmap& picture, const std::vector<Rect>& candidates);
std::optional<HybridFaceDetector::FallbackStage> makeConfirmedCascadeFaceStage();

// The output contract above, on a tensor.
std::expected<std::vector<Rect>, FaceDetectionError> faceBoxesFromModelOutput(const MLTensor& output);

}  // namespace quill
