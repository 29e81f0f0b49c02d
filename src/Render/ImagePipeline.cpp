#include "Render/ImagePipeline.h"

#include "Model/ColorMixerKernel.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Render/ColorChainCube.h"
#include "Render/ColorCube.h"
#include "Render/DetailStage.h"
#include "Render/FilmGrain.h"
#include "Render/GeometryStage.h"
#include "Render/PhotoFrame.h"
#include "Render/LUTCubeCache.h"
#include "Render/PhotoFilters.h"
#include "Render/RenderValues.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/SharedEvaluation.h"
#include "Render/Vignette.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace quill {

namespace {

constexpr double kToneThreshold = 0.001;
constexpr double kHighlightShadowRadius = 30;  // pixels of the full-resolution image

bool isSet(double value) { return std::abs(value) > kToneThreshold; }  // false for NaN

ColorMatrix scaleAndBias(float scale, float bias) {
    ColorMatrix m;
    m.r[0] = m.g[1] = m.b[2] = scale;
    m.bias = {bias, bias, bias, 0};
    return m;
}

// The colour mixer works on the straight linear values of the working space, as
// every colour kernel of the chain does: its chroma gate then measures the
// saturation of the light itself, and its lightness factor scales light.
Image applyColorMixer(const Image& image, const ColorMixer& mixer) {
    auto kernel = std::make_shared<const ColorMixerKernel>(mixer);
    if (!kernel->isActive()) return image;
    FilterTrace::record("colorMixer");
    return applyColorFunction(image, [kernel](float* p, int n, std::int64_t, std::int64_t) {
        kernel->applyToRgba(p, std::size_t(n));
    });
}

}  // namespace

std::expected<Image, WaveletDenoise::RenderError> ImagePipeline::render(const Image& image, const EditAdjustments& a,
                                                                        double ditherReferenceSize,
                                                                        const CancellationToken& cancellation,
                                                                        double lengthScale) const {
    Image out = applyGeometry(image, a, false);
    out = applyToneThroughLook(out, a, ditherReferenceSize, lengthScale);
    auto detailed = applyDetail(out, a, cancellation, lengthScale);
    if (!detailed) return std::unexpected(detailed.error());
    return applyFinish(cropToIntegralExtent(*detailed), a, lengthScale);
}

// ---- geometry ----

Image ImagePipeline::applyGeometry(const Image& image, const EditAdjustments& a, bool includeFrame) {
    return ::quill::applyGeometry(image, a, includeFrame);
}

// ---- tone ----

Image ImagePipeline::applyTone(const Image& image, const EditAdjustments& a, double lengthScale) {
    Image out = image;
    if (isSet(a.exposure)) out = filters::exposureAdjust(out, std::clamp(a.exposure, -2.5, 2.5));
    if (isSet(a.contrast)) out = filters::colorControls(out, 1, 0, 1 + 0.55 * a.contrast);
    out = applyHighlightsShadows(out, a.highlights, a.shadows, lengthScale);
    return applyBlacksWhitesGamma(out, a.blacks, a.whites, a.gamma);
}

Image ImagePipeline::applyHighlightsShadows(const Image& image, double highlights, double shadows,
                                           double lengthScale) {
    const double h = clampedValue(highlights, -1, 1), s = clampedValue(shadows, -1, 1);
    if (!isSet(h) && !isSet(s)) return image;
    Image out = filters::highlightShadowAdjust(image, h <= 0 ? 1 + 0.92 * h : 1, 0.72 * s,
                                               kHighlightShadowRadius * lengthScaleValue(lengthScale));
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

namespace {

// The colour channels of `count` RGBA pixels encoded (or decoded) in place by the
// table curve channel by channel, alpha kept.
template <bool kEncode>
void convertOneByOne(float* p, int count) {
    const SRGBCurve& curve = SRGBCurve::shared();
    for (int i = 0; i < count; ++i, p += 4)
        for (int k = 0; k < 3; ++k) p[k] = kEncode ? curve.encode(p[k]) : curve.decode(p[k]);
}

// The same through the curve's tables (SRGBCurve.h) two pixels per step, with the
// same single-precision steps as SRGBCurve::encode (or decode) and no fused
// multiply-add. A pair with a colour channel outside 0…1 or not a number (the exact
// curve's case) and a last single pixel go channel by channel.
template <bool kEncode>
__attribute__((target("avx2"))) void convertPairs(float* p, int count) {
    const SRGBCurve& curve = SRGBCurve::shared();
    const float* table = kEncode ? curve.encodeTable() : curve.decodeTable();
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
    const __m256 steps = _mm256_set1_ps(float(SRGBCurve::kSteps));
    const __m256 slope = _mm256_set1_ps(kEncode ? 12.92f : 1.f / 12.92f);
    const __m256 joint = _mm256_set1_ps(kEncode ? 0.0031308f : 0.04045f);
    // Alpha lanes (3 and 7) count as 0: inside, and converted only to be put back.
    const __m256 colour = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    int i = 0;
    for (; i + 2 <= count; i += 2, p += 8) {
        const __m256 v = _mm256_loadu_ps(p);
        const __m256 x = _mm256_and_ps(v, colour);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, one, _CMP_LE_OQ));
        if (_mm256_movemask_ps(inside) != 0xFF) {
            convertOneByOne<kEncode>(p, 2);
            continue;
        }
        const __m256 scaled = _mm256_mul_ps(kEncode ? _mm256_sqrt_ps(x) : x, steps);
        const __m256i at = _mm256_cvttps_epi32(scaled);
        const __m256 f = _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(at));
        const __m256 lo = _mm256_i32gather_ps(table, at, 4), hi = _mm256_i32gather_ps(table + 1, at, 4);
        const __m256 looked = _mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(hi, lo), f));
        const __m256 out = _mm256_blendv_ps(looked, _mm256_mul_ps(x, slope), _mm256_cmp_ps(x, joint, _CMP_LE_OQ));
        _mm256_storeu_ps(p, _mm256_blendv_ps(v, out, colour));
    }
    convertOneByOne<kEncode>(p, count - i);
}

