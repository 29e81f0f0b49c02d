// BMP writing: 24-bit BGR rows from the bottom, each padded to four bytes, after
// the 14-byte file header and the 40-byte BITMAPINFOHEADER (no palette, no
// compression, no resolution). Reading BMP goes through Qt's readers.
#include "Platform/ImageIO/ImageCodecs.h"

#include <cstring>
#include <limits>

namespace quill::imageio {
namespace {

void put16(std::uint8_t*& p, std::uint32_t v) {
    p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
    p += 2;
}
void put32(std::uint8_t*& p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}

}  // namespace

std::expected<QByteArray, ImageIOError> encodeBmpBytes(const Bitmap& image) {
    if (image.isNull())
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("No image to encode")});
    constexpr std::int64_t kHeaderBytes = 14 + 40;
    const std::int64_t fileStep = (std::int64_t(image.width()) * 3 + 3) & ~std::int64_t(3);
    const std::int64_t fileSize = fileStep * image.height() + kHeaderBytes;
    if (fileSize > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(
            ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("The image is too large for a BMP file")});
    QByteArray bytes(qsizetype(fileSize), Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    *p++ = 'B', *p++ = 'M';
    put32(p, std::uint32_t(fileSize));
    put32(p, 0);
    put32(p, kHeaderBytes);
    put32(p, 40);
    put32(p, std::uint32_t(image.width()));
    put32(p, std::uint32_t(image.height()));
    put16(p, 1);   // planes
    put16(p, 24);  // bits per pixel
    for (int i = 0; i < 6; ++i) put32(p, 0);  // compression, image size, resolution, colours
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::uint8_t* s = image.row(y);
        std::uint8_t* d = p;
        for (int x = 0; x < image.width(); ++x, s += 4, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        std::memset(d, 0, std::size_t(p + fileStep - d));
        p += fileStep;
    }
    return bytes;
}

}  // namespace quill::imageio
