#pragma once
#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/RenderContext.h"

#include <QFileInfo>

#include <array>
#include <cmath>
#include <optional>

namespace quill::test {

// The 8-bit colour of the pixel at (x, y), rendered on its own; {-1, -1, -1} when
// the render fails.
inline std::array<int, 3> renderedPixel(const Image& image, double x, double y) {
    const auto b = RenderContext().renderBitmap(image, {x, y, 1, 1});
    if (!b) return {-1, -1, -1};
    return {b->row(0)[0], b->row(0)[1], b->row(0)[2]};
}

// Straight linear RGBA of pixel (x, y up), rendered as floats.
inline Color straightPixel(const Image& image, double x, double y) {
    auto plane = RenderContext().renderPlane(image, {x, y, 1, 1});
    EXPECT_TRUE(plane.has_value());
    if (!plane) return {};
    const float* p = plane->row(std::int64_t(y));
    const float a = p[3];
    if (a <= 0) return {0, 0, 0, 0};
    return {p[0] / a, p[1] / a, p[2] / a, a};
}

// An opaque linear colour over (0, 0, w, h).
inline Image solidLinear(int w, int h, float r, float g, float b) {
    return Image::constantColor({r, g, b, 1}).cropped({0, 0, double(w), double(h)});
}

inline Image solidGrey(int w, int h, float v) { return solidLinear(w, h, v, v, v); }

// A photo-like test card: a hue sweep across, brightness down, a grey column.
inline Image testCard(int w = 48, int h = 32) {
    return Image::fromBitmap(makeBitmap(w, h, [=](int x, int y) {
        const double hue = 6.2831853 * x / w, light = 40 + 180.0 * (h - 1 - y) / (h - 1);
        const double chroma = x < 4 ? 0 : 60;
        auto channel = [&](double shift) {
            return std::uint8_t(std::clamp(light + chroma * std::cos(hue + shift), 0.0, 255.0));
        };
        return Rgba8{channel(0), channel(-2.0943951), channel(2.0943951), 255};
    }));
}

// One of OpenCV's sample photographs as Debian's opencv-doc installs them, at full
// size ("messi5.jpg": a colour portrait of a footballer against a grey crowd); none
// when the package is absent.
inline std::optional<Image> samplePhotograph(const char* name) {
    const QString path = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + QString::fromLatin1(name);
    if (!QFileInfo::exists(path)) return std::nullopt;
    auto source = ImageSource::open(path);
    if (!source) return std::nullopt;
    auto bitmap = source->decode();
    if (!bitmap) return std::nullopt;
    return Image::fromBitmap(*bitmap);
}

// True when every rendered float of the image's integral extent is finite.
inline bool allPixelsFinite(const Image& image) {
    auto plane = RenderContext().renderPlane(image, image.extent().integral());
    if (!plane) return false;
    for (int r = 0; r < plane->height; ++r)
        for (std::int64_t i = 0; i < plane->floatsPerRow(); ++i)
            if (!std::isfinite(plane->rowFromTop(r)[i])) return false;
    return true;
}

}  // namespace quill::test
