/*
 * Condenses a photo into brightness, colour, texture and noise figures. measureImageStats renders
 * a bounded bitmap, hands it to computePixelStats, then adds the histogram and its percentiles.
 * computePixelStats splits the interior rows into chunks, has measureRow fill one Partial per
 * chunk in parallel, and merges these in row order on the calling thread. The luma table is
 * constant once built, so workers share it without a lock.
 */
#include "Render/ImageStats.h"

#include "Platform/Imaging/Parallel.h"
#include "Render/StatsBitmap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quill {

double pixelLuma(int x, int y, int rowWidth, const std::uint8_t* rgba) {
    // Widening to 64 bits before multiplying keeps the offset from overflowing int in large
    // buffers.
    const std::uint8_t* p = rgba + (std::int64_t(x) + std::int64_t(y) * rowWidth) * 4;
    return 0.2126 * p[0] / 255 + 0.7152 * p[1] / 255 + 0.0722 * p[2] / 255;
}

namespace {

// The three weighted terms of pixelLuma per byte value: summed in the same order they
// give exactly pixelLuma's result.
struct LumaTerms {
    std::array<double, 256> r, g, b;
    LumaTerms() {
        for (int v = 0; v < 256; ++v) {
            r[std::size_t(v)] = 0.2126 * v / 255;
            g[std::size_t(v)] = 0.7152 * v / 255;
            b[std::size_t(v)] = 0.0722 * v / 255;
        }
    }
    double operator()(const std::uint8_t* p) const { return r[p[0]] + g[p[1]] + b[p[2]]; }
};

const LumaTerms& lumaTerms() {
    static const LumaTerms terms;
    return terms;
}

// Sums of one stretch of rows, combined in row order afterwards.
struct Partial {
    double saturation = 0, neutralSaturation = 0, detail = 0, contrast = 0, noise = 0;
    std::int64_t visited = 0, neutral = 0, skin = 0;
    std::vector<ImageStats::Sample> samples;
};

// Needs 1 ≤ y ≤ height − 2, because the rows above and below are read too.
void measureRow(const Bitmap& bitmap, int y, const LumaTerms& luma, Partial& s) {
    const int w = bitmap.width();
    const std::uint8_t* up = bitmap.row(y - 1);
    const std::uint8_t* row = bitmap.row(y);
    const std::uint8_t* down = bitmap.row(y + 1);
    for (int x = 1; x < w - 1; ++x) {
        const std::uint8_t* p = row + std::int64_t(x) * 4;
        if (p[3] != 255) continue;
        const double R = p[0] / 255.0, G = p[1] / 255.0, B = p[2] / 255.0;
        const double L = luma(p);
        const double Ll = luma(p - 4), Lr = luma(p + 4);
        const double Lu = luma(up + std::int64_t(x) * 4), Ld = luma(down + std::int64_t(x) * 4);

        const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
        const double S = mx > 0.0001 ? (mx - mn) / mx : 0.0;
        const double gx = (Lr - Ll) / 2, gy = (Ld - Lu) / 2;
        const double g = std::sqrt(gx * gx + gy * gy);
        const double c = std::abs(Ll + Lr + Lu + Ld - 4 * L);
        // Algebraically c / 5, since the centre is one of the five averaged values.
        const double d = std::abs(L - (Ll + Lr + Lu + Ld + L) / 5);
        // Subtracting part of the gradient discounts edges: a lone 0.5 among 0.4 neighbours has g
        // = 0 and c = 0.4, so n = 0.4, while a step (Lr = 0.6, the rest 0.2) has g = 0.2 and c =
        // 0.4, so n = 0.25.
        const double n = std::max(0.0, c - 0.75 * g);

        s.saturation += S;
        s.detail += g + 0.75 * c;
        s.contrast += d;
        s.noise += n;
        ++s.visited;
        if (L > 0.14 && L < 0.88 && S > 0.08 && S < 0.58 && R > G && G >= 0.9 * B && R - G > 0.02 && R - G < 0.32)
            ++s.skin;
        if (L > 0.08 && L < 0.92 && S < 0.35) {
            s.neutralSaturation += S;
            ++s.neutral;
            // A chunk cannot know how many samples earlier rows yield, so each may fill the whole
            // quota and the merge trims the total. The sums above continue past the quota.
            if (s.samples.size() < kMaxNeutralSamples) s.samples.push_back({L, S});
        }
    }
}

}  // namespace

ImageStats computePixelStats(const Bitmap& bitmap) {
    ImageStats stats;
    if (bitmap.isNull() || bitmap.width() < 3 || bitmap.height() < 3) return stats;
    const LumaTerms& luma = lumaTerms();
    const std::int64_t interiorRows = bitmap.height() - 2;
    // About 16384 pixels per chunk: a width of 640 gives 25 rows, a width above 16384 gives 1. The
    // split ignores the thread count, so the sums round the same way on any machine load.
    const std::int64_t rowsPerChunk = std::max<std::int64_t>(1, (std::int64_t(1) << 14) / bitmap.width());
    std::vector<Partial> partial(std::size_t((interiorRows + rowsPerChunk - 1) / rowsPerChunk));
    imaging::parallelFor(interiorRows, rowsPerChunk, [&](std::int64_t r0, std::int64_t r1) {
        // The slot index relies on r0 being a multiple of rowsPerChunk; separate slots need no
        // lock.
        Partial& s = partial[std::size_t(r0 / rowsPerChunk)];
        for (std::int64_t r = r0; r < r1; ++r) measureRow(bitmap, int(r + 1), luma, s);
    });

    Partial all;
    for (const Partial& s : partial) {
        all.saturation += s.saturation;
        all.neutralSaturation += s.neutralSaturation;
        all.detail += s.detail;
        all.contrast += s.contrast;
        all.noise += s.noise;
        all.visited += s.visited;
        all.neutral += s.neutral;
        all.skin += s.skin;
        for (const auto& sample : s.samples) {
            // Leaves only the sample loop; later chunks still add their sums.
            if (stats.neutralSamples.size() >= kMaxNeutralSamples) break;
            stats.neutralSamples.push_back(sample);
        }
    }
    // With no opaque pixel the sums are 0, and dividing by 1 gives 0 rather than NaN.
    const double n = double(std::max<std::int64_t>(1, all.visited));
    stats.meanSaturation = all.saturation / n;
    stats.neutralMeanSaturation = all.neutralSaturation / double(std::max<std::int64_t>(1, all.neutral));
    stats.detailScore = all.detail / n;
    stats.localContrastScore = all.contrast / n;
    stats.noiseScore = all.noise / n;
    stats.sampleCount = all.visited;
    stats.skinFraction = double(all.skin) / n;
    return stats;
}

std::optional<ImageStats> measureImageStats(const Image& image, const RenderContext& context, double maxDimension) {
    const auto bitmap = renderStatsBitmap(image, context, maxDimension);
    if (!bitmap || bitmap->isNull()) return std::nullopt;
    // The histogram counts the same bounded copy the pixel statistics read, so one
    // render serves both.
    ImageStats stats = computePixelStats(*bitmap);
    stats.histogram = ImageHistogram::fromBitmap(*bitmap, maxDimension);
    stats.medianLuma = histogramPercentile(stats.histogram.luma, 0.5);
    stats.lowLuma = histogramPercentile(stats.histogram.luma, 0.02);
    stats.highLuma = histogramPercentile(stats.histogram.luma, 0.98);
    return stats;
}

}  // namespace quill
