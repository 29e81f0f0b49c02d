#include "Model/ColorMixerKernel.h"

#include "Platform/Imaging/EightPixels.h"

#include <immintrin.h>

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

namespace {

// Eight pixels at a time on processors with AVX2: mix() lane by lane, every branch
// taken as a blend of both sides. Each lane goes through the same single-precision
// operations in the same order as mix() (no fused multiply-add), so the results are
// the same bits.
QUILL_AVX2 inline __m256 splat(float v) { return _mm256_set1_ps(v); }
// c ? a : b, lane by lane (c all ones or all zeros).
QUILL_AVX2 inline __m256 select(__m256 c, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, c); }
QUILL_AVX2 inline __m256 greater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
QUILL_AVX2 inline __m256 less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
QUILL_AVX2 inline __m256 clamp01(__m256 v) {
    const __m256 one = splat(1.0f), zero = _mm256_setzero_ps();
    return select(greater(v, zero), select(less(v, one), v, one), zero);
}
QUILL_AVX2 inline __m256 clampSigned(__m256 v) {
    const __m256 one = splat(1.0f), minusOne = splat(-1.0f);
    return select(greater(v, minusOne), select(less(v, one), v, one), minusOne);
}
QUILL_AVX2 inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
QUILL_AVX2 inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
QUILL_AVX2 inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
QUILL_AVX2 inline __m256 div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }

QUILL_AVX2 inline __m256 raisedCosine(__m256 t) {
    const __m256 x = mul(splat(1.5707963f), t);
    const __m256 x2 = mul(x, x);
    __m256 c = splat(1.0f / 479001600);
    c = add(splat(-1.0f / 3628800), mul(x2, c));
    c = add(splat(1.0f / 40320), mul(x2, c));
    c = add(splat(-1.0f / 720), mul(x2, c));
    c = add(splat(1.0f / 24), mul(x2, c));
    c = add(splat(-1.0f / 2), mul(x2, c));
    c = add(splat(1.0f), mul(x2, c));
    return mul(c, c);
}

QUILL_AVX2 inline __m256 hueToChannel(__m256 p, __m256 q, __m256 t) {
    const __m256 zero = _mm256_setzero_ps(), one = splat(1.0f);
    t = select(less(t, zero), add(t, one), t);
    t = select(greater(t, one), sub(t, one), t);
    const __m256 rising = add(p, mul(mul(sub(q, p), splat(6.0f)), t));
    const __m256 falling = add(p, mul(mul(sub(q, p), sub(splat(2.0f / 3.0f), t)), splat(6.0f)));
    return select(less(t, splat(1.0f / 6.0f)), rising,
                  select(less(t, splat(0.5f)), q, select(less(t, splat(2.0f / 3.0f)), falling, p)));
}

// One band as the lanes see it.
struct BandLanes {
    float centre, hue, saturation, luminance, active;
};

// Channel vectors as mixEight() reads them back to RGBA×8, the transpose undone.
QUILL_AVX2 inline void storeMixed(float* px, __m256 r, __m256 g, __m256 b, __m256 alpha) {
    const __m256 u0 = _mm256_unpacklo_ps(r, g), u1 = _mm256_unpackhi_ps(r, g);
    const __m256 u2 = _mm256_unpacklo_ps(b, alpha), u3 = _mm256_unpackhi_ps(b, alpha);
    _mm256_storeu_ps(px, _mm256_shuffle_ps(u0, u2, 0x44));
    _mm256_storeu_ps(px + 8, _mm256_shuffle_ps(u0, u2, 0xEE));
    _mm256_storeu_ps(px + 16, _mm256_shuffle_ps(u1, u3, 0x44));
    _mm256_storeu_ps(px + 24, _mm256_shuffle_ps(u1, u3, 0xEE));
}

