// WebP through libwebp (still images; animations are not decoded), and lossy
// WebP encoding.
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/WebpLosslessTables.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill::imageio {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

ImageIOError corruptWebp(const QString& what) { return {ImageIOError::Kind::corrupt, what}; }

}  // namespace

std::expected<ImageHeader, ImageIOError> readWebpHeader(QByteArrayView data) {
    WebPBitstreamFeatures features;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    const VP8StatusCode status = WebPGetFeatures(p, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        return std::unexpected(ImageIOError{ImageIOError::Kind::truncated, QStringLiteral("The WebP file is incomplete")});
    if (status != VP8_STATUS_OK) return std::unexpected(corruptWebp(QStringLiteral("The WebP file is damaged")));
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

namespace {

ImageIOError decodeError(VP8StatusCode status) {
    if (status == VP8_STATUS_NOT_ENOUGH_DATA || status == VP8_STATUS_SUSPENDED)
        return {ImageIOError::Kind::truncated, QStringLiteral("The WebP file ends before its image data")};
    return corruptWebp(QStringLiteral("The WebP image data is damaged"));
}

// The bytes of the lossy bitstream ("VP8 " chunk), 0 for lossless or none.
std::int64_t lossyBitstreamBytes(const std::uint8_t* p, std::size_t size) {
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::size_t length = le32(p + pos + 4);
        if (std::memcmp(p + pos, "VP8 ", 4) == 0) return std::int64_t(std::min(length, size - pos - 8));
        if (length > size - pos - 8) break;
        pos += 8 + length + (length & 1);
    }
    return 0;
}

}  // namespace

std::expected<DecodeCost, ImageIOError> webpDecodeCost(QByteArrayView data, const ImageHeader& header) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    // The bitstream chunk (and the alpha plane's) as far as the file holds it.
    std::int64_t coded = 0;
    bool lossless = false;
    QByteArrayView losslessImage, losslessAlpha;  // their bitstreams from the transform bits on
    std::int64_t losslessWidth = 0, losslessHeight = 0;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::size_t length = le32(p + pos + 4);
        const std::size_t held = std::min(length, size - pos - 8);
        const QByteArrayView body = data.sliced(qsizetype(pos + 8), qsizetype(held));
        if (std::memcmp(p + pos, "VP8 ", 4) == 0 || std::memcmp(p + pos, "VP8L", 4) == 0 || std::memcmp(p + pos, "ALPH", 4) == 0)
            coded += std::int64_t(held);
        if (std::memcmp(p + pos, "VP8L", 4) == 0 && held >= 5) {
            lossless = true;
            const std::uint32_t sizes = le32(p + pos + 9);
            losslessWidth = std::int64_t(sizes & 0x3fff) + 1;
            losslessHeight = std::int64_t((sizes >> 14) & 0x3fff) + 1;
            losslessImage = body.sliced(5);
        }
        if (std::memcmp(p + pos, "ALPH", 4) == 0 && held >= 1 && (body[0] & 3) == 1) losslessAlpha = body.sliced(1);
        if (length > size - pos - 8) break;
        pos += 8 + length + (length & 1);
    }
    const std::int64_t pixels = header.width * header.height;
    // A lossless bitstream decodes into a picture of its own (its back references
    // reach anywhere above) before the result; a lossy one keeps a few macroblock rows.
    const std::int64_t working = lossless ? pixels * 4 : header.width * 16 * 8;
    DecodeCost cost{.format = ImageFileFormat::webp,
                    .decodedPixels = pixels,
                    .bytesAllocated = pixels * 4 + working,
                    .codedBytes = coded};
    // Lossless bitstreams (the picture's or its alpha plane's) also cost the tables of
    // their prefix codes, read only when the rest is paid for: reading them costs
    // their sub-images' decoding.
    if ((!losslessImage.isEmpty() || !losslessAlpha.isEmpty()) && admitDecode(cost)) {
        if (!losslessImage.isEmpty()) {
            auto tables = webpLosslessTableBytes(losslessImage, losslessWidth, losslessHeight);
            if (!tables) return std::unexpected(tables.error());
            cost.bytesAllocated += *tables;
        }
        if (!losslessAlpha.isEmpty()) {
            auto tables = webpLosslessTableBytes(losslessAlpha, header.width, header.height);
            if (!tables) return std::unexpected(tables.error());
            cost.bytesAllocated += *tables;
        }
    }
    return cost;
}

std::expected<Bitmap, ImageIOError> decodeWebp(QByteArrayView data, const ImageHeader& header, int minLongSide) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    // Key frames code every 16×16 macroblock's prediction mode with fixed
    // probabilities, at least 0.8 bit each: the lossy bitstream bounds the size.
    // (Lossless bitstreams can code a plain image in almost no bits.)
    const std::int64_t macroblocks = ((header.width + 15) / 16) * ((header.height + 15) / 16);
    if (const std::int64_t lossy = lossyBitstreamBytes(p, size); lossy > 0 && lossy * 10 < macroblocks)
        return std::unexpected(ImageIOError{ImageIOError::Kind::truncated,
                                            QStringLiteral("The WebP file holds too little data for %1×%2 pixels")
                                                .arg(header.width)
                                                .arg(header.height)});
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(corruptWebp(QStringLiteral("libwebp failed")));
    int width = int(header.width), height = int(header.height);
    const std::int64_t longSide = std::max(header.width, header.height);
    if (minLongSide > 0 && longSide > minLongSide) {
        // The library's rescaler averages while it decodes: no full-size output.
        const double scale = double(minLongSide) / double(longSide);
        width = header.width >= header.height ? minLongSide : std::max(1, int(std::floor(header.width * scale + 1e-9)));
        height = header.height >= header.width ? minLongSide : std::max(1, int(std::floor(header.height * scale + 1e-9)));
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    // First let the library read and check the bitstream headers: it refuses the
    // one-pixel buffer only once they are sound.
    if (width > 1 || height > 1) {
        std::uint8_t probe[4];
        config.output.u.RGBA = {probe, 4, sizeof probe};
        const VP8StatusCode status = WebPDecode(p, size, &config);
        if (status != VP8_STATUS_INVALID_PARAM) return std::unexpected(decodeError(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status));
    }
    auto bitmap = Bitmap::allocateForOverwrite(width, height);
    if (!bitmap) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
    config.output.u.RGBA = {bitmap->mutableBits(), int(bitmap->bytesPerRow()), std::size_t(bitmap->byteCount())};
    if (const VP8StatusCode status = WebPDecode(p, size, &config); status != VP8_STATUS_OK)
        return std::unexpected(decodeError(status));
    return std::move(*bitmap);
}

std::expected<QByteArray, ImageIOError> encodeWebpBytes(const Bitmap& image, int quality) {
    const auto failed = [](const QString& why) {
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("Encoding WebP failed: %1").arg(why)});
    };
    if (image.isNull()) return failed(QStringLiteral("no image"));
    if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION)
        return failed(QStringLiteral("the image is too large for a WebP file"));
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGBA(image.bits(), image.width(), image.height(), int(image.bytesPerRow()),
                                            float(std::clamp(quality, 1, 100)), &out);
    QByteArray bytes;
    if (size > 0 && out) bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    WebPFree(out);
    if (bytes.isEmpty()) return failed(QStringLiteral("the encoder gave no data"));
    return bytes;
}

}  // namespace quill::imageio
