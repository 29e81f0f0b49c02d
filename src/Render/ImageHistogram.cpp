/*
 * Counts a bitmap's opaque pixels into four 256-bin channels, normalises them, and derives a
 * drawing scale and percentiles from finished bins. Both factories first obtain a size-bounded
 * bitmap and then share one counting routine, so they differ only in where the pixels come from.
 * Counting fills separate partial tables in parallel and sums them after the loop; no state
 * outlives a call.
 */
#include "Render/ImageHistogram.h"

#include "Platform/Imaging/Parallel.h"
#include "Platform/L10n.h"
#include "Render/StatsBitmap.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace quill {

QString title(HistogramDisplayMode mode) {
    return L10n::text(mode == HistogramDisplayMode::mono ? "histogram.mono" : "histogram.rgb");
}

namespace {

// Counts of one stretch of rows: red, green, blue and luma, 256 bins each.
using Counts = std::array<std::uint32_t, 4 * 256>;

// round(0.2126 R + 0.7152 G + 0.0722 B), halves up: the weights in ten-thousandths
// sum to exactly 10000, so the integer form is the decimal formula without rounding
// error (a double evaluation can land just below a half).
inline int lumaBin(int r, int g, int b) { return (2126 * r + 7152 * g + 722 * b + 5000) / 10000; }

ImageHistogram countOpaquePixels(const Bitmap& bitmap) {
    ImageHistogram histogram;
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) return histogram;
    const int width = bitmap.width();
    // About 65536 pixels per chunk, but at least one row. At width 1000 that is 65 rows, so a
    // height of 667 gives 11 chunks, the last with 17 rows.
    const std::int64_t rowsPerChunk = std::max<std::int64_t>(1, (std::int64_t(1) << 16) / width);
    const std::int64_t chunks = (bitmap.height() + rowsPerChunk - 1) / rowsPerChunk;
    std::vector<Counts> partial(std::size_t(chunks), Counts{});
    imaging::parallelFor(bitmap.height(), rowsPerChunk, [&](std::int64_t y0, std::int64_t y1) {
        // Each chunk writes its own table, so the increments need no lock. The index relies on
        // ranges starting at multiples of rowsPerChunk.
        Counts& c = partial[std::size_t(y0 / rowsPerChunk)];
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::uint8_t* p = bitmap.row(int(y));
            for (int x = 0; x < width; ++x, p += 4) {
                if (p[3] != 255) continue;
                ++c[p[0]];
                ++c[256 + p[1]];
                ++c[512 + p[2]];
                ++c[768 + lumaBin(p[0], p[1], p[2])];
            }
        }
    });
    std::array<std::uint64_t, 4 * 256> total{};
    for (const Counts& c : partial)
        for (std::size_t i = 0; i < total.size(); ++i) total[i] += c[i];
    std::uint64_t counted = 0;
    // A counted pixel adds exactly one to red, so the red bins alone give the divisor for all four
    // channels.
    for (std::size_t i = 0; i < 256; ++i) counted += total[i];
    if (counted == 0) return histogram;
    const double n = double(counted);
    for (std::size_t i = 0; i < 256; ++i) {
        histogram.red[i] = float(double(total[i]) / n);
        histogram.green[i] = float(double(total[256 + i]) / n);
        histogram.blue[i] = float(double(total[512 + i]) / n);
        histogram.luma[i] = float(double(total[768 + i]) / n);
    }
    return histogram;
}

}  // namespace

ImageHistogram ImageHistogram::fromBitmap(const Bitmap& bitmap, double maxDimension) {
    return countOpaquePixels(boundedBitmap(bitmap, maxDimension));
}

ImageHistogram ImageHistogram::fromImage(const Image& image, const RenderContext& context, double maxDimension) {
    const auto bitmap = renderStatsBitmap(image, context, maxDimension);
    return bitmap ? countOpaquePixels(*bitmap) : ImageHistogram{};
}

HistogramDisplayScale ImageHistogram::displayScale(HistogramDisplayMode mode) const {
    std::vector<const Bins*> shown;
    if (mode == HistogramDisplayMode::mono)
        shown = {&luma};
    else
        shown = {&red, &green, &blue};

    std::vector<float> inner;
    inner.reserve(shown.size() * 248);
    // Leaving out four bins at each end keeps spikes of near-black or near-white pixels from
    // flattening the rest of the drawing.
    for (const Bins* bins : shown) inner.insert(inner.end(), bins->begin() + 4, bins->begin() + 252);
    std::sort(inner.begin(), inner.end(), std::greater<>());

    constexpr float kFloor = 0.0001f;
    HistogramDisplayScale scale;
    if (inner.empty() || inner.front() < kFloor) {
        float peak = kFloor;
        for (const Bins* bins : shown) peak = std::max(peak, *std::max_element(bins->begin(), bins->end()));
        scale.peak = peak;
        return scale;
    }
    const float peak = inner.front();
    const float p98 = inner[inner.size() / 50];
    scale.peak = peak;
    // With peak 0.06 and p98 0.01, k is 0.167 and target 0.433. At a ratio of 4 target would equal
    // k, so the compression sets in gradually; from a ratio of 8 it stays at 0.7.
    if (p98 >= kFloor && peak > 4 * p98) {
        const double k = double(p98) / double(peak);
        const double target = k + (0.7 - k) * std::min(1.0, (double(peak) / double(p98) - 4) * 0.25);
        scale.knee = HistogramKnee{k, target};
    }
    return scale;
}

double histogramPercentile(std::span<const float> bins, double fraction) {
    if (bins.size() != 256) return 0;
    double total = 0;
    for (const float v : bins) total += v;
    if (!(total > 0)) return 0;
    const double f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;  // NaN counts as 0
    const double threshold = total * f;
    double running = 0;
    // With 0.5 in bins 10 and 20, fraction 0.5 gives 10/255 and 0.6 gives 20/255. Fraction 0 gives
    // 0 even when bin 0 is empty.
    for (std::size_t i = 0; i < bins.size(); ++i) {
        running += bins[i];
        if (running >= threshold) return double(i) / 255.0;
    }
    return 1;
}

}  // namespace quill
