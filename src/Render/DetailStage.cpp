#include "Render/DetailStage.h"

#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Log.h"
#include "Render/RenderValues.h"

#include <algorithm>

namespace quill {

namespace {

constexpr int kTileSize = 512;
constexpr double kMaxWaveletStrength = 35;

bool usesWavelet(const EditAdjustments& a) { return a.liveDenoiseMethod == LiveDenoiseMethod::wavelet; }

// The wavelet denoise on the image moved to its integral origin, put back there.
std::expected<Image, WaveletDenoise::RenderError> waveletDenoised(const Image& image, double strength,
                                                                  const RenderContext& context,
                                                                  const std::function<bool()>& keepGoing) {
    const Rect extent = image.extent();
    if (image.isEmpty()) return image;
    const Rect r = extent.integral();
    const Rect box{0, 0, r.width, r.height};
    Image moved = image.translated(-r.x, -r.y).cropped(box);
    // The denoise covers the whole pixels of its input's extent from the origin, which
    // for a fractional extent would drop the last, partly covered column and row and
    // make the picture a pixel smaller whenever the denoise is on. Giving the moved
    // image the integral extent keeps those pixels; the crop to the input's extent
    // below takes off what lies outside it.
    if (moved.extent() != box)
        moved = pointKernel({moved}, box, [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
            std::copy(in[0], in[0] + 4 * std::size_t(count), out);
        });
    auto denoised = WaveletDenoise::render(moved, kTileSize, std::min(kMaxWaveletStrength, strength), &context, {},
                                           keepGoing);
    if (!denoised) return denoised;
    return denoised->translated(r.x, r.y).cropped(extent);
}

Image softened(const Image& image, const EditAdjustments& a, double lengthScale) {
    if (a.denoise > 0.01) return softenImage(image, true, a.denoise, lengthScale);
    return image;
}

Image clarityAndSharpen(Image image, const EditAdjustments& a, double lengthScale) {
    const double scale = lengthScaleValue(lengthScale);
    // Amounts from a file may be anything: beyond 0…1 the blur radius grows without
    // bound (a clarity of 1e19 asked for a radius of 1.4e20 pixels).
    const double clarity = clampedValue(a.clarity, 0, 1), sharpen = clampedValue(a.sharpen, 0, 1);
    if (clarity > 0.01) {
        const Rect extent = image.extent();
        const float radius = float((14 * clarity + 6) * scale), intensity = float(0.34 * clarity + 0.1);
        const Image clamped = image.clampedToExtent();
        const Image sharpened = filters::reducedUnsharpMask(clamped, radius, intensity);
        // The mask's rows are made as sharpening reads them, down each of its bands:
        // no plane of the clarity result is written and read back.
        if (!sharpened.isSameAs(clamped)) image = sharpened.cropped(extent);
    }
    if (sharpen > 0.01) {
        const float radius = float((1.6 * sharpen + 0.8) * scale), intensity = float(0.45 * sharpen + 0.15);
        image = filters::unsharpMask(image, radius, intensity);
    }
    return image;
}

}  // namespace

std::expected<Image, WaveletDenoise::RenderError> applyDetail(const Image& image, const EditAdjustments& adjustments,
                                                              const RenderContext& context,
                                                              const CancellationToken& cancellation,
                                                              double lengthScale) {
    Image base = image;
    if (usesWavelet(adjustments)) {
        if (adjustments.waveletDenoiseStrength >= 1) {
            auto denoised = waveletDenoised(image, adjustments.waveletDenoiseStrength, context, cancellation.keepGoing());
            if (!denoised) return denoised;
            base = *denoised;
        }
    } else {
        base = softened(image, adjustments, lengthScale);
    }
    return clarityAndSharpen(base, adjustments, lengthScale);
}

Image applyDetailCancellable(const Image& image, const EditAdjustments& adjustments, const RenderContext& context,
                             const std::function<bool()>& keepGoing, double lengthScale) {
    Image base = image;
    if (usesWavelet(adjustments)) {
        if (adjustments.waveletDenoiseStrength >= 1) {
            auto denoised = waveletDenoised(image, adjustments.waveletDenoiseStrength, context, keepGoing);
            if (denoised)
                base = *denoised;
            else if (denoised.error().kind != WaveletDenoise::RenderError::Kind::cancelled)
                qCWarning(logCategory("Render")) << "Live wavelet denoise skipped:" << denoised.error().message;
        }
    } else {
        base = softened(image, adjustments, lengthScale);
    }
    return clarityAndSharpen(base, adjustments, lengthScale);
}

}  // namespace quill
