/*
 * Turns bitmaps, or an image rendered on the fly, into the bytes of an image file, and reports
 * failure as a value in std::expected. encodeImage maps the file extension to a format, picks the
 * quality and hands over to the encoder for that format. HEIC and TIFF fall back to JPEG when
 * their writer fails, so EncodedImage carries the format actually written next to the bytes. The
 * JPEG, PNG, TIFF and HEIC paths pass their properties through cleanExportMetadata first; WebP and
 * BMP take none. Nothing is shared between calls.
 */
#include "Render/ImageEncoding.h"

#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Platform/Log.h"
#include "Render/ExportMetadata.h"


#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace quill {
namespace {

// Every codec error becomes encodingFailed; only its message survives, so callers cannot tell
// codec failures apart by kind.
ImageEncodeError failed(const ImageIOError& error) {
    return {ImageEncodeError::Kind::encodingFailed, error.message};
}

ImageEncodeError noImage() { return {ImageEncodeError::Kind::encodingFailed, QStringLiteral("There is no image to encode")}; }

// The size given to the metadata is that of the bitmap being written, not one taken from the
// properties.
ImageProperties metadataFor(const Bitmap& image, const std::optional<ImageProperties>& properties) {
    return cleanExportMetadata(properties, image.width(), image.height());
}

}  // namespace

// Matching ignores case and expects the extension without its dot: "JPG" gives jpeg.
std::expected<ImageFileFormat, ImageEncodeError> encoderFormatForExtension(const QString& fileExtension) {
    const QString ext = fileExtension.toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return ImageFileFormat::jpeg;
    if (ext == QLatin1String("png")) return ImageFileFormat::png;
    if (ext == QLatin1String("heic") || ext == QLatin1String("heif")) return ImageFileFormat::heic;
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return ImageFileFormat::tiff;
    if (ext == QLatin1String("webp")) return ImageFileFormat::webp;
    if (ext == QLatin1String("bmp")) return ImageFileFormat::bmp;
    // Tested after the writable formats, so an extension listed above wins even if it is also a
    // RAW one. RAW gets its own error kind, noEncoder, to set a known but read-only format apart
    // from an unknown extension.
    if (rawImageExtensions().contains(ext))
        return std::unexpected(ImageEncodeError{ImageEncodeError::Kind::noEncoder,
                                                QStringLiteral("Camera RAW files (.%1) cannot be written").arg(ext)});
    return std::unexpected(ImageEncodeError{ImageEncodeError::Kind::unsupportedExtension,
                                            QStringLiteral("Images cannot be saved as .%1 files").arg(fileExtension)});
}

