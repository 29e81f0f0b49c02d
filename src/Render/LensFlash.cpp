/*
 * Relights an image as if by a flash, using depth for reach and a centre for the vignette.
 * applyLensFlash first reduces the settings to a few bounded floats, which the per-pixel kernel
 * captures by value, so the kernel needs nothing from the settings object later. Inputs that call
 * for no flash return the image before any of this.
 */
#include "Render/LensFlash.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Must run before std::clamp, which would let NaN through.
double numberOr(double value, double fallback) { return std::isnan(value) ? fallback : value; }

double coordinate(const std::optional<double>& value) { return value ? std::clamp(numberOr(*value, 0.5), 0.0, 1.0) : 0.5; }

}  // namespace

Image applyLensFlash(const Image& image, const Image& depth, const LensBlurAdjustments& s) {
    const Rect X = image.extent();
    // The negated comparison also sends a NaN intensity back unchanged.
    if (s.exposureControl != LensExposureControl::flash || !(s.flashIntensity > 0.001)) return image;
    if (image.isEmpty() || X.isInfinite() || !(X.width > 1 && X.height > 1)) return image;
    const LensBlurAdjustments& d = LensBlurAdjustments::defaultValue();

    // Up to 1 the intensity raises both strength and boost; beyond that only boost grows. 0.5
    // gives strength 0.5 and boost 1.5, 2 gives 1 and 3.
    const double I = std::min(s.flashIntensity, 3.0);
    const float strength = float(std::min(I, 1.0));
    const float boost = float(1 + I);
    // A larger falloff lowers the exponent, so light reaches further back: 1 gives gamma 20, 20
    // gives gamma 1.
    const float gamma = float(20 / std::clamp(numberOr(s.flashFalloff, d.flashFalloff), 1.0, 20.0));
    const float ambient = float(std::clamp(numberOr(s.flashAmbient, d.flashAmbient), 0.0, 1.0));
    const float warmth = float(std::clamp(numberOr(s.flashWarmth, d.flashWarmth), -1.0, 1.0));
    const float vignette = float(std::clamp(numberOr(s.flashVignette, d.flashVignette), 0.0, 2.0));
    // A hotspot with only one coordinate set is ignored altogether, never mixed with the focus
    // point.
    const bool hotspot = s.flashHotspotX && s.flashHotspotY;
    const float cx = float(coordinate(hotspot ? s.flashHotspotX : std::optional<double>(s.focusX)));
    const float cy = float(coordinate(hotspot ? s.flashHotspotY : std::optional<double>(s.focusY)));
    FilterTrace::record("lensFlash", {{"gamma", {gamma}},
                                      {"strength", {strength}},
                                      {"boost", {boost}},
                                      {"warmth", {warmth}},
                                      {"vignette", {vignette}},
                                      {"ambient", {ambient}},
                                      {"centre", {cx, cy}}});

    const float ox = float(X.minX()), oy = float(X.minY());
    const float sx = float(std::max(X.width, 1.0)), sy = float(std::max(X.height, 1.0));
    const Image result = pointKernel(
        {image, depth.cropped(X)}, X,
        [=](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y) {
            const float v = (float(y) + 0.5f - oy) / sy;
            // Kernel rows count upwards while cy counts from the top, hence the flip: cy = 0.25
            // puts the centre at v = 0.75.
            const float ny = v - (1 - cy);
            for (int i = 0; i < count; ++i) {
                const float dv = in[1][4 * i];
                // NaN depth fails the first test and counts as far.
                const float near = dv > 0 ? (dv < 1 ? dv : 1.f) : 0.f;
                const float u = (float(x0 + i) + 0.5f - ox) / sx;
                const float nx = u - cx;
                const float vig = std::max(0.f, 1 - (nx * nx + ny * ny) * 1.5f * vignette);
                const float light = std::pow(near, gamma) * vig;
                // With strength 1, ambient 0.4 and boost 2, light 0 gives 0.4, light 0.5 gives 1.2
                // and light 1 gives 2.
                const float exposure = 1 + strength * (ambient + (boost - ambient) * light - 1);
                const float wAmt = light * strength * warmth * 0.25f;
                const float* p = in[0] + 4 * i;
                out[4 * i] = p[0] * exposure * (1 + wAmt);
                out[4 * i + 1] = p[1] * exposure;
                out[4 * i + 2] = p[2] * exposure * (1 - wAmt);
                out[4 * i + 3] = p[3];
            }
        });
    return result.cropped(X);
}

}  // namespace quill
