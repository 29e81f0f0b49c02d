#pragma once
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>

#include <expected>
#include <memory>

// Encoding sRGB RGBA8 images into file bytes, with metadata.
//
// The Exif written is made from the property sections that have Exif tags
// ({TIFF}, {Exif}, {GPS}) and the top-level orientation and resolution; nothing
// else of the source file travels along (no embedded thumbnail, no maker notes,
// no XMP). The top-level DPIWidth/DPIHeight also go into the format's own
// resolution field: JFIF density, PNG pHYs, TIFF XResolution/YResolution/
// ResolutionUnit (HEIC has only the Exif). Every file carries an sRGB colour
// profile. Quality is 0…1.
namespace quill {

namespace imageio {
class JpegStreamEncoder;
}

std::expected<QByteArray, ImageIOError> writeJpeg(const Bitmap& image, double quality, const ImageProperties& metadata);
// The encoder writeJpeg uses, for an image of width × height whose rows are handed
// over in pieces (ImageCodecs.h: JpegStreamEncoder); the bytes are writeJpeg's.
std::unique_ptr<imageio::JpegStreamEncoder> jpegStreamWriter(int width, int height, double quality,
                                                             const ImageProperties& metadata);
// A JPEG with no metadata and no colour profile (readers take it as sRGB), for
// the program's own caches; alpha is dropped.
std::expected<QByteArray, ImageIOError> writeJpegWithoutMetadata(const Bitmap& image, double quality);
std::expected<QByteArray, ImageIOError> writePng(const Bitmap& image, const ImageProperties& metadata);
std::expected<QByteArray, ImageIOError> writeTiff(const Bitmap& image, const ImageProperties& metadata);
std::expected<QByteArray, ImageIOError> writeHeic(const Bitmap& image, double quality, const ImageProperties& metadata);

}  // namespace quill