// Either way, each channel gets the value SRGBCurve gives it.
template <bool kEncode>
void convertColour(float* p, int count) {
    if (imaging::hasAvx2()) return convertPairs<kEncode>(p, count);
    convertOneByOne<kEncode>(p, count);
}

}  // namespace

Image ImagePipeline::applyLUT(const Image& image, const EditAdjustments& a) const {
    if (!a.lutID || image.isEmpty()) return image;
    std::optional<PreparedLUT> cube = lutProvider_->preparedLUT(*a.lutID);
    if (!cube || cube->dimension <= 1 || !cube->isValid()) return image;
    FilterTrace::record("colorCube", {{"dimension", {double(cube->dimension)}}});
    auto shared = std::make_shared<const PreparedLUT>(std::move(*cube));
    // Encoded by table here rather than by the colour run's exact curve, which costs
    // a double-precision power per channel and would dominate the preview.
    const Image out = applyColorFunction(image, [shared](float* p, int n, std::int64_t, std::int64_t) {
        // The cube clamps its input to 0…1 (NaN to 0), and the curve keeps values
        // below 0 at or below 0 and above 1 at or above 1: clamped first, the cube sees
        // the same input without the exact curve's power for values outside 0…1.
        for (int i = 0; i < n * 4; i += 4)
            for (int k = 0; k < 3; ++k) {
                const float v = p[i + k];
                p[i + k] = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
            }
        convertColour<true>(p, n);
        applyColorCube(*shared, p, std::size_t(n));
        convertColour<false>(p, n);
    });
    return out.cropped(image.extent());
}

// ---- tone through look, fused ----

namespace {

// Looks whose recipe is a run of colour operations that read nothing but the colour.
bool isColourOnlyLook(PhotoLook look) {
    switch (look) {
    case PhotoLook::none:
    case PhotoLook::mono:
    case PhotoLook::yellow:
    case PhotoLook::red:
    case PhotoLook::green:
    case PhotoLook::sepia:
    case PhotoLook::selenium:
    case PhotoLook::gold:
    case PhotoLook::dokument: return true;
    case PhotoLook::dramatic:  // vignette
    case PhotoLook::intense:   // vignette
    case PhotoLook::dither:
    case PhotoLook::gentleClean: return false;
    }
    return false;
}

// The adjustments with everything the baked steps do not read set to its default:
// two renders whose keys are equal bake the same lattice.
EditAdjustments colourChainKey(const EditAdjustments& a) {
    EditAdjustments key = a;
    const EditAdjustments none;
    key.exposure = none.exposure;
    key.contrast = none.contrast;
    key.shadows = none.shadows;
    // Only a positive highlights value adds its tone curve to the baked steps.
    key.highlights = clampedValue(a.highlights, -1, 1) > kToneThreshold ? clampedValue(a.highlights, -1, 1) : 0;
    key.ditherDotSize = none.ditherDotSize;
    key.vignette = none.vignette;
    key.filmGrain = none.filmGrain;
    key.filmGrainStrength = none.filmGrainStrength;
    key.frameStyle = none.frameStyle;
    key.frameThickness = none.frameThickness;
    key.denoise = none.denoise;
    key.liveDenoiseMethod = none.liveDenoiseMethod;
    key.waveletDenoiseStrength = none.waveletDenoiseStrength;
    key.clarity = none.clarity;
    key.sharpen = none.sharpen;
    key.rotationDegrees = none.rotationDegrees;
    key.straightenDegrees = none.straightenDegrees;
    key.flipHorizontal = none.flipHorizontal;
    key.flipVertical = none.flipVertical;
    key.cropAspect = none.cropAspect;
    key.cropZoom = none.cropZoom;
    key.cropOffsetX = none.cropOffsetX;
    key.cropOffsetY = none.cropOffsetY;
    key.cropFreeAspect = none.cropFreeAspect;
    key.lensBlur = none.lensBlur;
    return key;
}

}  // namespace

