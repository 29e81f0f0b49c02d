#include "Render/ImagePipeline.h"

#include "Model/ColorMixerKernel.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Render/ColorCube.h"
#include "Render/DetailStage.h"
#include "Render/FilmGrain.h"
#include "Render/GeometryStage.h"
#include "Render/PhotoFrame.h"
#include "Render/LUTCubeCache.h"
#include "Render/PerceptualValues.h"
#include "Render/PhotoFilters.h"
#include "Render/RenderValues.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/SharedEvaluation.h"
#include "Render/Vignette.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace quill {

namespace {

constexpr double kToneThreshold = 0.001;

bool isSet(double value) { return std::abs(value) > kToneThreshold; }  // false for NaN

ColorMatrix scaleAndBias(float scale, float bias) {
    ColorMatrix m;
    m.r[0] = m.g[1] = m.b[2] = scale;
    m.bias = {bias, bias, bias, 0};
    return m;
}

// The colour mixer works on perceptual values clamped to 0…1, where its hue bands
// are laid out.
Image applyColorMixer(const Image& image, const ColorMixer& mixer) {
    auto kernel = std::make_shared<const ColorMixerKernel>(mixer);
    if (!kernel->isActive()) return image;
    FilterTrace::record("colorMixer");
    return applyColorFunction(image, [kernel](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n * 4; i += 4)
            for (int k = 0; k < 3; ++k) p[i + k] = toPerceptual(p[i + k]);
        kernel->applyToRgba(p, std::size_t(n));
        for (int i = 0; i < n * 4; i += 4)
            for (int k = 0; k < 3; ++k) p[i + k] = fromPerceptual(p[i + k]);
    });
}

}  // namespace

ImagePipeline::ImagePipeline(LUTProviding& lutProvider) : lutProvider_(&lutProvider) {}

std::expected<Image, WaveletDenoise::RenderError> ImagePipeline::render(const Image& image, const EditAdjustments& a,
                                                                        double ditherReferenceSize,
                                                                        const CancellationToken& cancellation) const {
    Image out = applyGeometry(image, a, false);
    out = applyTone(out, a);
    out = applyColor(out, a);
    out = applyLUT(out, a);
    out = applyLook(out, a, ditherReferenceSize);
    auto detailed = applyDetail(out, a, cancellation);
    if (!detailed) return std::unexpected(detailed.error());
    return applyFinish(cropToIntegralExtent(*detailed), a);
}

// ---- geometry ----

Image ImagePipeline::applyGeometry(const Image& image, const EditAdjustments& a, bool includeFrame) {
    return ::quill::applyGeometry(image, a, includeFrame);
}

// ---- tone ----

Image ImagePipeline::applyTone(const Image& image, const EditAdjustments& a) {
    Image out = image;
    if (isSet(a.exposure)) out = filters::exposureAdjust(out, std::clamp(a.exposure, -2.5, 2.5));
    if (isSet(a.contrast)) out = filters::colorControls(out, 1, 0, 1 + 0.55 * a.contrast);
    out = applyHighlightsShadows(out, a.highlights, a.shadows);
    return applyBlacksWhitesGamma(out, a.blacks, a.whites, a.gamma);
}

Image ImagePipeline::applyHighlightsShadows(const Image& image, double highlights, double shadows) {
    const double h = clampedValue(highlights, -1, 1), s = clampedValue(shadows, -1, 1);
    if (!isSet(h) && !isSet(s)) return image;
    Image out = filters::highlightShadowAdjust(image, h <= 0 ? 1 + 0.92 * h : 1, 0.72 * s, 30);
    out = out.cropped(image.extent());
    if (h > kToneThreshold) out = highlightToneCurve(out, h);
    return out;
}

Image ImagePipeline::highlightToneCurve(const Image& image, double x) {
    x = clampedValue(x, 0, 1);
    const std::array<Point, 5> points{
        Point{0, 0}, Point{0.25, 0.25}, Point{0.5, 0.5 + 0.02 * x}, Point{0.75, std::min(0.94, 0.75 + 0.16 * x)},
        Point{1, 1}};
    return filters::toneCurve(image, points).cropped(image.extent());
}

