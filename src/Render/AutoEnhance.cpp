/*
 * Turns a photo's measured statistics into ten edit values. Control runs from measurement to
 * suggestAutoEnhance, which first derives shared weights between 0 and 1 (people, wide range,
 * flatness, backlight, under-exposure) and then feeds them to every value's formula. The weights
 * build on each other, so their order matters: backlight takes people, and under-exposure takes
 * both. The code here keeps no state between calls.
 */
#include "Render/AutoEnhance.h"

#include "Platform/Imaging/RenderContext.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

constexpr double kAnalysisSide = 640;

double c01(double x) { return std::clamp(x, 0.0, 1.0); }

double autoExposureValue(const ImageStats& s, double P, double F, double T, double U) {
    const double range = s.highLuma - s.lowLuma;
    const double M = s.medianLuma < 0.34 ? 0.4 : s.medianLuma > 0.72 ? 0.58 : 0.48;
    // Stops that would bring the highlights to 0.94: 0.47 gives 1. The 1/255 floor keeps the
    // logarithm finite for a black image.
    const double WS = std::log2(0.94 / std::max(1.0 / 255, s.highLuma));
    const double MS = std::log2(M / std::max(1.0 / 255, s.medianLuma));
    double E = ((0.82 * U + 0.55 * (1 - U)) * WS + 0.2 * MS) * (0.35 + 0.65 * F) + 0.28 * U * std::max(0.0, WS);
    if (range > 0.72 && s.localContrastScore > 0.028 && U < 0.25) E = std::min(E, 0.18);
    // Only brightening is capped here, down to 0.22 stops at P = 1; a negative E passes unchanged.
    if (P > 0.35) E = std::min(E, 1.2 * (1 - P) + 0.22 * P);
    E = std::clamp(E, -0.45, 1.2);
    // A backlit photo gets little global exposure, at most 0.1 stops at T = 1; shadows and gamma,
    // which grow with T, do the lifting.
    if (T > 0.25) E = std::min(E, 0.22 * (1 - T) + 0.1 * T);
    return E;
}

double blacksValue(const ImageStats& s, double P, double F) {
    double b = std::min(0.18, std::max(-0.28, F * -3.4 * (s.lowLuma - 0.03)));
    if (P > 0.35) b = std::max(b, -0.28 * (1 - P) - 0.1 * P);
    return b;
}

double gammaValue(const ImageStats& s, double P, double W, double F, double T, double U) {
    const double range = s.highLuma - s.lowLuma;
    // Where the median sits within the range. Staying off 0 and 1 keeps log(p) finite and nonzero
    // for the division below.
    const double p = std::clamp((s.medianLuma - s.lowLuma) / std::max(0.08, range), 0.001, 0.999);
    const double G = s.medianLuma < 0.38 ? 0.45 : s.medianLuma > 0.72 ? 0.58 : 0.5;
    const double g0 = std::log2(std::max(0.05, std::log(G) / std::log(p)));  // the gamma mapping p to G, in stops
    // Strength is F but at least 0.2. With low 0.3, median 0.4, high 0.7: p = 0.25, g0 = −1, and F
    // = 1 gives 1, limited to 0.22.
    const double g = std::clamp(F <= 0.2 ? -0.2 * g0 : -F * g0, -0.22, 0.22);
    const double lifted = g + 0.1 * T * (1 - 0.65 * P);
    const double cap = T * (0.24 * U + 0.28 * (1 - U)) + 0.22 * (1 - T);
    double v = std::max(-0.22, std::min(cap, lifted));
    if (U > 0.2) v = std::max(v, 0.06 * U);
    return v * (1 - 0.8 * W);
}

}  // namespace

// Without a face, a skin share of 0.06 gives 0, 0.13 gives 0.5 and 0.2 or more gives 1.
double peopleWeight(const ImageStats& stats, int faceCount) {
    return std::max(faceCount > 0 ? 1.0 : 0.0, c01((stats.skinFraction - 0.06) / 0.14));
}

