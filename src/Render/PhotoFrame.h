#pragma once
#include "Model/PhotoFrameStyle.h"
#include "Platform/Imaging/Image.h"

#include <QString>

#include <optional>

// Photo frames: a border drawn around the finished picture. Plain styles have the
// same width on all four sides; instant styles are narrow at the top and sides and
// deep at the bottom, and need a square crop (see effective).
namespace quill {

// Border widths in pixels for a picture whose shorter side is `shorterSide`.
// Thickness is clamped to 0…1 (a non-number counts as 0).
struct FrameBorderWidths {
    double side = 0;    // left, right and top
    double bottom = 0;
    bool operator==(const FrameBorderWidths&) const = default;
};
FrameBorderWidths frameBorderWidths(PhotoFrameStyle style, double thickness, double shorterSide);

// Where the frame goes around a picture with extent `extent`, as renderFrame draws
// it: the picture's extent rounded outwards to whole pixels, the outer rectangle
// (rounded outwards too), and the drawn left and bottom border widths (whole
// pixels), which is where the picture's corner lands once the framed image is moved
// to the origin. Absent for style none, for a picture 1 pixel or less on a side and
// when neither border width exceeds 0.5 pixel: no frame is drawn then.
struct FramePlacement {
    Rect picture;
    Rect outer;
    double left = 0;
    double bottom = 0;
};
std::optional<FramePlacement> framePlacement(const Rect& extent, PhotoFrameStyle style, double thickness);

// The framed image (extent: the outer rectangle, usually starting below zero), or
// the input itself when framePlacement gives no frame. Records "renderFrame".
Image renderFrame(const Image& image, PhotoFrameStyle style, double thickness);

// The style to store for a requested style: without a square crop the instant styles
// become the plain style of their colour.
PhotoFrameStyle effective(PhotoFrameStyle requested, bool squareCrop);

bool isInstant(PhotoFrameStyle style);
// Black and instant black: drawn in black.
bool isDark(PhotoFrameStyle style);
// Localised "adjust.frameNone", "adjust.frameWhite", …
QString title(PhotoFrameStyle style);

}  // namespace quill
