#pragma once
#include "Platform/Imaging/Geometry.h"
#include "Tools/MultipleExposureLayer.h"

#include <optional>
#include <vector>

// The canvas of a multiple exposure, derived from its layers: the starting canvas,
// growing it when a layer is moved or scaled past its edge, fitting it tightly
// around the layers, and the overlap of every opaque layer (for cropping to the area
// that every photo covers). Canvas coordinates as in MultipleExposureLayer.h; the
// rectangles are Rect with its usual min/max, union and intersection rules (y simply
// runs downwards here).
//
// The one placement rule, shared with the renderer:
//   s      = 0 when scale ≤ 0 (or not a number), else min(scale, 2)
//   layerRect = (offset.x, offset.y, max(0, ⌊pixelSize.width·s⌋), max(0, ⌊pixelSize.height·s⌋))
// A size that is not finite counts as 0. A layer rectangle is usable when both sides
// are at least 1 and its origin is finite; unusable rectangles are left out of
// unions and make an overlap impossible.
//
// Every function is pure: it takes the layers by value and returns a new list; only
// offsets ever change. Sizes stay doubles throughout: nothing here converts to an
// integer, so a runaway value gives a huge canvas (which the renderer refuses), never
// undefined behaviour.
namespace quill {

struct MultipleExposureLayout {
    std::vector<MultipleExposureLayer> layers;
    Size canvasSize;
};

Rect layerRect(const MultipleExposureLayer& layer);
bool isUsableLayerRect(const Rect& rect);

// The offset that centres the layer's rectangle on the canvas:
// (⌊(canvas width − rect width)·½⌋, ⌊(canvas height − rect height)·½⌋).
Point centredLayerOffset(const MultipleExposureLayer& layer, Size canvasSize);

// (largest pixelSize.width, largest pixelSize.height), each taken on its own; scale
// and offset are ignored. (0, 0) for no layers.
Size maxLayerPixelSize(const std::vector<MultipleExposureLayer>& layers);

// Grows the canvas to contain every usable layer rectangle; it never shrinks. With U
// the union of the usable rectangles and floor = (max(1, canvas width), max(1, canvas height)):
//   d = (−⌊U.minX⌋ when U.minX < 0 else 0, the same for y); when d ≠ 0 every layer's
//   offset moves by d, U is taken again and floor grows by d;
//   canvas = (max(floor.width, ⌈U.maxX⌉), max(floor.height, ⌈U.maxY⌉)).
// So a layer sticking out at the left or top shifts every layer by whole pixels and
// nothing changes its place relative to the others. Without a usable rectangle the
// layers and canvas come back unchanged.
MultipleExposureLayout unionOfLayerRects(std::vector<MultipleExposureLayer> layers, Size canvasSize);

// The tight canvas around every usable layer rectangle, its corner moved to the
// origin: o = (⌊U.minX⌋, ⌊U.minY⌋) is subtracted from every offset (also when o is
// positive), U is taken again and the size is (max(1, ⌈U.maxX⌉), max(1, ⌈U.maxY⌉)).
// Without a usable rectangle: the layers unchanged and size (0, 0).
MultipleExposureLayout fitUnionOfLayerRects(std::vector<MultipleExposureLayer> layers);

// The whole-pixel area covered by every opaque layer (hasTransparency false), in list
// order: absent when there is no opaque layer, when one of them is unusable, or when
// the running overlap becomes null, empty or thinner than 1 on a side. The overlap R
// is then snapped inwards: (⌈R.minX⌉, ⌈R.minY⌉, ⌊R.maxX⌋ − ⌈R.minX⌉, ⌊R.maxY⌋ − ⌈R.minY⌉),
// absent when a side is below 1. Layers with transparency never limit it.
std::optional<Rect> intersectionOfLayerRects(const std::vector<MultipleExposureLayer>& layers);

// Crops the canvas to `rect`: rect snapped inwards as above (rect itself when a
// snapped side would be below 1), its origin subtracted from every offset, canvas
// size (max(1, width), max(1, height)).
MultipleExposureLayout shiftLayerOffsets(std::vector<MultipleExposureLayer> layers, const Rect& rect);

// Whether cropping to the overlap would change the canvas by half a pixel or more:
// with R = intersectionOfLayerRects, true when any of |R.minX|, |R.minY|,
// |R.width − canvas width|, |R.height − canvas height| is ≥ 0.5; false without R.
bool canvasDiffersFromOverlap(const std::vector<MultipleExposureLayer>& layers, Size canvasSize);

}  // namespace quill
