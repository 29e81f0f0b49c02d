/*
 * Looks for the first pixel that is not opaque, converting the image strip by strip so that an
 * early hit spares the rest.
 */
#include "Tools/MultipleExposureTransparency.h"

#include <algorithm>

namespace quill {

bool imageHasTransparency(const QImage& image) {
    if (image.isNull() || !image.hasAlphaChannel()) return false;
    constexpr int kStripRows = 32;
    const int width = image.width();
    for (int top = 0; top < image.height(); top += kStripRows) {
        // The last strip may be shorter: 70 rows are read as 32, 32 and 6.
        const int rows = std::min(kStripRows, image.height() - top);
        const QImage strip = image.copy(0, top, width, rows).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (strip.isNull()) return true;
        for (int y = 0; y < rows; ++y) {
            const uchar* p = strip.constScanLine(y);
            for (int x = 0; x < width; ++x)
                if (p[x * 4 + 3] != 255) return true;
        }
    }
    return false;
}

}  // namespace quill
