/*
 * Maps an image's integral extent onto a target rectangle, settling the cases that need no scaling
 * first, so the divisions by the extent's sides are reached only with sides above 1.
 */
#include "Render/ResampleImage.h"

namespace quill {

Image resampleImage(const Image& image, const Rect& target) {
    const Rect extent = image.extent();
    if (!image.isEmpty() && extent.isInfinite()) return image.cropped(target);
    const Rect S = extent.integral();
    if (image.isEmpty() || !(S.width > 1 && S.height > 1)) return Image::constantColor({0, 0, 0, 1}).cropped(target);
    if (S == target) return image.cropped(target);
    const double sx = target.width / S.width, sy = target.height / S.height;
    // For x, with S starting at 10 and 100 wide and a target starting at 0 and 50 wide, sx is 0.5
    // and the offset 0 − 10 × 0.5 = −5, so 10 lands on 0.
    const AffineTransform stretch{sx, 0, 0, sy, target.x - S.x * sx, target.y - S.y * sy};
    return image.cropped(S).clampedToExtent().transformed(stretch).cropped(target);
}

}  // namespace quill
