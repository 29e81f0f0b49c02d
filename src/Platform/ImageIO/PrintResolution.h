#pragma once
#include "Platform/ImageIO/ImageProperties.h"

#include <optional>

// The print resolution an image is written with, from the top-level DPIWidth and
// DPIHeight of its properties. Every writer puts it into each field its format has
// for it (Exif XResolution/YResolution, JFIF density, PNG pHYs, TIFF tags), as far
// as that field can hold the value; a field that cannot is left out rather than
// written wrong.
namespace quill::imageio {

struct PrintResolution {
    double dpiWidth = 0;   // dots per inch, finite and > 0
    double dpiHeight = 0;
};

// The largest resolution any of the fields holds (an Exif RATIONAL's numerator).
inline constexpr double kMaxPrintResolution = 4294967295.0;

// Both DPI values when each is a finite number in (0, kMaxPrintResolution]; none
// otherwise (one of them alone says nothing about the other axis).
std::optional<PrintResolution> printResolution(const ImageProperties& properties);

}  // namespace quill::imageio
