#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/PixelMemory.h"
#include "Render/PhotoFilters.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quill::filters {

namespace {

struct ToneShift {
    float highlight;  // (1 − highlightAmount), 0…1
    float shadow;     // shadowAmount, −1…1

    // Gain for a pixel of straight linear luminance y in surroundings of perceptual
    // brightness m (0…1).
    float gain(float y, float m) const {
        if (!(y > 1e-12f) || !std::isfinite(y)) return 1;
        const float p = std::sqrt(y);
        float q = p;
        if (p < 1) {
            const float a = shadow * (1 - m) * (1 - m);
            q += a * p * (1 - p) * (1 - p);
        }
        const float d = highlight * m * m;
        if (d != 0) q = q <= 1 ? q - 0.35f * d * q * q : (1 - 0.35f * d) + (1 - 0.7f * d) * (q - 1);
        return q > 0 ? (q * q) / y : 0;
    }
};

inline float luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// A float matrix over a block of the process's plane recycler (PixelMemory.h), so
// that every render does not fault in and zero two fresh full-size matrices; the
// block stays with `keep`. An ordinary matrix when the recycler has no memory.
cv::Mat recycledMat(int rows, int cols, std::shared_ptr<float[]>& keep) {
    keep = imaging::PlaneRecycler::shared()->take(std::size_t(rows) * std::size_t(cols));
    return keep ? cv::Mat(rows, cols, CV_32F, keep.get()) : cv::Mat(rows, cols, CV_32F);
}

struct Surroundings {
    cv::Mat brightness;
    std::shared_ptr<float[]> lumaBlock, fullBlock;
};

// The neighbourhood brightness of an input plane, perceptual 0…1, blurred on a
// reduced grid (a wide Gaussian needs no full-resolution samples) and brought back
// to the plane's size. Rows from the top, like the plane.
Surroundings surroundings(const FloatPlane& in, double radius) {
    Surroundings out;
    cv::Mat luma = recycledMat(in.height, in.width, out.lumaBlock);
    imaging::parallelFor(in.height, 16, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1; ++r) {
            const float* p = in.rowFromTop(int(r));
            float* row = luma.ptr<float>(int(r));
            for (int x = 0; x < in.width; ++x, p += 4) {
                const float a = p[3];
                row[x] = a > 0 ? std::clamp(luminance(p) / a, 0.f, 1.f) : 0.f;
            }
        }
    });
    const int factor = std::max(1, int(radius / 4));
    cv::Mat small;
    if (factor > 1)
        cv::resize(luma, small, cv::Size(std::max(1, in.width / factor), std::max(1, in.height / factor)), 0, 0,
                   cv::INTER_AREA);
    else
        small = luma;
    cv::sqrt(small, small);
    const double sigma = radius * small.cols / double(in.width);
    cv::GaussianBlur(small, small, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    if (small.size() == luma.size()) {
        out.brightness = small;
        return out;
    }
    out.brightness = recycledMat(in.height, in.width, out.fullBlock);
    cv::resize(small, out.brightness, luma.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

}  // namespace

Image highlightShadowAdjust(const Image& image, double highlightAmount, double shadowAmount, double radius) {
    if (image.isEmpty() || !std::isfinite(highlightAmount) || !std::isfinite(shadowAmount) || !std::isfinite(radius))
        return image;
    const ToneShift shift{float(1 - std::clamp(highlightAmount, 0.0, 1.0)), float(std::clamp(shadowAmount, -1.0, 1.0))};
    if (shift.highlight == 0 && shift.shadow == 0) return image;
    FilterTrace::record("highlightShadowAdjust", {{"highlightAmount", {highlightAmount}},
                                                  {"shadowAmount", {shadowAmount}},
                                                  {"radius", {radius}}});
    if (!(radius > 0.5) || image.extent().isInfinite()) {
        return applyColorFunction(image, [shift](float* p, int n, std::int64_t, std::int64_t) {
            for (int i = 0; i < n; ++i, p += 4) {
                const float y = luminance(p);
                const float g = shift.gain(y, std::clamp(std::sqrt(std::max(y, 0.f)), 0.f, 1.f));
                p[0] *= g, p[1] *= g, p[2] *= g;
            }
        });
    }
    const double r = std::min(radius, 1000.0);
    const double halo = std::ceil(3 * r);
    AreaKernel kernel;
    kernel.regionOfInterest = [halo](int, const Rect& output) { return output.insetBy(-halo, -halo); };
    kernel.compute = [shift, r](std::span<const FloatPlane> inputs, const FloatPlane& out) {
        const FloatPlane& in = inputs[0];
        const Surroundings kept = surroundings(in, r);
        const cv::Mat& around = kept.brightness;
        imaging::parallelFor(out.height, 16, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t row = r0; row < r1; ++row) {
                const std::int64_t y = out.y + out.height - 1 - row;
                const int inRow = int(in.y + in.height - 1 - y);
                const int dx = int(out.x - in.x);
                const float* src = in.rowFromTop(inRow) + std::int64_t(dx) * 4;
                const float* m = around.ptr<float>(inRow) + dx;
                float* dst = out.rowFromTop(int(row));
                for (int x = 0; x < out.width; ++x, src += 4, dst += 4) {
                    const float a = src[3];
                    const float g = a > 0 ? shift.gain(luminance(src) / a, m[x]) : 1.f;
                    dst[0] = src[0] * g, dst[1] = src[1] * g, dst[2] = src[2] * g, dst[3] = a;
                }
            }
        });
    };
    return areaKernel({image.clampedToExtent()}, image.extent(), std::move(kernel));
}

}  // namespace quill::filters
