/*
 * Lends a bitmap's pixels to a QImage without copying; the other way, converts to RGBA and copies.
 */
#include "Platform/ImageIO/QImageBitmap.h"

#include <cstring>

namespace quill {

QImage qImageSharingPixels(const Bitmap& bitmap) {
    if (bitmap.isNull()) return {};
    // Qt runs the cleanup function when the last QImage sharing these pixels goes, so this heap
    // copy must outlive the call.
    auto* keeper = new Bitmap(bitmap);
    return QImage(
        keeper->bits(), keeper->width(), keeper->height(), qsizetype(keeper->bytesPerRow()), QImage::Format_RGBA8888,
        [](void* held) { delete static_cast<Bitmap*>(held); }, keeper);
}

Bitmap bitmapFromQImage(const QImage& image) {
    if (image.isNull()) return {};
    // Checked before the conversion, which may allocate a whole second picture.
    if (!Bitmap::checkSize(image.width(), image.height())) return {};
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return {};
    auto bitmap = Bitmap::allocateForOverwrite(rgba.width(), rgba.height());
    if (!bitmap) return {};
    for (int y = 0; y < rgba.height(); ++y) {
        // Copied by row because the QImage's stride may be wider than the bitmap's.
        std::memcpy(bitmap->mutableRow(y), rgba.constScanLine(y), std::size_t(bitmap->bytesPerRow()));
    }
    return std::move(*bitmap);
}

}  // namespace quill
