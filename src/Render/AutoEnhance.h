#pragma once
#include "Platform/Imaging/Image.h"
#include "Render/ImageStats.h"
#include "Render/WhiteBalanceEstimate.h"

// Auto-enhance: ten suggested tone and colour values for a photo, measured from a
// 640-pixel copy of it (measureImageStats) and its white balance
// (estimateWhiteBalance). Each value is meant for the edit field of the same name.
//
// With median, low, high, sat, detail, lc, noise, skin from ImageStats, c01 = clamp to
// 0...1, range = high − low and a face count:
//   people      P = max(faces > 0 ? 1 : 0, c01((skin − 0.06) / 0.14))
//   wide range  W = c01((range − 0.58) / 0.22)
//   flatness    F = clamp((0.72 − range) / 0.24, 0.12, 1) × (1 − 0.45 P)
//   backlight   T = (1 − 0.68 P) × (0.55 + 0.45 c01((range − 0.48) / 0.28))
//                   × c01((0.36 − median) / 0.26) × c01((high − 0.75) / 0.15)
//                   × (0.85 + 0.15 c01((0.08 − low) / 0.08))
//   under-exp.  U = (1 − 0.92 c01(T / 0.35)) × (1 − 0.58 P) × c01((0.9 − high) / 0.32)
//                   × max(c01((0.72 − high) / 0.3), 0.85 c01((0.42 − median) / 0.28))
// and the ten values as written in AutoEnhance.cpp, each clamped to the range below.
// People (detected faces or a noticeable share of skin) damp most corrections.
//
// Neutral result: all ten 0, which leaves an unedited photo unchanged; given when the
// image cannot be measured (unbounded or tiny extent, failed render, no opaque
// interior pixel). A failed white-balance measurement leaves warmth and tint 0 only.
// Pure; safe on any thread; every call renders with its own context.
namespace quill {

struct AutoEnhanceSuggestion {
    double exposure = 0;  // stops, −0.45...1.2
    double warmth = 0;    // −1...1
    double tint = 0;      // −1...1
    double shadows = 0;   // 0...0.55
    double blacks = 0;    // −0.28...0.18
    double whites = 0;    // −0.18...0.28
    double gamma = 0;     // −0.22...0.28
    double vibrance = 0;  // −0.08...0.22
    double clarity = 0;   // 0...0.22
    double sharpen = 0;   // 0...0.18
    bool operator==(const AutoEnhanceSuggestion&) const = default;
};

AutoEnhanceSuggestion analyzeAutoEnhance(const Image& image, int faceCount);

// The suggestion for measured statistics and an already estimated white balance.
AutoEnhanceSuggestion suggestAutoEnhance(const ImageStats& stats, int faceCount, const WhiteBalanceSuggestion& whiteBalance);

double peopleWeight(const ImageStats& stats, int faceCount);
// T above: high for a dark middle under bright highlights with deep blacks.
double backlightScore(const ImageStats& stats, double people);
// U above: high for an image without bright highlights, or with a dark middle that is
// not backlit.
double underexposureScore(const ImageStats& stats, double people, double backlight);

}  // namespace quill
