#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Geometry.h"

#include <optional>

// Keeping the lens-blur focus point and flash hot spot on the same spot of the
// photo when the photo frame changes. The points are stored normalised to the
// rendered output (0…1, x to the right, y down from the top edge), so adding or
// widening a frame would otherwise move them relative to the photo.
//
// Both functions work on coordinates only (GeometryMapping.h), never on pixels.
namespace quill {

// Called with the adjustments before (`previous`) and after (`updated`) a change
// of frame style, frame thickness or crop aspect; rewrites the lens-blur points of
// `updated`. Nothing changes when the frame is the same (or none on both sides,
// or its thickness moved by 1e-4 or less), when neither the focus matters (manual,
// off centre by more than 0.001, or a blur amount above 0.001) nor a hot spot is
// placed, or when a point cannot be mapped (it stays as it was). A carried focus
// is manual exactly when the previous one was manual or off centre.
void carryLensBlurPoints(const EditAdjustments& previous, EditAdjustments& updated);

// A point normalised to `imageRect` (x right, y down from the top) in the output
// of `adjustments`, normalised the same way and clamped to 0…1. Without geometry
// edits the point itself (clamped). None when the rectangle is 1 pixel or less in
// either direction or the point falls outside the output.
std::optional<Point> mapNormalizedSourcePoint(Point point, const EditAdjustments& adjustments, const Rect& imageRect);

}  // namespace quill
