#include "Platform/ImageIO/BitmapTransforms.h"

#include "Platform/ImageIO/ImageCodecs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace quill {
namespace {

cv::Mat wrap(const Bitmap& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits()));
}

cv::Mat wrapMutable(Bitmap& image) { return cv::Mat(image.height(), image.width(), CV_8UC4, image.mutableBits()); }

}  // namespace

Bitmap applyExifOrientation(const Bitmap& image, int orientation) {
    if (image.isNull() || orientation <= 1 || orientation > 8) return image;
    const bool swaps = orientation >= 5;
    auto out = Bitmap::allocate(swaps ? image.height() : image.width(), swaps ? image.width() : image.height());
    if (!out) return image;
    const cv::Mat src = wrap(image);
    cv::Mat dst = wrapMutable(*out);
    switch (orientation) {
    case 2: cv::flip(src, dst, 1); break;                            // mirrored left-right
    case 3: cv::rotate(src, dst, cv::ROTATE_180); break;
    case 4: cv::flip(src, dst, 0); break;                            // mirrored top-bottom
    case 5: cv::transpose(src, dst); break;                          // stored rows are the left columns
    case 6: cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); break;
    case 7: cv::transpose(src, dst), cv::flip(dst, dst, -1); break;  // stored rows are the right columns, bottom up
    case 8: cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    }
    return std::move(*out);
}

Bitmap resizedBitmap(const Bitmap& image, int width, int height) {
    if (image.isNull() || width < 1 || height < 1) return image;
    if (width == image.width() && height == image.height()) return image;
    auto out = Bitmap::allocate(width, height);
    if (!out) return image;
    const int interpolation = (width <= image.width() && height <= image.height()) ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::Mat dst = wrapMutable(*out);
    if (!imageio::hasTransparency(image)) {
        cv::resize(wrap(image), dst, dst.size(), 0, 0, interpolation);
        return std::move(*out);
    }
    // Colour under transparent pixels must not bleed into visible ones.
    cv::Mat premultiplied;
    wrap(image).convertTo(premultiplied, CV_32FC4, 1.0 / 255);
    premultiplied.forEach<cv::Vec4f>([](cv::Vec4f& p, const int*) { p[0] *= p[3], p[1] *= p[3], p[2] *= p[3]; });
    cv::Mat resized;
    cv::resize(premultiplied, resized, dst.size(), 0, 0, interpolation);
    resized.forEach<cv::Vec4f>([](cv::Vec4f& p, const int*) {
        if (p[3] > 1e-6f) p[0] /= p[3], p[1] /= p[3], p[2] /= p[3];
    });
    resized.convertTo(dst, CV_8UC4, 255.0);
    return std::move(*out);
}

Bitmap bitmapFittingLongSide(const Bitmap& image, int maxSide) {
    if (image.isNull() || maxSide < 1) return image;
    const int longSide = std::max(image.width(), image.height());
    if (longSide <= maxSide) return image;
    const double scale = double(maxSide) / double(longSide);
    const int width = std::max(1, int(std::floor(image.width() * scale + 1e-9)));
    const int height = std::max(1, int(std::floor(image.height() * scale + 1e-9)));
    return resizedBitmap(image, width, height);
}

}  // namespace quill
