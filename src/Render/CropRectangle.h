#pragma once
#include "Model/CropAspectRatio.h"
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Geometry.h"

#include <QString>

#include <optional>

// The crop of an edit is stored as settings (aspect, zoom, offsets, free ratio), not
// as a rectangle, so that it survives a change of resolution and stays centred. These
// functions turn settings and the bounds of the image reaching the crop into a
// rectangle (forward rule), snap it to whole pixels, and turn a drawn rectangle back
// into settings (inverse rule). The geometry stage, the geometry mappings and the
// crop overlay all use the same rules.
//
// Coordinates: origin at the lower left, y up. Positive offsets move the rectangle
// towards larger x and larger y; ±1 puts it against the edge, 0 centres it.
namespace quill {

// Width ÷ height of an aspect for an image of `imageSize`: the image's own ratio for
// `original`, and for `free` `freeAspect` when it is a finite positive ratio (else the
// image's own ratio). An image without a usable size has ratio 1.
double cropAspectValue(CropAspectRatio aspect, Size imageSize, std::optional<double> freeAspect = std::nullopt);


// True for `square`; for `original` when an image size is given, both sides exceed 1
// pixel and the ratio is within 0.02 of 1; false otherwise.
bool isSquare(CropAspectRatio aspect, std::optional<Size> imageSize = std::nullopt);

// The aspect of the same crop after an odd number of quarter turns (3:4 ↔ 4:3,
// 2:3 ↔ 3:2, 16:9 ↔ 9:16); the others stay.
CropAspectRatio transposedCropAspect(CropAspectRatio aspect);

// Forward rule: the crop rectangle of the adjustments' crop settings on `bounds`
// (bounds itself when 1 pixel or less on a side). Not snapped. Non-finite zoom or
// offsets from a file count as their defaults.
Rect cropRectangle(const Rect& bounds, const EditAdjustments& adjustments);
Rect cropRectangle(const Rect& bounds, CropAspectRatio aspect, double zoom, double offsetX, double offsetY,
                   std::optional<double> freeAspect);

// The rectangle intersected with the bounds, its minimum rounded up and its maximum
// down to whole pixels; Rect::null() when nothing of a whole pixel remains.
Rect pixelAlignedIntersection(const Rect& rect, const Rect& bounds);

struct CropSettings {
    double zoom = 1;
    double offsetX = 0;
    double offsetY = 0;
    std::optional<double> freeAspect;
    bool operator==(const CropSettings&) const = default;
};

// Inverse rule: settings whose forward rectangle is the largest rectangle of the
// aspect's ratio inside `rect`, centred on it as far as the slack allows, with the
// zoom kept in 1…3. For `free` (and a rectangle already of the aspect's ratio) that
// is `rect` itself; a free rectangle within 1.5 pixels of the whole image gets no
// free ratio.
CropSettings cropSettingsFromRect(CropAspectRatio aspect, const Rect& rect, const Rect& bounds);

}  // namespace quill
