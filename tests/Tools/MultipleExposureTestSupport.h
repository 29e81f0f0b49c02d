#pragma once
#include "Tools/MultipleExposureRenderer.h"

#include <QImage>

#include <array>
#include <cstdint>

namespace quill::test {

using RGBA = std::array<int, 4>;

// A straight-alpha RGBA8888 image of one colour.
inline QImage solidImage(int width, int height, RGBA colour) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) row[x * 4 + c] = std::uint8_t(colour[std::size_t(c)]);
    }
    return image;
}

// The four bytes of a pixel as stored (premultiplied for the renderer's results).
inline RGBA pixelAt(const QImage& image, int x, int y) {
    const std::uint8_t* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// An input placed at its image's own size unless told otherwise.
inline MultipleExposureRenderer::RenderInput renderInput(const QImage& image, double opacity = 1, Point offset = {},
                                                         double scale = 1, bool transparent = false,
                                                         Size logicalSize = {}) {
    if (logicalSize == Size{}) logicalSize = {double(image.width()), double(image.height())};
    return {image, transparent, opacity, scale, offset, logicalSize};
}

}  // namespace quill::test