std::expected<QByteArray, ImageEncodeError> encodeJPEG(const Bitmap& image,
                                                       const std::optional<ImageProperties>& properties, double quality) {
    if (image.isNull()) return std::unexpected(noImage());
    auto bytes = writeJpeg(image, quality, metadataFor(image, properties));
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

// Encodes while rendering: renderRows delivers batches of rows that go straight into the stream
// writer, so no Bitmap of the whole picture is built here.
std::expected<QByteArray, ImageEncodeError> encodeRenderedJPEG(const RenderContext& context, const Image& image,
                                                               const Rect& rect,
                                                               const std::optional<ImageProperties>& properties,
                                                               double quality, const RenderContext::KeepGoing& keepGoing) {
    constexpr double kIntMax = std::numeric_limits<int>::max();
    const Rect pixels = rect.integral();
    // Written as a negated conjunction so that a NaN size fails too. The upper bounds keep the
    // casts to int below defined, and reject an infinite rectangle.
    if (!(pixels.width >= 1 && pixels.height >= 1 && pixels.width <= kIntMax && pixels.height <= kIntMax))
        return std::unexpected(noImage());
    const int width = int(pixels.width), height = int(pixels.height);
    const auto encoder = jpegStreamWriter(width, height, quality, cleanExportMetadata(properties, width, height));
    // Holds the encoder's own error, since the row callback can only hand a bool back to
    // renderRows.
    std::optional<ImageIOError> encodeError;
    const auto rendered = context.renderRows(
        image, rect,
        [&](const std::uint8_t* rows, std::int64_t bytesPerRow, int count) {
            auto ok = encoder->addRows(rows, bytesPerRow, count);
            if (!ok) encodeError = ok.error();
            return bool(ok);
        },
        keepGoing);
    // Checked before the render result, so a failed addRows is reported with the encoder's message
    // whatever renderRows returned.
    if (encodeError) return std::unexpected(failed(*encodeError));
    if (!rendered) return std::unexpected(ImageEncodeError{ImageEncodeError::Kind::encodingFailed, rendered.error().message});
    // Reached only when rendering succeeded and every batch was accepted; a partly fed encoder is
    // never finished.
    auto bytes = encoder->finish();
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

std::expected<QByteArray, ImageEncodeError> encodePNG(const Bitmap& image, const std::optional<ImageProperties>& properties) {
    if (image.isNull()) return std::unexpected(noImage());
    auto bytes = writePng(image, metadataFor(image, properties));
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

std::expected<QByteArray, ImageEncodeError> encodeTIFF(const Bitmap& image, const std::optional<ImageProperties>& properties) {
    if (image.isNull()) return std::unexpected(noImage());
    auto bytes = writeTiff(image, metadataFor(image, properties));
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

std::expected<QByteArray, ImageEncodeError> encodeWebP(const Bitmap& image, double quality) {
    // NaN is replaced first because std::clamp would let it through, and lround of NaN has no
    // defined result.
    const double q = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    // Maps 0…1 to whole steps of 1…100: 0.826 gives 83, while 0.004 rounds to 0 and is raised to
    // 1.
    const int webpQuality = std::clamp(int(std::lround(q * 100)), 1, 100);
    if (image.isNull()) return std::unexpected(noImage());
    auto bytes = imageio::encodeWebpBytes(image, webpQuality);
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

std::expected<QByteArray, ImageEncodeError> encodeBMP(const Bitmap& image) {
    if (image.isNull()) return std::unexpected(noImage());
    auto bytes = imageio::encodeBmpBytes(image);
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

// A null image is an error at once; only a failure of the HEIC writer leads to the JPEG fallback.
// Callers must read the returned format before naming the file.
std::expected<EncodedImage, ImageEncodeError> encodeHEIC(const Bitmap& image,
                                                         const std::optional<ImageProperties>& properties, double quality) {
    if (image.isNull()) return std::unexpected(noImage());
    auto bytes = writeHeic(image, quality, metadataFor(image, properties));
    if (bytes) return EncodedImage{std::move(*bytes), ImageFileFormat::heic};
    qCWarning(logCategory("ImageIO")) << "HEIC encoding failed, writing JPEG instead:" << bytes.error().message;
    // The quality meant for HEIC is reused here, so a fallback under default quality uses
    // kDefaultHEICQuality, not kDefaultJPEGQuality.
    auto jpeg = encodeJPEG(image, properties, quality);
    if (!jpeg) return std::unexpected(jpeg.error());
    return EncodedImage{std::move(*jpeg), ImageFileFormat::jpeg};
}

std::expected<EncodedImage, ImageEncodeError> encodeImage(const Bitmap& image, const QString& fileExtension,
                                                          const std::optional<ImageProperties>& properties,
                                                          double quality, bool useDefaultQuality) {
    auto format = encoderFormatForExtension(fileExtension);
    if (!format) return std::unexpected(format.error());
    // Also the quality for WebP and for the JPEG that replaces a failed TIFF. When
    // useDefaultQuality is set, the quality argument is ignored.
    const double jpegQuality = useDefaultQuality ? kDefaultJPEGQuality : quality;
    // Shared by the jpeg case and the TIFF fallback, so both label their result as jpeg.
    const auto asJpeg = [&]() -> std::expected<EncodedImage, ImageEncodeError> {
        auto bytes = encodeJPEG(image, properties, jpegQuality);
        if (!bytes) return std::unexpected(bytes.error());
        return EncodedImage{std::move(*bytes), ImageFileFormat::jpeg};
    };
    switch (*format) {
    case ImageFileFormat::jpeg: return asJpeg();
    case ImageFileFormat::png: {
        auto bytes = encodePNG(image, properties);
        if (!bytes) return std::unexpected(bytes.error());
        return EncodedImage{std::move(*bytes), ImageFileFormat::png};
    }
    case ImageFileFormat::heic: return encodeHEIC(image, properties, useDefaultQuality ? kDefaultHEICQuality : quality);
    case ImageFileFormat::tiff: {
        auto bytes = encodeTIFF(image, properties);
        if (bytes) return EncodedImage{std::move(*bytes), ImageFileFormat::tiff};
        // A null image also passes through here: encodeTIFF refuses it, the warning is logged, and
        // the JPEG attempt then returns the same "no image" error.
        qCWarning(logCategory("ImageIO")) << "TIFF encoding failed, writing JPEG instead:" << bytes.error().message;
        return asJpeg();
    }
    case ImageFileFormat::webp: {
        auto bytes = encodeWebP(image, jpegQuality);
        if (!bytes) return std::unexpected(bytes.error());
        return EncodedImage{std::move(*bytes), ImageFileFormat::webp};
    }
    case ImageFileFormat::bmp: {
        auto bytes = encodeBMP(image);
        if (!bytes) return std::unexpected(bytes.error());
        return EncodedImage{std::move(*bytes), ImageFileFormat::bmp};
    }
    // encoderFormatForExtension returns neither of these two; they are listed to cover the enum
    // and would end in the error below.
    case ImageFileFormat::gif:  // no encoder: GIF is read only
    case ImageFileFormat::cameraRaw: break;  // no encoder: refused above by its extension
    }
    return std::unexpected(ImageEncodeError{ImageEncodeError::Kind::unsupportedExtension,
                                            QStringLiteral("Images cannot be saved as .%1 files").arg(fileExtension)});
}

}  // namespace quill
