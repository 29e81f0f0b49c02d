#pragma once
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Platform/Imaging/PixelRect.h"

#include <expected>
#include <functional>
#include <vector>

// Runs an image-to-image model of fixed 512 × 512 input over an image of any size.
//
// The image is cut into a grid of 448-pixel cores; the model sees each core with
// 32 pixels of real context around it (a 512-pixel window, shifted inward at the
// borders and mirror-padded where an axis is shorter than 512), and only the core
// of each result is written back. Cores never overlap and never blend.
//
// Rectangles here use the image layer's convention, origin at the lower left and
// y upwards, so the grid starts at the bottom-left corner: core boundaries lie at
// x = 448, 896, … from the left and y = 448, 896, … from the bottom, and tiles run
// row by row from the bottom.
namespace quill {

inline constexpr int kModelTileSide = 512;
inline constexpr int kModelTileCoreStep = 448;
inline constexpr int kModelTileContext = 32;

struct ModelTileSpan {
    int start = 0;
    int end = 0;
    bool operator==(const ModelTileSpan&) const = default;
};

// The window [start, end) on an axis of size n around the core [c0, c1).
ModelTileSpan modelTileWindow(int n, int c0, int c1);

struct ModelTile {
    PixelRect core;
    PixelRect window;
};
// The tiles of an image in the order they run: one covering the whole image when
// both sides are at most 512, else ceil(W / 448) × ceil(H / 448).
std::vector<ModelTile> modelTilePlan(int width, int height);

// One prediction: a 512 × 512 image in, the model's 512 × 512 result out.
using ModelTilePrediction = std::function<std::expected<Bitmap, ModelRunError>(const Bitmap& tile)>;

// Applies `predictTile` to `image` (both sides at least 2) tile by tile. Pixels no
// tile writes keep the input's value. The prediction's errors end the call
// unchanged; a result that is not 512 × 512 is predictionFailed; an image too
// small or a result buffer that cannot be made is pixelBufferFailed.
// Cancellation is checked before each tile and after each prediction and ends
// the call with Cancelled. `progress` is called on the calling thread:
// 0 then 1 for a single step, else k / total after tile k and 1 at the end.
std::expected<Bitmap, ModelRunError> predictTiled(const Bitmap& image, const ModelTilePrediction& predictTile,
                                                  const CancellationToken& cancellation = {},
                                                  const std::function<void(double)>& progress = {});

}  // namespace quill
