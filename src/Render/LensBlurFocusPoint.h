#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Geometry.h"

// Where a click in the framed output lands in the picture the lens blur works on.
//
// The editor shows the finished photo with its frame, but the lens blur runs before
// the frame is drawn; a focus point or flash hotspot (normalised to the framed
// output, x from the left, y from the top) must therefore be re-expressed in the
// unframed picture.
//
// normalizedPointExcludingFrame(adjustments, point, source size):
//   - frameStyle none, or a source side of 1 pixel or less: the point clamped to
//     0…1 per coordinate;
//   - else inner = geometryOutputSize(source, adjustments, false), outer = the
//     same with the frame; when a side of either is 1 pixel or less the point comes
//     back as it is; else s = frameBorderWidths(frameStyle, frameThickness, shorter
//     side of inner).side and each coordinate becomes clamp((p × outer − s) /
//     inner, 0, 1). The side width serves both axes (every style's top border equals
//     its side border), so with an instant frame the centre of the output maps
//     below the picture's centre. A coordinate that is not a number comes back as
//     0.5.
namespace quill {

Point normalizedPointExcludingFrame(const EditAdjustments& adjustments, Point point, Size sourceSize);

}  // namespace quill
