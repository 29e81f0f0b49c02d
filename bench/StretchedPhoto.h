#pragma once
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/ImageHelpers.h"

#include <QString>

#include <cstdlib>
#include <optional>

// The photo at PATH decoded and stretched to WIDTH × HEIGHT (the command-line words of the
// model processes), with the installed models as the program's resources; none when the
// photo cannot be read or the size is under 2 pixels.
inline std::optional<quill::Image> stretchedPhotoFromArguments(const char* path, const char* width, const char* height) {
    using namespace quill;
    const int w = std::atoi(width), h = std::atoi(height);
    auto source = ImageSource::open(QString::fromLocal8Bit(path));
    if (!source) return std::nullopt;
    auto bitmap = source->decode();
    if (!bitmap || w < 2 || h < 2) return std::nullopt;
    return resizeImageToPixelSize(Image::fromBitmap(*bitmap), w, h);
}