struct ImagePipeline::ColorChain {
    ColorRowFunction function;  // empty: the steps change nothing
    bool worthBaking = false;
};

struct ImagePipeline::ColorChainCubes {
    struct Entry {
        EditAdjustments key;
        const void* lut = nullptr;  // the prepared LUT's entries, when a LUT is applied
        std::shared_ptr<const ColorChainCube> cube;
        bool sameSteps(const Entry& other) const { return lut == other.lut && key == other.key; }
    };
    std::mutex mutex;
    std::vector<Entry> entries;  // most recently used last
    std::vector<Entry> unbaked;  // steps run without a lattice lately (no cube), most recent last
    static constexpr std::size_t kKept = 4;
};

ImagePipeline::ImagePipeline(LUTProviding& lutProvider)
    : lutProvider_(&lutProvider), cubes_(std::make_shared<ColorChainCubes>()) {}

std::optional<ImagePipeline::ColorChain> ImagePipeline::colorChain(const EditAdjustments& a,
                                                                   double ditherReferenceSize) const {
    const bool withLook = a.look != PhotoLook::none && a.lookIntensity > 0.001;
    if (withLook && !isColourOnlyLook(a.look)) return std::nullopt;
    // The steps are built on a stand-in pixel exactly as the stages build them on the
    // photo (recording the same filters); the run they leave is the chain.
    static const Image probe = Image::fromBitmap(*Bitmap::allocate(1, 1));
    // A run over the stand-in as one function; empty for the stand-in itself.
    auto runOf = [](const Image& image) -> std::optional<ColorRowFunction> {
        if (image.isSameAs(probe)) return ColorRowFunction();
        auto run = pendingColorRun(image);
        if (!run || !run->input.isSameAs(probe)) return std::nullopt;
        return std::move(run->function);
    };
    Image base = probe;
    const double h = clampedValue(a.highlights, -1, 1);
    if (h > kToneThreshold) base = highlightToneCurve(base, h);
    base = applyBlacksWhitesGamma(base, a.blacks, a.whites, a.gamma);
    base = applyColor(base, a);
    base = applyLUT(base, a);
    auto baseRun = runOf(base);
    if (!baseRun) return std::nullopt;
    ColorChain chain;
    chain.worthBaking = a.colorMixer.hasActiveBand() || pendingColorOperations(base) >= 3;
    if (!withLook) {
        chain.function = std::move(*baseRun);
        return chain;
    }
    // The look on its own, built on the stand-in so that it runs after the steps
    // above without repeating them.
    auto lookRun = runOf(applyLookRecipe(probe, a, ditherReferenceSize, 1).cropped(probe.extent()));
    if (!lookRun) return std::nullopt;
    chain.worthBaking = true;
    if (!*lookRun) {
        chain.function = std::move(*baseRun);
        return chain;
    }
    // The blend of the photo with its look, as the look stage's dissolve makes it
    // (none at full intensity).
    const float t = a.lookIntensity >= 0.999 ? 1.f : std::clamp(float(double(float(a.lookIntensity))), 0.f, 1.f);
    if (t < 1) FilterTrace::record("dissolve", {{"time", {double(float(a.lookIntensity))}}});
    chain.function = [photo = std::move(*baseRun), look = std::move(*lookRun), t](float* p, int n, std::int64_t x0,
                                                                                 std::int64_t y) {
        if (photo) photo(p, n, x0, y);
        if (t == 1) return look(p, n, x0, y);
        thread_local std::vector<float> looked;
        looked.assign(p, p + std::size_t(n) * 4);
        look(looked.data(), n, x0, y);
        for (std::size_t i = 0; i < std::size_t(n) * 4; ++i) p[i] += (looked[i] - p[i]) * t;
    };
    return chain;
}

