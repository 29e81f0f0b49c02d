// WebP through libwebp (still images; animations are not decoded).
#include "Platform/ImageIO/ImageCodecs.h"

#include <webp/decode.h>

#include <cstring>

namespace quill::imageio {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

ImageIOError corrupt(const QString& what) { return {ImageIOError::Kind::corrupt, what}; }

}  // namespace

std::expected<ImageHeader, ImageIOError> readWebpHeader(QByteArrayView data) {
    WebPBitstreamFeatures features;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    const VP8StatusCode status = WebPGetFeatures(p, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        return std::unexpected(ImageIOError{ImageIOError::Kind::truncated, QStringLiteral("The WebP file is incomplete")});
    if (status != VP8_STATUS_OK) return std::unexpected(corrupt(QStringLiteral("The WebP file is damaged")));
    if (features.has_animation)
        return std::unexpected(
            ImageIOError{ImageIOError::Kind::unsupportedFormat, QStringLiteral("Animated WebP files are not supported")});
    ImageHeader header;
    header.width = features.width;
    header.height = features.height;
    header.hasAlpha = features.has_alpha != 0;
    // Metadata chunks of the extended format.
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::size_t length = le32(p + pos + 4);
        if (length > size - pos - 8) break;
        const std::uint8_t* body = p + pos + 8;
        if (std::memcmp(p + pos, "ICCP", 4) == 0) {
            header.iccProfile = QByteArray(reinterpret_cast<const char*>(body), qsizetype(length));
        } else if (std::memcmp(p + pos, "EXIF", 4) == 0) {
            std::size_t skip = (length > 6 && std::memcmp(body, "Exif\0\0", 6) == 0) ? 6 : 0;
            header.exif = QByteArray(reinterpret_cast<const char*>(body + skip), qsizetype(length - skip));
        }
        pos += 8 + length + (length & 1);
    }
    return header;
}

std::expected<Bitmap, ImageIOError> decodeWebp(QByteArrayView data, const ImageHeader& header) {
    if (auto ok = Bitmap::checkSize(header.width, header.height); !ok)
        return std::unexpected(sizeError(header.width, header.height, Bitmap::kDefaultPixelBudget));
    auto bitmap = Bitmap::allocate(int(header.width), int(header.height));
    if (!bitmap) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
    const auto* out = WebPDecodeRGBAInto(reinterpret_cast<const std::uint8_t*>(data.data()), std::size_t(data.size()),
                                         bitmap->mutableBits(), std::size_t(bitmap->byteCount()), int(bitmap->bytesPerRow()));
    if (!out) return std::unexpected(corrupt(QStringLiteral("The WebP image data is damaged")));
    return std::move(*bitmap);
}

}  // namespace quill::imageio
