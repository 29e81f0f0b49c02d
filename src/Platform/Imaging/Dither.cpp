/*
 * Turns an image into black and white square cells. applyDither chooses a working scale and a cell
 * size, renders the image to 8-bit pixels and lets ditherBitmap rewrite them in place; a reduced
 * image is then enlarged by scaleNearestNeighbor and moved back to the corner of the input. Within
 * ditherBitmap, the averaging and the writing back run in parallel over rows, but the diffusion
 * between them is sequential, because each cell needs the errors of the cells before it.
 */
#include "Platform/Imaging/Dither.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quill {

int ditherCellSize(int dotSize, double longSide, double referenceSize) {
    int d = std::clamp(dotSize, 1, 8);
    // A dot size of 4 with a long side of 4000 and a reference of 2000 gives 2. A dot size of 1 at
    // a quarter scale would round to 0, so the result is held at 1 or more, since callers divide
    // by it.
    if (longSide > referenceSize && referenceSize > 1)
        d = std::max(1, int(std::round(d * referenceSize / longSide)));
    return d;
}

namespace {

// Error diffusion over the cells, in place: values become 0 or 255.
void diffuse(std::vector<float>& cells, int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
        float* row = cells.data() + std::size_t(r) * columns;
        float* below = r + 1 < rows ? row + columns : nullptr;
        for (int c = 0; c < columns; ++c) {
            const float v = row[c];
            const float q = v >= 128 ? 255.f : 0.f;
            // The whole error goes to cells not yet visited: v = 100 becomes 0 and passes on 43.75
            // to the right, then 18.75, 31.25 and 6.25 to the row below. Shares that would fall
            // outside the grid are dropped. Values may leave 0...255 on the way, hence float
            // cells.
            const float e = v - q;
            row[c] = q;
            if (c + 1 < columns) row[c + 1] += e * (7.f / 16.f);
            if (below) {
                if (c > 0) below[c - 1] += e * (3.f / 16.f);
                below[c] += e * (5.f / 16.f);
                if (c + 1 < columns) below[c + 1] += e * (1.f / 16.f);
            }
        }
    }
}

// Dithers the pixels in place with cells of d × d.
void ditherBitmap(Bitmap& bitmap, int d) {
    const int w = bitmap.width(), h = bitmap.height();
    // Rounded up so that partial cells at the right and bottom edges get their own entry: a width
    // of 10 with d = 4 gives 3 columns, the last one 2 pixels wide.
    const int columns = std::max(1, (w + d - 1) / d), rows = std::max(1, (h + d - 1) / d);
    std::vector<float> cells(std::size_t(columns) * std::size_t(rows), 0.f);
    std::uint8_t* bits = bitmap.mutableBits();
    const std::int64_t stride = bitmap.bytesPerRow();

    // Means, one band of cell rows per task.
    imaging::parallelFor(rows, 4, [&](std::int64_t r0, std::int64_t r1) {
        // Each task has its own sums and writes only its own cell rows, so the tasks share no
        // output.
        std::vector<double> sums(static_cast<std::size_t>(columns));
        for (std::int64_t r = r0; r < r1; ++r) {
            std::fill(sums.begin(), sums.end(), 0.0);
            const int y0 = int(r) * d, y1 = std::min(h, y0 + d);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* p = bits + stride * y;
                for (int x = 0; x < w; ++x, p += 4) {
                    const int a = p[3];
                    if (a == 0) continue;
                    if (a == 255) {
                        sums[std::size_t(x / d)] += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                        continue;
                    }
                    // The bitmap holds premultiplied bytes in the reference drawing; the
                    // straight values here are what un-premultiplying them gives back.
                    const double alpha = a / 255.0;
                    // Rounding to a premultiplied byte and dividing again is deliberate, as it
                    // reproduces the loss of 8-bit premultiplied storage: a grey of 128 at alpha
                    // 51 becomes round(25.6) = 26, which counts as 130.
                    const double pr = std::round(p[0] * alpha), pg = std::round(p[1] * alpha), pb = std::round(p[2] * alpha);
                    sums[std::size_t(x / d)] += (0.299 * pr + 0.587 * pg + 0.114 * pb) / alpha;
                }
            }
            for (int c = 0; c < columns; ++c) {
                const int x0 = c * d, x1 = std::min(w, x0 + d);
                // Transparent pixels added nothing to the sum but are counted here, so they darken
                // the cell's mean. Edge cells are divided by their clipped size.
                const int count = (x1 - x0) * (y1 - y0);
                cells[std::size_t(r) * columns + c] = count > 0 ? float(sums[std::size_t(c)] / count) : 0.f;
            }
        }
    });

    diffuse(cells, columns, rows);

    imaging::parallelFor(h, 16, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            std::uint8_t* p = bits + stride * y;
            const float* cellRow = cells.data() + std::size_t(y / d) * columns;
            for (int x = 0; x < w; ++x, p += 4) {
                // Alpha is read but not written, so every pixel keeps its own.
                const int a = p[3];
                // Premultiplied value round(a/255 × v), stored straight: v where a > 0.
                const int v = a > 0 ? int(std::clamp(cellRow[x / d], 0.f, 255.f)) : 0;
                p[0] = p[1] = p[2] = std::uint8_t(v);
            }
        }
    });
}

}  // namespace