Image ImagePipeline::applyToneThroughLook(const Image& image, const EditAdjustments& a, double ditherReferenceSize,
                                          double lengthScale) const {
    // The steps before the baked ones, as applyTone makes them.
    Image out = image;
    if (isSet(a.exposure)) out = filters::exposureAdjust(out, std::clamp(a.exposure, -2.5, 2.5));
    if (isSet(a.contrast)) out = filters::colorControls(out, 1, 0, 1 + 0.55 * a.contrast);
    const double h = clampedValue(a.highlights, -1, 1), s = clampedValue(a.shadows, -1, 1);
    if (isSet(h) || isSet(s))
        out = filters::highlightShadowAdjust(out, h <= 0 ? 1 + 0.92 * h : 1, 0.72 * s,
                                             kHighlightShadowRadius * lengthScaleValue(lengthScale))
                  .cropped(out.extent());

    auto chain = out.isEmpty() || out.extent().isInfinite() ? std::nullopt : colorChain(a, ditherReferenceSize);
    if (!chain) {
        if (h > kToneThreshold) out = highlightToneCurve(out, h);
        out = applyBlacksWhitesGamma(out, a.blacks, a.whites, a.gamma);
        return applyLook(applyLUT(applyColor(out, a), a), a, ditherReferenceSize, lengthScale);
    }
    if (!chain->function) return out;
    if (!chain->worthBaking) return applyColorFunction(out, std::move(chain->function));

    ColorChainCubes::Entry wanted{colourChainKey(a), nullptr, nullptr};
    if (a.lutID) {
        if (auto lut = lutProvider_->preparedLUT(*a.lutID)) wanted.lut = lut->cubeData.get();
    }
    std::shared_ptr<const ColorChainCube> cube;
    {
        std::lock_guard lock(cubes_->mutex);
        auto& entries = cubes_->entries;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const ColorChainCubes::Entry& e) { return e.sameSteps(wanted); });
        if (it != entries.end()) {
            std::rotate(it, it + 1, entries.end());
            cube = entries.back().cube;
        } else if (out.extent().width * out.extent().height < kColorChainBakeAtOnce) {
            // Baking costs about as much as running the steps over an image this small:
            // the first render with these settings (one of many while a colour slider
            // moves) runs them as they are, and a second one bakes them.
            auto& unbaked = cubes_->unbaked;
            auto seen = std::find_if(unbaked.begin(), unbaked.end(),
                                     [&](const ColorChainCubes::Entry& e) { return e.sameSteps(wanted); });
            if (seen == unbaked.end()) {
                unbaked.push_back(wanted);
                if (unbaked.size() > ColorChainCubes::kKept) unbaked.erase(unbaked.begin());
                return applyColorFunction(out, std::move(chain->function));
            }
            unbaked.erase(seen);
        }
    }
    if (!cube) {
        cube = std::make_shared<const ColorChainCube>(std::move(chain->function), kColorChainLattice,
                                                kColorChainBeyondWhite);
        std::lock_guard lock(cubes_->mutex);
        auto& entries = cubes_->entries;
        wanted.cube = cube;
        entries.push_back(std::move(wanted));
        if (entries.size() > ColorChainCubes::kKept) entries.erase(entries.begin());
    }
    // Over an 8-bit photo the lattice may take its bytes straight after the table head.
    return applyColorFunction(
        out, [cube](float* p, int n, std::int64_t, std::int64_t) { cube->apply(p, n); }, ColorEncoding::linear,
        ColorChannels::mixed,
        [cube](const ColorByteHead& head) -> ColorByteRows {
            ColorByteRows rows = cube->byteRows(head);
            if (!rows) return {};
            return [cube, rows = std::move(rows)](const std::uint8_t* rgba8, int count, float* rgba) {
                return rows(rgba8, count, rgba);
            };
        });
}

// ---- detail ----

std::expected<Image, WaveletDenoise::RenderError> ImagePipeline::applyDetail(
    const Image& image, const EditAdjustments& a, const CancellationToken& cancellation, double lengthScale) const {
    // Clarity and sharpening read the image and its blur: computed once for both.
    const Image shared = sharedEvaluation(image);
    auto out = ::quill::applyDetail(shared, a, context_, cancellation, lengthScale);
    if (out && out->isSameAs(shared)) return image;
    return out;
}

Image ImagePipeline::applyDetailCancellable(const Image& image, const EditAdjustments& a, const KeepGoing& keepGoing,
                                            double lengthScale) const {
    const Image shared = sharedEvaluation(image);
    const Image out = ::quill::applyDetailCancellable(shared, a, context_, keepGoing, lengthScale);
    return out.isSameAs(shared) ? image : out;
}

// ---- integral crop, finish, materialising ----

Image ImagePipeline::cropToIntegralExtent(const Image& image) {
    if (image.isEmpty() || image.extent().isInfinite()) return image;
    return image.cropped(image.extent().integral());
}

Image ImagePipeline::applyFinish(const Image& image, const EditAdjustments& a, double lengthScale) {
    Image out = applyFilmGrainAndVignette(image, a.filmGrain, a.filmGrainStrength, a.vignette, lengthScale);
    if (a.frameStyle != PhotoFrameStyle::none) out = renderFrame(out, a.frameStyle, a.frameThickness);
    return cropToIntegralExtent(out);
}

Image ImagePipeline::renderCGImage(const Image& image) const { return context_.materialised(image); }

}  // namespace quill