double backlightScore(const ImageStats& s, double P) {
    const double range = s.highLuma - s.lowLuma;
    // A median of 0.36 or more, or highlights at 0.75 or less, make the product 0; range and deep
    // blacks only scale it.
    return (1 - 0.68 * P) * (0.55 + 0.45 * c01((range - 0.48) / 0.28)) * c01((0.36 - s.medianLuma) / 0.26) *
           c01((s.highLuma - 0.75) / 0.15) * (0.85 + 0.15 * c01((0.08 - s.lowLuma) / 0.08));
}

double underexposureScore(const ImageStats& s, double P, double T) {
    return (1 - 0.92 * c01(T / 0.35)) * (1 - 0.58 * P) * c01((0.9 - s.highLuma) / 0.32) *
           std::max(c01((0.72 - s.highLuma) / 0.3), 0.85 * c01((0.42 - s.medianLuma) / 0.28));
}

AutoEnhanceSuggestion suggestAutoEnhance(const ImageStats& s, int faceCount, const WhiteBalanceSuggestion& wb) {
    const double range = s.highLuma - s.lowLuma;
    const double P = peopleWeight(s, faceCount);
    const double W = c01((range - 0.58) / 0.22);
    const double F = std::clamp((0.72 - range) / 0.24, 0.12, 1.0) * (1 - 0.45 * P);
    const double T = backlightScore(s, P);
    const double U = underexposureScore(s, P, T);

    AutoEnhanceSuggestion out;
    out.exposure = autoExposureValue(s, P, F, T, U);
    out.warmth = wb.warmth * (1 - 0.08 * P);
    out.tint = wb.tint * (1 - 0.08 * P);
    out.shadows = std::min(0.55, std::max(0.0, 0.55 * T * (1 - 0.6 * P)));
    out.blacks = blacksValue(s, P, F);
    out.whites = std::clamp(F * 3 * (0.97 - s.highLuma), -0.18, 0.28) * (1 - 0.75 * T);
    out.gamma = gammaValue(s, P, W, F, T, U);

    const double sat = s.meanSaturation, lc = s.localContrastScore, detail = s.detailScore;
    const double lowSaturation = c01((0.24 - sat) / 0.16) * (1 - 0.78 * P) * (1 - 0.82 * W);
    // Saturation 0.16 with P = W = 0 gives 1.55 × 0.2 × 0.5 = 0.155; from 0.24 upwards the weight
    // is 0.
    out.vibrance = std::min(0.22 * (1 - P) + 0.06 * P, std::min(0.22, std::max(-0.08, 1.55 * (0.36 - sat) * lowSaturation)));

    const double lowContrast = c01((0.028 - lc) / 0.018) * (1 - W) * (1 - 0.68 * P);
    out.clarity = std::min(0.22 * (1 - P) + 0.05 * P, std::min(0.22, std::max(0.0, 20 * (0.028 - lc) * lowContrast)));

    const double lowDetail = c01((0.085 - detail) / 0.045) * (1 - 0.88 * W) * (1 - 0.72 * P);
    // Low detail alone is not enough: without low contrast, at most a fifth of the sharpening
    // remains.
    const double k = std::min(lowContrast + 0.2, lowDetail);
    const double noisePenalty = 10 * std::max(0.0, s.noiseScore - 0.03);
    out.sharpen = std::min(0.18 * (1 - P) + 0.05 * P, std::min(0.18, std::max(0.0, (6.8 * (0.085 - detail) - noisePenalty) * k)));
    return out;
}

AutoEnhanceSuggestion analyzeAutoEnhance(const Image& image, int faceCount) {
    const RenderContext context;  // a fresh one per analysis: photos share nothing
    const auto stats = measureImageStats(image, context, kAnalysisSide);
    // Returns before the white balance is estimated, so warmth and tint stay 0 too.
    if (!stats || stats->sampleCount < 1) return {};
    return suggestAutoEnhance(*stats, faceCount, estimateWhiteBalance(image));
}

}  // namespace quill
