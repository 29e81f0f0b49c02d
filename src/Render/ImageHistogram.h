#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/RawValue.h"

#include <QString>

#include <array>
#include <optional>
#include <span>
#include <utility>

// The four-channel histogram behind the editor's histogram view, the scale with which
// the view draws it, and percentiles of a histogram.
//
// Counting, on 8-bit sRGB pixels of a copy bounded to a long side of `maxDimension`
// (StatsBitmap.h): every pixel whose alpha is 255 adds 1 to red[R], green[G], blue[B]
// and luma[round(0.2126 R + 0.7152 G + 0.0722 B)] (Rec. 709 weights, halves rounded
// up, computed exactly in integers); pixels with any transparency are not counted.
// Each bin is then divided by the number of counted pixels, so every channel sums to
// 1; with nothing counted every bin is 0 (the empty histogram).
//
// Pure functions of their inputs, safe on any thread; counting runs on all cores.
// Nothing fails: unmeasurable input gives the empty histogram.
namespace quill {

// How the histogram view shows the record: the three colour channels or luma alone.
enum class HistogramDisplayMode { rgb, mono };

constexpr auto rawValueTable(HistogramDisplayMode) {
    using M = HistogramDisplayMode;
    return std::array{std::pair{M::rgb, "rgb"}, std::pair{M::mono, "mono"}};
}
// Localised "histogram.rgb" or "histogram.mono".
QString title(HistogramDisplayMode mode);

// Where the view compresses tall spikes: a normalised bar height u ≤ k maps linearly to
// 0...target, the rest k...1 to target...1.
struct HistogramKnee {
    double k = 0;
    double target = 0;
    bool operator==(const HistogramKnee&) const = default;
};

struct HistogramDisplayScale {
    float peak = 0.0001f;  // bars are drawn relative to this value
    std::optional<HistogramKnee> knee;
    bool operator==(const HistogramDisplayScale&) const = default;
};

struct ImageHistogram {
    using Bins = std::array<float, 256>;
    Bins red{};
    Bins green{};
    Bins blue{};
    Bins luma{};

    bool operator==(const ImageHistogram&) const = default;

    // Histogram of a bitmap drawn at a long side of at most maxDimension (shrunk by area
    // averaging when larger). A null bitmap gives the empty histogram.
    static ImageHistogram fromBitmap(const Bitmap& bitmap, double maxDimension);
    // Histogram of an image rendered with `context` at its bounded size
    // (renderStatsBitmap); the empty histogram when the image is unbounded, 2 pixels or
    // less on a side, or the render fails.
    static ImageHistogram fromImage(const Image& image, const RenderContext& context, double maxDimension);

    // The scale for drawing the shown channels (luma for mono, else red, green and blue):
    //   1. the inner bins 4...251 of the shown channels, sorted in descending order;
    //   2. when their largest value is below 0.0001: peak = the largest of all bins of
    //      the shown channels, at least 0.0001, and no knee;
    //   3. else peak = the largest inner value and p98 = the value at position
    //      floor(count / 50) of the sorted list (position 14 of 744 for three channels);
    //      when p98 ≥ 0.0001 and peak > 4 × p98 there is a knee:
    //        k = p98 / peak,  target = k + (0.7 − k) × min(1, (peak / p98 − 4) × 0.25).
    HistogramDisplayScale displayScale(HistogramDisplayMode mode) const;
};

// The value (0...1) at which a 256-bin histogram reaches `fraction` (clamped to 0...1;
// NaN counts as 0) of its total: i / 255 for the first bin i whose running total,
// summed from bin 0, reaches total × fraction; 1 when none does. A histogram without
// exactly 256 bins, or whose total is 0 or less, gives 0.
double histogramPercentile(std::span<const float> bins, double fraction);

}  // namespace quill
