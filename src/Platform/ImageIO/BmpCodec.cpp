// BMP. Writing: 24-bit BGR rows from the bottom, each padded to four bytes, after
// the 14-byte file header and the 40-byte BITMAPINFOHEADER (no palette, no
// compression, no resolution).
//
// Reading goes through Qt's BMP reader, after the walk here has read the headers as
// it does (the core header of 12 bytes with 16-bit sides, the info headers of 40 to
// 124 bytes with 32-bit ones; a negative height for rows from the top) and judged
// the pixel data:
//   - rows as stored (1, 4, 8, 16, 24 or 32 bits a pixel, bit fields too): each row
//     padded to four bytes, all of them in the file (only the last row's padding may
//     be missing: a file cut short is truncated, not shown half grey);
//   - run-length coded (8 and 4 bits a pixel): the runs up to the end-of-picture
//     code, each costing the pixels it names whether or not they fall inside the
//     picture; what follows is never read.
// The reader is handed the file up to the end of what was judged.
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/QtImageReading.h"

#include <algorithm>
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

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
int le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

ImageIOError damagedBmp(const QString& what) {
    return {ImageIOError::Kind::corrupt, QStringLiteral("The BMP file is damaged: %1").arg(what)};
}
ImageIOError truncatedBmp() {
    return {ImageIOError::Kind::truncated, QStringLiteral("The BMP file ends before its picture does")};
}

struct BmpLayout {
    std::int64_t width = 0, height = 0;
    int bitsPerPixel = 0;
    std::int64_t codedBytes = 0;   // the pixel data judged
    std::int64_t codedPixels = 0;  // the pixels they decode (runs beyond the picture too)
    std::int64_t judgedEnd = 0;    // where the judged data end
};

std::expected<BmpLayout, ImageIOError> walkBmp(QByteArrayView data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::int64_t size = data.size();
    if (size < 26) return std::unexpected(truncatedBmp());
    if (p[0] != 'B' || p[1] != 'M') return std::unexpected(damagedBmp(QStringLiteral("it does not start as a BMP file")));
    const std::int64_t offset = le32(p + 10);
    const std::uint32_t headerSize = le32(p + 14);
    BmpLayout layout;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        layout.width = le16(p + 18);
        layout.height = le16(p + 20);
        layout.bitsPerPixel = le16(p + 24);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
               headerSize == 124) {
        if (size < 14 + 40) return std::unexpected(truncatedBmp());
        layout.width = std::int32_t(le32(p + 18));
        layout.height = std::int32_t(le32(p + 22));
        layout.bitsPerPixel = le16(p + 28);
        compression = le32(p + 30);
    } else {
        return std::unexpected(damagedBmp(QStringLiteral("its header is of no kind BMP files use")));
    }
    const bool fromTop = layout.height < 0;
    layout.height = std::abs(layout.height);
    if (layout.width <= 0 || layout.height == 0) return std::unexpected(damagedBmp(QStringLiteral("its picture has no size")));
    const int bits = layout.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::unexpected(damagedBmp(QStringLiteral("its pixels are of no size BMP files use")));
    const bool runs = compression == 1 || compression == 2;
    if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
        (compression == 3 && bits != 16 && bits != 32) || (runs && fromTop))
        return std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat,
                                            QStringLiteral("The BMP file's pixels are coded in a way not read here")});
    if (offset < 14 + std::int64_t(headerSize)) return std::unexpected(damagedBmp(QStringLiteral("its pixels start inside its header")));
    if (offset >= size) return std::unexpected(truncatedBmp());
    if (!runs) {
        const std::int64_t rowBits = layout.width * bits;
        const std::int64_t stride = (rowBits + 31) / 32 * 4;
        const std::int64_t available = size - offset;
        // Every row but the last whole, and the last one's pixels (its padding may be missing).
        if (layout.height - 1 > available / stride ||
            stride * (layout.height - 1) + (rowBits + 7) / 8 > available)
            return std::unexpected(truncatedBmp());
        layout.codedBytes = std::min(available, stride * layout.height);
        layout.codedPixels = layout.width * layout.height;
        layout.judgedEnd = offset + layout.codedBytes;
        return layout;
    }
    std::int64_t pos = offset;
    while (pos + 2 <= size) {
        const int count = p[pos], code = p[pos + 1];
        pos += 2;
        if (count > 0) {
            layout.codedPixels += count;
        } else if (code == 1) {
            break;  // the end of the picture
        } else if (code == 2) {
            pos = std::min(pos + 2, size);  // a move, over no pixels
        } else if (code > 2) {
            const std::int64_t bytes = compression == 1 ? code : (code + 1) / 2;
            pos = std::min(pos + bytes + (bytes & 1), size);
            layout.codedPixels += code;
        }
    }
    layout.judgedEnd = std::min(pos, size);
    layout.codedBytes = layout.judgedEnd - offset;
    return layout;
}

}  // namespace

std::expected<ImageHeader, ImageIOError> readBmpHeader(QByteArrayView data) {
    auto layout = walkBmp(data);
    if (!layout) return std::unexpected(layout.error());
    ImageHeader header;
    header.width = layout->width;
    header.height = layout->height;
    header.hasAlpha = layout->bitsPerPixel == 32;
    return header;
}

std::expected<DecodeCost, ImageIOError> bmpDecodeCost(QByteArrayView data, const ImageHeader& header) {
    auto layout = walkBmp(data);
    if (!layout) return std::unexpected(layout.error());
    return DecodeCost{.format = ImageFileFormat::bmp,
                      .decodedPixels = std::max(header.width * header.height, layout->codedPixels),
                      .bytesAllocated = qtReaderBytes(header.width, header.height, layout->bitsPerPixel),
                      .codedBytes = layout->codedBytes};
}

std::expected<Bitmap, ImageIOError> decodeBmp(QByteArrayView data, const ImageHeader& header) {
    auto layout = walkBmp(data);
    if (!layout) return std::unexpected(layout.error());
    // The file's own bytes up to the end of what was judged, not a copy.
    return decodeWithQtReader(QByteArray::fromRawData(data.data(), qsizetype(layout->judgedEnd)), "bmp", header.width,
                              header.height);
}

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
