#pragma once
#include "Platform/Imaging/PixelRect.h"

#include <vector>

// The tile grid of the neural upscaler, for a model of square input side T.
//
//   overlap o = min(T / 8, 32)            (integer division)
//   stride  S = max(T − 2o, T / 2)
//   grid    ⌈W / S⌉ × ⌈H / S⌉ cores of S × S (cut at the right and top edges)
//
// Each core [x, x1) × [y, y1) is read with o pixels of context on every side that
// the image has ([max(0, x − o), min(x1 + o, W)), likewise in y); the model sees the
// context window mirror-padded to T × T and only the core of its output is kept.
// Neighbouring cores meet edge to edge, without feathering. When T covers the whole
// image (T ≥ W and T ≥ H) there is one tile: core and context are the whole image.
//
// Rectangles follow the image layer: origin at the lower left, y upwards, so tiles
// run row by row from the bottom, left to right.
namespace quill {

struct SuperResolutionTileGeometry {
    int overlap = 0;
    int stride = 0;
    bool operator==(const SuperResolutionTileGeometry&) const = default;
};
SuperResolutionTileGeometry superResolutionTileGeometry(int tileSize);

struct SuperResolutionTile {
    PixelRect core;
    PixelRect context;
    bool operator==(const SuperResolutionTile&) const = default;
};

struct SuperResolutionTilePlan {
    bool singleTile = false;
    int columns = 1;
    int rows = 1;
    SuperResolutionTileGeometry geometry;
    std::vector<SuperResolutionTile> tiles;  // in the order they run
};
// The plan for a W × H image (both at least 1) and tile side T (at least 2).
SuperResolutionTilePlan superResolutionTilePlan(int width, int height, int tileSize);

}  // namespace quill