// Eight pixels in place, as mix() does them one at a time. Work that cannot change a
// lane is skipped for the whole group: a group whose lanes are all below the chroma
// gate, or lie outside every band's lobe, keeps its clamped colour (mix() gives such a
// pixel its clamped input: every weight is 0, so is every shift), and a band none of
// whose lanes falls in its lobe adds nothing to the sums. A lane's value takes the same
// operations as in mix() whichever way its group goes, so the same bits.
QUILL_AVX2 void mixEight(const BandLanes* bands, std::size_t bandCount, float* px) {
    // Four pixels per pair of 128-bit halves: transpose RGBA×8 into channel vectors.
    const __m256 q0 = _mm256_loadu_ps(px), q1 = _mm256_loadu_ps(px + 8), q2 = _mm256_loadu_ps(px + 16),
                 q3 = _mm256_loadu_ps(px + 24);
    const __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpackhi_ps(q0, q1);
    const __m256 t2 = _mm256_unpacklo_ps(q2, q3), t3 = _mm256_unpackhi_ps(q2, q3);
    const __m256 r = clamp01(_mm256_shuffle_ps(t0, t2, 0x44)), g = clamp01(_mm256_shuffle_ps(t0, t2, 0xEE)),
                 b = clamp01(_mm256_shuffle_ps(t1, t3, 0x44)), alpha = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 zero = _mm256_setzero_ps(), one = splat(1.0f);
    const __m256 mx = _mm256_max_ps(_mm256_max_ps(r, g), b), mn = _mm256_min_ps(_mm256_min_ps(r, g), b);
    const __m256 l = mul(add(mx, mn), splat(0.5f));
    const __m256 d = sub(mx, mn);
    const __m256 chromatic = greater(d, splat(kGreyEpsilon));
    // Each lane divides by the denominator of its own case only.
    const __m256 s = _mm256_and_ps(chromatic, div(d, select(greater(l, splat(0.5f)), sub(sub(splat(2.0f), mx), mn), add(mx, mn))));
    const __m256 gateT = clamp01(div(sub(s, splat(0.015f)), splat(0.08f - 0.015f)));
    const __m256 gate = mul(mul(gateT, gateT), sub(splat(3.0f), mul(splat(2.0f), gateT)));
    const __m256 gated = greater(gate, zero);
    if (_mm256_movemask_ps(gated) == 0) return storeMixed(px, r, g, b, alpha);

    const __m256 maxIsRed = _mm256_cmp_ps(mx, r, _CMP_EQ_OQ), maxIsGreen = _mm256_cmp_ps(mx, g, _CMP_EQ_OQ);
    const __m256 towards = select(maxIsRed, sub(g, b), select(maxIsGreen, sub(b, r), sub(r, g)));
    const __m256 sextantStart = select(maxIsRed, _mm256_and_ps(less(g, b), splat(6.0f)), select(maxIsGreen, splat(2.0f), splat(4.0f)));
    const __m256 h = _mm256_and_ps(chromatic, div(add(div(towards, d), sextantStart), splat(6.0f)));

    __m256 activeSum = zero, hueSum = zero, saturationSum = zero, luminanceSum = zero;
    __m256 weighed = zero;  // lanes some band weighs
    const __m256 sign = splat(-0.0f), halfWidth = splat(std::max(ColorMixerKernel::kHalfWidth, 0.0001f));
    for (std::size_t i = 0; i < bandCount; ++i) {
        const BandLanes& band = bands[i];
        const __m256 dist = _mm256_andnot_ps(sign, sub(h, splat(band.centre)));
        const __m256 other = sub(one, dist);
        const __m256 circular = select(less(other, dist), other, dist);
        // A lane at or beyond the half width has t = 1: outside the lobe.
        if (_mm256_movemask_ps(_mm256_and_ps(gated, less(circular, halfWidth))) == 0) continue;
        const __m256 t = clamp01(div(circular, halfWidth));
        // Outside the lobe or below the gate: a weight of 0 adds nothing to the sums.
        const __m256 inLobe = _mm256_and_ps(gated, less(t, one));
        weighed = _mm256_or_ps(weighed, inLobe);
        const __m256 w = _mm256_and_ps(inLobe, mul(raisedCosine(t), gate));
        // w × 1 is w, and w × 0 would add +0, which leaves the sum (never −0) as it is.
        if (band.active != 0.0f) activeSum = add(activeSum, w);
        hueSum = add(hueSum, mul(w, splat(band.hue)));
        saturationSum = add(saturationSum, mul(w, splat(band.saturation)));
        luminanceSum = add(luminanceSum, mul(w, splat(band.luminance)));
    }
    if (_mm256_movemask_ps(weighed) == 0) return storeMixed(px, r, g, b, alpha);
    const __m256 inv = div(one, select(less(activeSum, splat(kWeightFloor)), splat(kWeightFloor), activeSum));
    const __m256 dh = clampSigned(mul(hueSum, inv));
    const __m256 dSat = clampSigned(mul(saturationSum, inv));
    const __m256 dLum = clampSigned(mul(luminanceSum, inv));
    const __m256 unshifted = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(dh, zero, _CMP_EQ_OQ),
                                                         _mm256_cmp_ps(dSat, zero, _CMP_EQ_OQ)),
                                           _mm256_cmp_ps(dLum, zero, _CMP_EQ_OQ));
    if (_mm256_movemask_ps(unshifted) == 0xFF) return storeMixed(px, r, g, b, alpha);

    const __m256 shifted = add(h, mul(dh, splat(kHueShiftScale)));
    const __m256 nh = sub(shifted, _mm256_floor_ps(shifted));
    const __m256 ns = clamp01(mul(s, add(one, mul(dSat, splat(kSaturationScale)))));
    const __m256 nl = clamp01(mul(l, add(one, mul(dLum, splat(kLuminanceScale)))));
    const __m256 grey = _mm256_cmp_ps(ns, splat(kGreyEpsilon), _CMP_LE_OQ);
    const __m256 q = select(less(nl, splat(0.5f)), mul(nl, add(one, ns)), sub(add(nl, ns), mul(nl, ns)));
    const __m256 p = sub(mul(splat(2.0f), nl), q);
    __m256 outR = clamp01(hueToChannel(p, q, add(nh, splat(1.0f / 3.0f))));
    __m256 outG = clamp01(hueToChannel(p, q, nh));
    __m256 outB = clamp01(hueToChannel(p, q, sub(nh, splat(1.0f / 3.0f))));
    outR = select(unshifted, r, select(grey, nl, outR));
    outG = select(unshifted, g, select(grey, nl, outG));
    outB = select(unshifted, b, select(grey, nl, outB));
    storeMixed(px, outR, outG, outB, alpha);
}

#undef QUILL_AVX2

}  // namespace

void ColorMixerKernel::applyToRgba(float* pixels, std::size_t pixelCount) const {
    if (!active_) return;
    std::size_t start = 0;
    if (imaging::hasAvx2()) {
        std::array<BandLanes, 8> lanes{};
        for (std::size_t i = 0; i < bandCount_; ++i)
            lanes[i] = {bands_[i].centre, bands_[i].hue, bands_[i].saturation, bands_[i].luminance, bands_[i].active};
        for (; start + 8 <= pixelCount; start += 8) mixEight(lanes.data(), bandCount_, pixels + start * 4);
    }
    for (std::size_t i = start; i < pixelCount; ++i) {
        float* px = pixels + i * 4;
        const Rgb out = mix({px[0], px[1], px[2]});
        px[0] = out.r;
        px[1] = out.g;
        px[2] = out.b;
    }
}

}  // namespace quill
