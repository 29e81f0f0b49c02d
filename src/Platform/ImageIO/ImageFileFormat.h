#pragma once
#include "Platform/RawImageExtensions.h"
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// The image file formats the ImageIO layer reads or the encoders write, and how
// a file's format is told. GIF and camera RAW files (the sensor data of a digital
// camera, read through LibRaw) are read only.
namespace quill {

enum class ImageFileFormat { jpeg, png, tiff, webp, heic, bmp, gif, cameraRaw };

constexpr auto rawValueTable(ImageFileFormat) {
    return std::array{std::pair{ImageFileFormat::jpeg, "jpeg"}, std::pair{ImageFileFormat::png, "png"},
                      std::pair{ImageFileFormat::tiff, "tiff"}, std::pair{ImageFileFormat::webp, "webp"},
                      std::pair{ImageFileFormat::heic, "heic"}, std::pair{ImageFileFormat::bmp, "bmp"},
                      std::pair{ImageFileFormat::gif, "gif"}, std::pair{ImageFileFormat::cameraRaw, "cameraRaw"}};
}

// The format of a file from its first bytes (never from its name: a renamed file
// still opens with the right decoder). None when no decoder here knows the bytes.
// Camera RAW files have no signature of their own (most are TIFF-structured):
// ImageSource asks LibRaw about TIFF files and files of no format here.
std::optional<ImageFileFormat> detectImageFileFormat(QByteArrayView leadingBytes);

}  // namespace quill