Image applyDither(const Image& image, const RenderContext& context, int dotSize, double referenceSize) {
    const Rect e = image.extent().integral();
    // Written as a negated comparison so that a NaN size also returns the input.
    if (image.isEmpty() || e.isInfinite() || !(e.width > 2 && e.height > 2)) return image;
    const double longSide = std::max(e.width, e.height);
    const double s = referenceSize < longSide ? referenceSize / longSide : 1;
    // A reference size of zero or below ends here, because it makes s zero or negative.
    if (!(s > 0) || !std::isfinite(s)) return image;
    const int d = ditherCellSize(dotSize, longSide, referenceSize);

    Image working;
    Rect w;
    // Ratios from 0.999 up are worked at full size, sparing a resampling that would hardly change
    // the size. The test after the dithering must use the same limit, or an image would be
    // enlarged without having been reduced.
    if (s < 0.999) {
        const Image scaled = filters::lanczosScale(image, s, 1);
        w = scaled.extent().integral();
        working = scaled.cropped(w);
    } else {
        working = image.cropped(e);
        w = e;
    }
    auto bitmap = context.renderBitmap(working, w);
    if (!bitmap || bitmap->width() <= 1 || bitmap->height() <= 1) return image;
    FilterTrace::record("dither", {{"cellSize", {double(d)}}, {"scale", {s}}});
    ditherBitmap(*bitmap, d);

    Image result = Image::fromBitmap(*bitmap).translated(w.x, w.y);
    if (s < 0.999) {
        result = scaleNearestNeighbor(result, context, 1 / s);
        // Rounding in both scalings can leave the result slightly off the input's corner and size,
        // so its corner is moved to that of e and the crop below trims what sticks out.
        result = result.translated(e.x - result.extent().x, e.y - result.extent().y);
    }
    return result.cropped(e);
}

Image scaleNearestNeighbor(const Image& image, const RenderContext& context, double factor) {
    const Rect r = image.extent().integral();
    if (image.isEmpty() || r.isInfinite() || !(factor > 0) || !std::isfinite(factor)) return image;
    auto source = context.renderBitmap(image, r);
    if (!source) return image;
    const double fw = std::max(1.0, std::round(r.width * factor)), fh = std::max(1.0, std::round(r.height * factor));
    // The size is checked as 64-bit integers before the next line narrows it to int.
    if (!Bitmap::checkSize(std::int64_t(fw), std::int64_t(fh), context.pixelBudget())) return image;
    auto target = Bitmap::allocateForOverwrite(int(fw), int(fh), context.pixelBudget());
    if (!target) return image;
    const int sw = source->width(), sh = source->height(), tw = target->width(), th = target->height();
    // Destination pixel centres mapped back to the source, as drawing without
    // interpolation does.
    std::vector<int> columns(static_cast<std::size_t>(tw));
    // Scaling 2 source columns to 5 maps the centres to 0.2, 0.6, 1.0, 1.4 and 1.8, so the columns
    // read are 0, 0, 1, 1, 1. The min keeps the index on the last column whatever the rounding.
    for (int x = 0; x < tw; ++x) columns[std::size_t(x)] = std::min(sw - 1, int((x + 0.5) * sw / tw));
    std::uint8_t* bits = target->mutableBits();
    imaging::parallelFor(th, 32, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::uint8_t* src = source->row(std::min(sh - 1, int((double(y) + 0.5) * sh / th)));
            std::uint8_t* dst = bits + target->bytesPerRow() * y;
            for (int x = 0; x < tw; ++x) std::memcpy(dst + 4 * x, src + 4 * columns[std::size_t(x)], 4);
        }
    });
    FilterTrace::record("nearestNeighborScale", {{"factor", {factor}}});
    return Image::fromBitmap(*target).translated(r.x * factor, r.y * factor);
}

}  // namespace quill
