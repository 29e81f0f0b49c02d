/*
 * Rebases an image to start at (0, 0), passing through extents without a usable corner.
 */
#include "Restoration/ImageAtOrigin.h"

namespace quill {

Image imageAtOrigin(const Image& image) {
    if (image.isEmpty() || image.extent().isInfinite()) return image;
    const Rect r = image.extent().integral();
    return image.translated(-r.x, -r.y).cropped({0, 0, r.width, r.height});
}

}  // namespace quill
