#include "Model/ColorMixerKernel.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

constexpr float kHueShiftScale = 35.0f / 360.0f;
constexpr float kSaturationScale = 0.85f;
constexpr float kLuminanceScale = 0.42f;
constexpr float kWeightFloor = 0.22f;
constexpr float kGreyEpsilon = 0.00001f;

// Band values are kept as read from files and may be as large as 1e308, which
// does not fit in a float; infinities would turn the weighted sums into NaN
// (0 × inf). Bounding them keeps every sum finite; the blended shift is clamped
// to −1…1 anyway, so no value a slider can produce is affected.
float kernelValue(double v) {
    constexpr double kBound = 1.0e6;
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -kBound, kBound));
}

// Clamps that map NaN to the lower bound. Written as comparisons rather than
// fmin/fmax, which are library calls unless NaN semantics are given up.
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

inline float clampSigned(float v) { return v > -1.0f ? (v < 1.0f ? v : 1.0f) : -1.0f; }

inline float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// The band lobe 0.5 × (1 + cos(π t)) for t in 0…1, which equals cos²(π t / 2).
// cos is taken from its Taylor series up to x¹² (error below 1e-8 on 0…π/2),
// well under float resolution and much cheaper than a library call per band
// and pixel.
inline float raisedCosine(float t) {
    const float x = 1.5707963f * t;
    const float x2 = x * x;
    const float c = 1.0f + x2 * (-1.0f / 2 + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320 +
                    x2 * (-1.0f / 3628800 + x2 * (1.0f / 479001600))))));
    return c * c;
}

inline float hueToChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

}  // namespace

ColorMixerKernel::ColorMixerKernel(const ColorMixer& mixer) : active_(mixer.hasActiveBand()) {
    for (const ColorMixerBandID id : allCases<ColorMixerBandID>()) {
        const ColorMixerBand& b = mixer.band(id);
        const Band band{hueCentre(id), kernelValue(b.hue), kernelValue(b.saturation), kernelValue(b.luminance), 0.0f};
        if (band.hue == 0.0f && band.saturation == 0.0f && band.luminance == 0.0f) continue;
        Band& slot = bands_[bandCount_++];
        slot = band;
        slot.active = std::fabs(band.hue) + std::fabs(band.saturation) + std::fabs(band.luminance) > 0.001f ? 1.0f : 0.0f;
    }
}

inline ColorMixerKernel::Rgb ColorMixerKernel::mix(Rgb in) const {
    const float r = clamp01(in.r);
    const float g = clamp01(in.g);
    const float b = clamp01(in.b);

    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float l = (mx + mn) * 0.5f;
    const float d = mx - mn;
    float h = 0.0f;
    float s = 0.0f;
    if (d > kGreyEpsilon) {
        s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
        if (mx == r)
            h = (g - b) / d + (g < b ? 6.0f : 0.0f);
        else if (mx == g)
            h = (b - r) / d + 2.0f;
        else
            h = (r - g) / d + 4.0f;
        h /= 6.0f;
    }

    const float gate = smoothstep(0.015f, 0.08f, s);
    float activeSum = 0.0f;
    float hueSum = 0.0f;
    float saturationSum = 0.0f;
    float luminanceSum = 0.0f;
    if (gate > 0.0f) {
        for (std::size_t i = 0; i < bandCount_; ++i) {
            const Band& band = bands_[i];
            const float dist = std::fabs(h - band.centre);
            const float circular = std::min(dist, 1.0f - dist);
            const float t = clamp01(circular / std::max(kHalfWidth, 0.0001f));
            if (t >= 1.0f) continue;  // outside the lobe: weight 0
            const float w = raisedCosine(t) * gate;
            activeSum += w * band.active;
            hueSum += w * band.hue;
            saturationSum += w * band.saturation;
            luminanceSum += w * band.luminance;
        }
    }
    const float inv = 1.0f / std::max(activeSum, kWeightFloor);
    const float dh = clampSigned(hueSum * inv);
    const float dSat = clampSigned(saturationSum * inv);
    const float dLum = clampSigned(luminanceSum * inv);
    // No shift: converting back would only return the clamped input with float noise.
    if (dh == 0.0f && dSat == 0.0f && dLum == 0.0f) return {r, g, b};

    const float shifted = h + dh * kHueShiftScale;
    const float nh = shifted - std::floor(shifted);
    const float ns = clamp01(s * (1.0f + dSat * kSaturationScale));
    const float nl = clamp01(l * (1.0f + dLum * kLuminanceScale));
    if (ns <= kGreyEpsilon) return {nl, nl, nl};
    const float q = nl < 0.5f ? nl * (1.0f + ns) : nl + ns - nl * ns;
    const float p = 2.0f * nl - q;
    return {clamp01(hueToChannel(p, q, nh + 1.0f / 3.0f)), clamp01(hueToChannel(p, q, nh)),
            clamp01(hueToChannel(p, q, nh - 1.0f / 3.0f))};
}

ColorMixerKernel::Rgb ColorMixerKernel::apply(Rgb in) const { return mix(in); }

void ColorMixerKernel::applyToRgba(float* pixels, std::size_t pixelCount) const {
    if (!active_) return;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        float* px = pixels + i * 4;
        const Rgb out = mix({px[0], px[1], px[2]});
        px[0] = out.r;
        px[1] = out.g;
        px[2] = out.b;
    }
}

}  // namespace quill
