#pragma once
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/RenderContext.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// Encoding images for every file the application writes, with the source's
// metadata cleaned by cleanExportMetadata. Callers write the bytes themselves,
// under an extension that matches EncodedImage::format: when a HEIC encode falls
// back to JPEG, the result says so and the file must be named ".jpg".
namespace quill {

struct EncodedImage {
    QByteArray bytes;
    ImageFileFormat format;
};

struct ImageEncodeError {
    enum class Kind {
        noEncoder,             // a camera RAW extension: RAW files are never written
        unsupportedExtension,  // no encoder writes this extension's own format
        encodingFailed,        // the encoder (and any fallback) refused the image
    };
    Kind kind;
    QString message;
};

// The format written for a file extension (any case): JPEG for jpg/jpeg, PNG for
// png, HEIC for heic/heif, TIFF for tif/tiff, WebP for webp, BMP for bmp; RAW and
// other extensions (gif, …) fail.
std::expected<ImageFileFormat, ImageEncodeError> encoderFormatForExtension(const QString& fileExtension);

// Encodes in the extension's format. With `useDefaultQuality` JPEG and WebP use
// 0.92 and HEIC 0.9, else `quality` (0…1); PNG, TIFF and BMP are lossless. A
// failed HEIC or TIFF encode falls back to JPEG, reported in the result's format;
// a failed WebP or BMP encode is an error.
std::expected<EncodedImage, ImageEncodeError> encodeImage(const Bitmap& image, const QString& fileExtension,
                                                          const std::optional<ImageProperties>& properties,
                                                          double quality, bool useDefaultQuality);

std::expected<QByteArray, ImageEncodeError> encodeJPEG(const Bitmap& image,
                                                       const std::optional<ImageProperties>& properties, double quality);
// The JPEG encodeJPEG writes for context.renderBitmap(image, rect), encoded strip by
// strip as the render finishes them, so that the whole image never exists as 8-bit
// pixels (a few megabytes of rows instead). A failed or cancelled render fails the
// encode (encodingFailed, with the render's message).
std::expected<QByteArray, ImageEncodeError> encodeRenderedJPEG(const RenderContext& context, const Image& image,
                                                               const Rect& rect,
                                                               const std::optional<ImageProperties>& properties,
                                                               double quality,
                                                               const RenderContext::KeepGoing& keepGoing = {});
std::expected<QByteArray, ImageEncodeError> encodePNG(const Bitmap& image, const std::optional<ImageProperties>& properties);
std::expected<QByteArray, ImageEncodeError> encodeTIFF(const Bitmap& image, const std::optional<ImageProperties>& properties);
// WebP (libwebp) and BMP carry no metadata and no colour
// profile (readers take them as sRGB). WebP keeps the alpha and is lossy at
// quality q: libwebp quality round(100·q) clamped to 1…100 (NaN counts as 0).
// BMP is 24-bit: the alpha is dropped, as in JPEG.
std::expected<QByteArray, ImageEncodeError> encodeWebP(const Bitmap& image, double quality);
std::expected<QByteArray, ImageEncodeError> encodeBMP(const Bitmap& image);
// HEIC, else JPEG at the same quality (the result's format tells which).
std::expected<EncodedImage, ImageEncodeError> encodeHEIC(const Bitmap& image,
                                                         const std::optional<ImageProperties>& properties, double quality);

}  // namespace quill
