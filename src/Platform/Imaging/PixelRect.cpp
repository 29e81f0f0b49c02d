/*
 * Intersects pixel rectangles from the larger origins and the smaller ends.
 */
#include "Platform/Imaging/PixelRect.h"

#include <algorithm>

namespace quill::imaging {

PixelRect PixelRect::intersected(const PixelRect& o) const {
    const std::int64_t x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const std::int64_t x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Ends are exclusive: spans 0 to 10 and 10 to 20 share nothing.
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace quill::imaging
