#include "Platform/ImageIO/QtImageReading.h"

#include "Platform/ImageIO/DecodeAdmission.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <memory>
#include <mutex>

namespace quill::imageio {

std::int64_t qtReaderBytes(std::int64_t width, std::int64_t height, int bitsPerPixel) {
    const std::int64_t pixels = width * height;
    return pixels * 4 + (bitsPerPixel <= 8 ? pixels : 0);
}

std::expected<Bitmap, ImageIOError> decodeWithQtReader(const QByteArray& data, const char* format, std::int64_t width,
                                                       std::int64_t height) {
    static std::once_flag once;
    // Qt's own limit (256 MiB) would refuse pictures the admission rule lets through;
    // the rule has judged this one already.
    std::call_once(once, [] { QImageReader::setAllocationLimit(int(kDecodeMemoryBudget >> 20)); });
    QImage image;
    {
        QByteArray bytes = data;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(false);
        reader.setAutoTransform(false);
        image = reader.read();
        if (image.isNull())
            return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                                QStringLiteral("The image could not be read: %1").arg(reader.errorString())});
        // The reader goes first: Qt's GIF reader keeps the picture (shared) for a next
        // frame, and the conversion below would copy it rather than work in place.
    }
    if (image.width() != width || image.height() != height)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                            QStringLiteral("The image decodes to %1×%2 pixels, not the stated %3×%4")
                                                .arg(image.width())
                                                .arg(image.height())
                                                .arg(width)
                                                .arg(height)});
    // In place from the readers' 32-bit pictures; from 8 bits and fewer into new rows.
    image.convertTo(QImage::Format_RGBA8888);
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, QStringLiteral("Out of memory")});
    // The result is the reader's picture itself, not a copy.
    auto held = std::make_shared<QImage>(std::move(image));
    std::uint8_t* pixels = held->bits();
    return Bitmap::adopting(int(width), int(height), std::shared_ptr<std::uint8_t[]>(pixels, [held](std::uint8_t*) mutable { held.reset(); }));
}

}  // namespace quill::imageio
