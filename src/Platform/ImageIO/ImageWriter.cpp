/*
 * Turns a bitmap and its properties into the bytes of a JPEG, PNG, TIFF or HEIC file. Except for
 * the metadata-free JPEG, each writer derives an Exif block from the properties and hands it on
 * with the sRGB profile. No state is kept between calls.
 */
#include "Platform/ImageIO/ImageWriter.h"

#include "Platform/ImageIO/ColorProfiles.h"
#include "Platform/ImageIO/ExifMetadata.h"
#include "Platform/ImageIO/ImageCodecs.h"

#include <cmath>

namespace quill {
namespace {

int percent(double quality) {
    // The clamp lets NaN through, and lround has no defined result for it. Negative infinity also
    // becomes 100 here, not 0.
    if (!std::isfinite(quality)) quality = 1;
    return int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
}

}  // namespace

std::expected<QByteArray, ImageIOError> writeJpeg(const Bitmap& image, double quality, const ImageProperties& metadata) {
    // Exif too long for one JPEG segment is left out and the write still succeeds.
    return imageio::encodeJpegBytes(image, std::max(1, percent(quality)), imageio::exifBlockFromProperties(metadata),
                                    imageio::sRGBProfileBytes(), imageio::printResolution(metadata));
}

std::unique_ptr<imageio::JpegStreamEncoder> jpegStreamWriter(int width, int height, double quality,
                                                             const ImageProperties& metadata) {
    // An impossible size is not reported here: the constructor stores the error, and addRows and
    // finish return it.
    return std::make_unique<imageio::JpegStreamEncoder>(width, height, std::max(1, percent(quality)),
                                                        imageio::exifBlockFromProperties(metadata),
                                                        imageio::sRGBProfileBytes(), imageio::printResolution(metadata));
}

std::expected<QByteArray, ImageIOError> writeJpegWithoutMetadata(const Bitmap& image, double quality) {
    return imageio::encodeJpegBytes(image, std::max(1, percent(quality)), {}, {});
}

std::expected<QByteArray, ImageIOError> writePng(const Bitmap& image, const ImageProperties& metadata) {
    return imageio::encodePngBytes(image, imageio::exifBlockFromProperties(metadata), imageio::sRGBProfileBytes(),
                                   imageio::printResolution(metadata));
}

std::expected<QByteArray, ImageIOError> writeTiff(const Bitmap& image, const ImageProperties& metadata) {
    auto bytes = imageio::encodeTiffBytes(image, imageio::sRGBProfileBytes(), imageio::printResolution(metadata));
    // The Exif is added in a second pass over the finished bytes, which a failed encode does not
    // have.
    if (!bytes) return bytes;
    return imageio::tiffWithExif(*bytes, imageio::exifBlockFromProperties(metadata));
}

std::expected<QByteArray, ImageIOError> writeHeic(const Bitmap& image, double quality, const ImageProperties& metadata) {
    // Quality 0 stays 0 here, while the JPEG writers raise it to 1.
    return imageio::encodeHeifBytes(image, percent(quality), imageio::exifBlockFromProperties(metadata),
                                    imageio::sRGBProfileBytes());
}

}  // namespace quill
