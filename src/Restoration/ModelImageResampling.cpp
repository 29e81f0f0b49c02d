/*
 * Builds two affine resamplings, each cropped to its destination: an image onto a square at the
 * origin, and a model's output onto a target rectangle.
 */
#include "Restoration/ModelImageResampling.h"

#include <algorithm>

namespace quill {

Image fitToSquare(const Image& image, double side) {
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite() || e.width <= 1 || e.height <= 1) return image;
    return image.transformed(AffineTransform::scale(side / e.width, side / e.height)).movedToOrigin().cropped({0, 0, side, side});
}

Image mapBack(const Image& output, const Rect& target) {
    const Rect o = output.extent();
    const double sx = target.width / std::max(1.0, o.width), sy = target.height / std::max(1.0, o.height);
    // Scaling also moves the origin from o.x to o.x * sx, so the shift takes that off: o.x 10, sx
    // 2 and target.x 100 give 80.
    const auto t = AffineTransform::scale(sx, sy).then(
        AffineTransform::translation(target.x - o.x * sx, target.y - o.y * sy));
    return output.transformed(t).cropped(target);
}

}  // namespace quill
