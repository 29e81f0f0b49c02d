#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Image.h"

// The first stage of the render chain: quarter turns, flips, the straightening
// rotation with its crop to the largest inscribed rectangle, the crop of the edit
// and, on request, the photo frame. Only the graph is built; nothing is rendered.
//
// SIGN CONVENTION. Angles are counter-clockwise for positive values as seen on the
// screen (origin lower left, y up): rotationDegrees = 90 is one quarter turn to the
// left (the photo's top edge becomes its left edge), which is why "rotate left" adds
// +90 and "rotate right" −90. straightenDegrees follows the same sign.
//
// Quarter turns and flips are exact pixel permutations of a whole-pixel image: the
// result is placed so that its pixel grid lands on whole pixels at the origin (an
// odd × even image turned about its centre would otherwise sit half a pixel off the
// grid). Straightening resamples bilinearly, with the edges repeated outwards so
// that no transparency creeps into the inscribed rectangle. When the input is the
// decoded photo itself (bitmap-backed), turn, flip and straighten are one pass
// sampling the bitmap (BitmapWarp.h), with the same transforms and extents.
//
// Trace records (besides those of the primitives): "quarterTurn" (turns),
// "flipImage" (horizontal, vertical), "straightenStep" (degrees), "renderFrame".
namespace quill {

// Quarter turns of a rotation: degrees ÷ 90 rounded to the nearest whole number
// (halves away from zero), modulo 4 into 0…3. −90 gives 3, 45 gives 1, 44 gives 0.
// Values from a file that are not finite count as no turn; huge values are reduced
// without converting them to an integer first.
int quarterTurnCount(double rotationDegrees);

// A straightening angle in degrees as the stage applies it: not finite → 0; beyond
// a full turn reduced modulo 360 (the picture is the same).
double straighteningDegrees(double straightenDegrees);

// An affine transform that places a picture of `bounds` anew, and the whole-pixel
// bounds of the result at the origin. Used for images and for coordinates alike, so
// that the geometry mappings agree with the pixels to the last bit.
struct PlacedTransform {
    AffineTransform transform;
    Rect bounds;
};
// k quarter turns (any integer, taken modulo 4) counter-clockwise about the centre,
// then moved to the origin.
PlacedTransform quarterTurnTransform(int turns, const Rect& bounds);
// Mirror left-right and/or top-bottom about the centre, then moved to the origin.
PlacedTransform flipTransform(bool horizontal, bool vertical, const Rect& bounds);
// Rotation by `radians` (counter-clockwise) about a point.
AffineTransform rotationAbout(Point centre, double radians);

// The largest rectangle of `rect`'s aspect ratio, centred on it, that turned by
// −radians fits inside it: the visible part of a picture straightened by `radians`.
Rect inscribedRect(const Rect& rect, double radians);

// The steps. Each returns its input (the same image) when it changes nothing.
Image quarterTurn(const Image& image, int turns);
Image flipImage(const Image& image, bool horizontal, bool vertical);
// Neutral at |degrees| ≤ 0.01. The result is cropped to the inscribed rectangle of
// the input's extent and keeps its centre (not moved to the origin, not integral).
Image straightenStep(const Image& image, double degrees);
// The straighten step alone, for the live preview of the tilt slider.
Image straightenImage(const Image& image, double degrees);

// The whole stage. The render chain passes includeFrame = false (its finish stage
// draws the frame); the editor passes true where it needs the framed shape. The
// cropped image keeps its position.
Image applyGeometry(const Image& image, const EditAdjustments& adjustments, bool includeFrame);

// Width and height after the geometry, computed from extents alone: the integral
// extent of the stage run on an empty picture of the source size. The source size
// itself when a side is 1 or less (or not finite), or when the result would be.
Size geometryOutputSize(Size sourceSize, const EditAdjustments& adjustments, bool includeFrame);

}  // namespace quill
