/*
 * Works out where layers sit on a canvas and how large the canvas must be. The calculations that
 * depend on placement start from one rectangle per layer, built from its offset, clamped scale and
 * pixel size. The layout functions move all offsets by one common amount, so layers keep their
 * places relative to each other, and return the new canvas size along with them. The crop test
 * reuses the overlap calculation, so both share one idea of what overlaps.
 */
#include "Tools/MultipleExposureGeometry.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Rounds down to whole pixels: 101 pixels at scale 0.5 give 50.5, so 50. NaN and infinity become
// 0.
double placedSide(double pixels, double s) {
    const double side = std::floor(pixels * s);
    return std::isfinite(side) && side > 0 ? side : 0;
}

// The union of the usable layer rectangles; null when there is none.
Rect usableUnion(const std::vector<MultipleExposureLayer>& layers) {
    Rect u = Rect::null();
    for (const MultipleExposureLayer& layer : layers) {
        const Rect r = layerRect(layer);
        if (isUsableLayerRect(r)) u = u.united(r);
    }
    return u;
}

void moveOffsets(std::vector<MultipleExposureLayer>& layers, double dx, double dy) {
    for (MultipleExposureLayer& layer : layers) {
        layer.offset.x += dx;
        layer.offset.y += dy;
    }
}

// The rectangle shrunk to the whole pixels it covers completely.
Rect snappedInwards(const Rect& r) {
    // An edge from 0.4 to 10.4 becomes 1 to 10, so width 9. A sliver from 0.2 to 0.8 gives width
    // -1, which is why callers test the sides.
    const double x0 = std::ceil(r.minX()), y0 = std::ceil(r.minY());
    return {x0, y0, std::floor(r.maxX()) - x0, std::floor(r.maxY()) - y0};
}

}  // namespace

Rect layerRect(const MultipleExposureLayer& layer) {
    // NaN fails the comparison and ends up as 0 too; a scale of 3 is held at 2.
    const double s = layer.scale > 0 ? std::min(layer.scale, 2.0) : 0;
    return {layer.offset.x, layer.offset.y, placedSide(layer.pixelSize.width, s), placedSide(layer.pixelSize.height, s)};
}

bool isUsableLayerRect(const Rect& r) {
    return r.width >= 1 && r.height >= 1 && std::isfinite(r.x) && std::isfinite(r.y);
}

Point centredLayerOffset(const MultipleExposureLayer& layer, Size canvasSize) {
    const Rect r = layerRect(layer);
    // Rounding goes towards minus infinity, also for a layer larger than the canvas: width 103 on
    // 100 gives -1.5, so -2.
    return {std::floor((canvasSize.width - r.width) * 0.5), std::floor((canvasSize.height - r.height) * 0.5)};
}

Size maxLayerPixelSize(const std::vector<MultipleExposureLayer>& layers) {
    Size size;
    for (const MultipleExposureLayer& layer : layers) {
        size.width = std::max(size.width, layer.pixelSize.width);
        size.height = std::max(size.height, layer.pixelSize.height);
    }
    return size;
}

MultipleExposureLayout unionOfLayerRects(std::vector<MultipleExposureLayer> layers, Size canvasSize) {
    Rect u = usableUnion(layers);
    if (u.isNull()) return {std::move(layers), canvasSize};
    Size floorSize{std::max(1.0, canvasSize.width), std::max(1.0, canvasSize.height)};
    // Rounding outwards keeps the shift whole: a left edge at -10.5 gives dx = 11 and lands at
    // 0.5.
    const double dx = u.minX() < 0 ? -std::floor(u.minX()) : 0;
    const double dy = u.minY() < 0 ? -std::floor(u.minY()) : 0;
    if (dx != 0 || dy != 0) {
        moveOffsets(layers, dx, dy);
        u = usableUnion(layers);
        // The old canvas area moves with the layers, so its far edge moves too: width 100 with dx
        // = 11 needs at least 111.
        floorSize.width += dx;
        floorSize.height += dy;
    }
    const Size canvas{std::max(floorSize.width, std::ceil(u.maxX())), std::max(floorSize.height, std::ceil(u.maxY()))};
    return {std::move(layers), canvas};
}

MultipleExposureLayout fitUnionOfLayerRects(std::vector<MultipleExposureLayer> layers) {
    Rect u = usableUnion(layers);
    if (u.isNull()) return {std::move(layers), Size{0, 0}};
    // For a union from 20.3 to 50.3, ox is 20; the layers then span 0.3 to 30.3 and the width
    // becomes 31.
    const double ox = std::floor(u.minX()), oy = std::floor(u.minY());
    if (ox != 0 || oy != 0) {
        moveOffsets(layers, -ox, -oy);
        u = usableUnion(layers);
    }
    const Size size{std::max(1.0, std::ceil(u.maxX())), std::max(1.0, std::ceil(u.maxY()))};
    return {std::move(layers), size};
}

std::optional<Rect> intersectionOfLayerRects(const std::vector<MultipleExposureLayer>& layers) {
    std::optional<Rect> overlap;
    for (const MultipleExposureLayer& layer : layers) {
        if (layer.hasTransparency) continue;
        const Rect r = layerRect(layer);
        if (!isUsableLayerRect(r)) return std::nullopt;
        overlap = overlap ? overlap->intersected(r) : r;
        if (overlap->isEmpty() || overlap->width < 1 || overlap->height < 1) return std::nullopt;
    }
    if (!overlap) return std::nullopt;
    const Rect snapped = snappedInwards(*overlap);
    // An overlap at least 1 wide can still hold no whole pixel: 0.5 to 1.9 snaps to width 0.
    if (snapped.width < 1 || snapped.height < 1) return std::nullopt;
    return snapped;
}

MultipleExposureLayout shiftLayerOffsets(std::vector<MultipleExposureLayer> layers, const Rect& rect) {
    const Rect snapped = snappedInwards(rect);
    const Rect chosen = snapped.width >= 1 && snapped.height >= 1 ? snapped : rect;
    moveOffsets(layers, -chosen.minX(), -chosen.minY());
    return {std::move(layers), Size{std::max(1.0, chosen.width), std::max(1.0, chosen.height)}};
}

bool canvasDiffersFromOverlap(const std::vector<MultipleExposureLayer>& layers, Size canvasSize) {
    const std::optional<Rect> r = intersectionOfLayerRects(layers);
    if (!r) return false;
    // The origin counts as well as the size, since an overlap as large as the canvas may still be
    // shifted. A canvas width of 100.3 against an overlap of 100 is no difference.
    return std::abs(r->minX()) >= 0.5 || std::abs(r->minY()) >= 0.5 || std::abs(r->width - canvasSize.width) >= 0.5 ||
           std::abs(r->height - canvasSize.height) >= 0.5;
}

}  // namespace quill
