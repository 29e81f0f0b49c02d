#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/ImageHistogram.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Measurements of a small copy of a photo on which the auto-enhance suggestion rests
// (AutoEnhance.h): luma percentiles, saturation, detail, local contrast, noise, the
// share of skin tones and a sample of neutral pixels.
//
// Luma here is the Rec. 709 weighting of sRGB-encoded values in 0...1:
//   L = 0.2126 × R ÷ 255 + 0.7152 × G ÷ 255 + 0.0722 × B ÷ 255      (pixelLuma)
//
// Per-pixel statistics (computePixelStats) visit the interior pixels (rows 1...h−2,
// columns 1...w−2, scan order) whose alpha is 255. With R, G, B the pixel's bytes / 255,
// L its luma and Ll, Lr, Lu, Ld the lumas of its left, right, upper and lower neighbours:
//   saturation  S = (max − min) / max of R, G, B   (0 when max ≤ 0.0001)
//   gradient    g = hypot((Lr − Ll) / 2, (Ld − Lu) / 2)
//   Laplacian   c = |Ll + Lr + Lu + Ld − 4 L|
//   deviation   d = |L − (Ll + Lr + Lu + Ld + L) / 5|
//   noise       n = max(0, c − 0.75 g)
//   skin        0.14 < L < 0.88, 0.08 < S < 0.58, R > G, G ≥ 0.9 B, 0.02 < R − G < 0.32
//   neutral     0.08 < L < 0.92 and S < 0.35
// meanSaturation, detailScore (g + 0.75 c), localContrastScore (d), noiseScore (n) and
// skinFraction are means over the n visited pixels (divided by max(1, n));
// neutralMeanSaturation is the mean S of the neutral ones (divided by max(1, m)); the
// first 1024 neutral pixels in scan order are kept as samples. A bitmap below 3 pixels
// on a side gives all zeros and no samples.
//
// Pure functions, safe on any thread; the pixel loop runs on all cores and sums in a
// fixed order, so results do not depend on the number of threads.
namespace quill {

struct ImageStats {
    struct Sample {
        double luma = 0;
        double saturation = 0;
        bool operator==(const Sample&) const = default;
    };

    ImageHistogram histogram;        // of the analysed copy
    double medianLuma = 0;           // luma histogram's 50 % point, 0...1
    double lowLuma = 0;              // 2 %
    double highLuma = 0;             // 98 %
    double meanSaturation = 0;
    double neutralMeanSaturation = 0;
    double detailScore = 0;
    double localContrastScore = 0;
    double noiseScore = 0;
    std::int64_t sampleCount = 0;    // visited pixels
    double skinFraction = 0;
    std::vector<Sample> neutralSamples;

    bool operator==(const ImageStats&) const = default;
};

inline constexpr std::size_t kMaxNeutralSamples = 1024;

// The luma of pixel (x, y) of an RGBA8 buffer `rowWidth` pixels wide. The caller
// passes only positions whose three colour bytes lie inside the buffer.
double pixelLuma(int x, int y, int rowWidth, const std::uint8_t* rgba);

// The per-pixel part of ImageStats (histogram and percentiles left at zero).
ImageStats computePixelStats(const Bitmap& bitmap);

// The whole record for an image: renderStatsBitmap at maxDimension with `context`, its
// histogram, the luma percentiles at 0.5, 0.02 and 0.98, and computePixelStats. None
// when no bitmap can be rendered (unbounded or tiny extent, failed render).
std::optional<ImageStats> measureImageStats(const Image& image, const RenderContext& context,
                                            double maxDimension = 640);

}  // namespace quill