Image ImagePipeline::applyBlacksWhitesGamma(const Image& image, double blacks, double whites, double gamma) {
    const double b = clampedValue(blacks, -1, 1), w = clampedValue(whites, -1, 1), g = clampedValue(gamma, -1, 1);
    if (!isSet(b) && !isSet(w) && !isSet(g)) return image;
    // Input stretch: negative blacks crush the tones below lo, positive whites push
    // those above hi to white.
    const double lo = 0.18 * std::max(0.0, -b), hi = 1 - 0.18 * std::max(0.0, w);
    const double s = 1 / std::max(0.001, hi - lo);
    Image out = filters::colorMatrix(image, scaleAndBias(float(s), float(-lo * s)));
    // Negatives to 0 and alpha at most 1; colour above 1 is kept.
    out = filters::colorClamp(out, {0, 0, 0, 0}, {FLT_MAX, FLT_MAX, FLT_MAX, 1});
    if (isSet(g)) out = filters::gammaAdjust(out, std::exp2(-0.85 * g));
    // Output fade: positive blacks lift black to f, negative whites lower white to t.
    const double f = 0.12 * std::max(0.0, b), t = w <= 0 ? 1 + 0.12 * w : 1;
    out = filters::colorMatrix(out, scaleAndBias(float(std::max(0.001, t - f)), float(f)));
    return out.cropped(image.extent());
}

// ---- colour ----

Image ImagePipeline::applyColor(const Image& image, const EditAdjustments& a) {
    Image out = image;
    if (isSet(a.warmth) || isSet(a.tint)) {
        // Not clamped here: the filter keeps any temperature within the range it can
        // compute, so zero or negative kelvins from a file give no NaN.
        const double warmth = std::isnan(a.warmth) ? 0 : a.warmth, tint = std::isnan(a.tint) ? 0 : a.tint;
        out = filters::temperatureAndTint(out, {6500 + 3500 * warmth, 90 * tint}, {6500, 0});
    }
    if (isSet(a.saturation)) out = filters::colorControls(out, 1 + 0.85 * std::clamp(a.saturation, -1.0, 1.0), 0, 1);
    if (isSet(a.vibrance)) out = filters::vibrance(out, 0.22 * std::clamp(a.vibrance, -1.0, 1.0));
    if (a.colorMixer.hasActiveBand()) out = applyColorMixer(out, a.colorMixer);
    return out;
}

// ---- LUT ----

Image ImagePipeline::applyLUT(const Image& image, const EditAdjustments& a) const {
    if (!a.lutID || image.isEmpty()) return image;
    std::optional<PreparedLUT> cube = lutProvider_->preparedLUT(*a.lutID);
    if (!cube || cube->dimension <= 1 || !cube->isValid()) return image;
    FilterTrace::record("colorCube", {{"dimension", {double(cube->dimension)}}});
    auto shared = std::make_shared<const PreparedLUT>(std::move(*cube));
    // Encoded by table here rather than by the colour run's exact curve, which costs
    // a double-precision power per channel and would dominate the preview.
    const Image out = applyColorFunction(image, [shared](float* p, int n, std::int64_t, std::int64_t) {
        const SRGBCurve& curve = SRGBCurve::shared();
        for (int i = 0; i < n * 4; i += 4)
            for (int k = 0; k < 3; ++k) p[i + k] = curve.encode(p[i + k]);
        applyColorCube(*shared, p, std::size_t(n));
        for (int i = 0; i < n * 4; i += 4)
            for (int k = 0; k < 3; ++k) p[i + k] = curve.decode(p[i + k]);
    });
    return out.cropped(image.extent());
}

// ---- detail ----

std::expected<Image, WaveletDenoise::RenderError> ImagePipeline::applyDetail(
    const Image& image, const EditAdjustments& a, const CancellationToken& cancellation) const {
    // Clarity and sharpening read the image and its blur: computed once for both.
    const Image shared = sharedEvaluation(image);
    auto out = ::quill::applyDetail(shared, a, context_, cancellation);
    if (out && out->isSameAs(shared)) return image;
    return out;
}

Image ImagePipeline::applyDetailCancellable(const Image& image, const EditAdjustments& a,
                                            const KeepGoing& keepGoing) const {
    const Image shared = sharedEvaluation(image);
    const Image out = ::quill::applyDetailCancellable(shared, a, context_, keepGoing);
    return out.isSameAs(shared) ? image : out;
}

// ---- integral crop, finish, materialising ----

Image ImagePipeline::cropToIntegralExtent(const Image& image) {
    if (image.isEmpty() || image.extent().isInfinite()) return image;
    return image.cropped(image.extent().integral());
}

Image ImagePipeline::applyFinish(const Image& image, const EditAdjustments& a) {
    Image out = applyFilmGrain(image, a.filmGrain, a.filmGrainStrength);
    out = applyVignette(out, a.vignette);
    if (a.frameStyle != PhotoFrameStyle::none) out = renderFrame(out, a.frameStyle, a.frameThickness);
    return cropToIntegralExtent(out);
}

Image ImagePipeline::renderCGImage(const Image& image) const { return context_.materialised(image); }

}  // namespace quill
