/*
 * Turns a grey mask into strokes, and strokes into groups with one roughly square window each. The
 * mask is first shrunk with a maximum filter, and the connected areas of that small copy supply
 * seeds for flood fills that label the full-size pixels. Labelled strokes become components with
 * padded rectangles, which are then packed into shared windows no larger than the tile's core
 * where possible. The label map ties the steps together: 0 means unlabelled, a label is set once,
 * and groupMask later reads the map to cut one group's strokes out of the mask. Pixel rows run
 * from the top while rectangles have y pointing up, so each conversion between them flips the
 * rows.
 */
#include "Inpainting/LaMaMaskRegionPlanner.h"

#include "Platform/Imaging/Parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quill {
namespace LaMaMaskRegionPlanner {
namespace {

// Strictly greater, so a pixel exactly at the threshold is unpainted. Reduction, seeding and
// filling all use this one test, which keeps them agreeing on which pixels belong to strokes.
bool counts(std::uint8_t value) { return value > kMaskThreshold; }

// Rounds halves away from zero, as every rounding of the planner does.
int roundedToInt(double v) { return int(std::lround(v)); }

// Negative insets push every edge outward by d; callers intersect the result with the extent
// because it can reach past it.
Rect grown(const Rect& r, double d) { return r.insetBy(-d, -d); }

// The larger-area-first order of components; ties by the smaller padded minimum x,
// then y. A stable sort keeps full ties in the order they were found.
bool componentBefore(const LaMaMaskComponent& a, const LaMaMaskComponent& b) {
    // Areas compare only within one list: the coarse list counts pixels of the reduced copy, the
    // final list counts full-size pixels.
    if (a.area != b.area) return a.area > b.area;
    if (a.paddedRect.minX() != b.paddedRect.minX()) return a.paddedRect.minX() < b.paddedRect.minX();
    return a.paddedRect.minY() < b.paddedRect.minY();
}
void sortComponents(std::vector<LaMaMaskComponent>& components) {
    std::stable_sort(components.begin(), components.end(), componentBefore);
}

// A rectangle of the reduced copy's pixels [c0, c1] × [r0, r1] (rows from the top)
// in the extent's coordinates.
Rect coarseRect(int c0, int c1, int r0, int r1, int analysisHeight, double inv, const Rect& e) {
    const double x = e.minX() + c0 * inv;
    // Row r1 is the lowest one, so it gives the bottom edge. With 4 rows, inv 2 and rows 1 to 2, y
    // is (4 - 1 - 2) × 2 = 2 and top is (4 - 1) × 2 = 6, two rows of height 2.
    const double y = e.minY() + (analysisHeight - 1 - r1) * inv;
    const double right = e.minX() + (c1 + 1) * inv;
    const double top = e.minY() + (analysisHeight - r0) * inv;
    return {x, y, right - x, top - y};
}

// The square-up shared by windowSide and squareWindow.
Rect squaredRect(const Rect& r, const Rect& e) {
    // The target is limited on each axis separately, so the result is square only where the extent
    // has room. A 100 × 40 rectangle becomes 100 × 100 in a 1000 × 800 extent, but 100 × 60 in a
    // 1000 × 60 one.
    const double side = std::min(std::max(r.width, r.height), std::max(e.width, e.height));
    const double targetWidth = std::min(side, e.width);
    const double targetHeight = std::min(side, e.height);
    double x = r.x, y = r.y, w = r.width, h = r.height;
    if (w < targetWidth) {
        x = r.midX() - targetWidth / 2;
        w = targetWidth;
    }
    if (h < targetHeight) {
        y = r.midY() - targetHeight / 2;
        h = targetHeight;
    }
    w = std::min(w, e.width);
    h = std::min(h, e.height);
    // A window that sticks out is moved inward, not cut, so it keeps its size. For example x = -45
    // with width 100 becomes x = 0. Width and height were limited to the extent just above, so the
    // shift back from the far edge cannot push it past the near one.
    if (x < e.minX()) x = e.minX();
    if (y < e.minY()) y = e.minY();
    if (x + w > e.maxX()) x = e.maxX() - w;
    if (y + h > e.maxY()) y = e.maxY() - h;
    return Rect{x, y, w, h}.intersected(e);
}

// Labels the 8-connected pixels reachable from the stack within the bounds and
// returns how many were popped; `touched` grows to cover them.
struct FillResult {
    std::int64_t count = 0;
    // The bounds start inverted so that the first popped pixel sets all four. They mean nothing
    // while count is 0.
    PixelBounds touched{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
};

// The caller must label each seed before pushing it, since the fill labels only the neighbours it
// finds. Labelling on push rather than on pop means a pixel enters the stack once, so count is the
// true number of pixels. The stack is empty on return and can be reused for the next stroke.
FillResult floodFill(std::vector<std::int64_t>& stack, const std::uint8_t* bytes, std::uint16_t* labels, int width,
                     const PixelBounds& b, std::uint16_t label) {
    FillResult result;
    while (!stack.empty()) {
        const std::int64_t p = stack.back();
        stack.pop_back();
        ++result.count;
        const int x = int(p % width);
        const int y = int(p / width);
        result.touched.firstColumn = std::min(result.touched.firstColumn, x);
        result.touched.lastColumn = std::max(result.touched.lastColumn, x);
        result.touched.firstRow = std::min(result.touched.firstRow, y);
        result.touched.lastRow = std::max(result.touched.lastRow, y);
        for (int dy = -1; dy <= 1; ++dy) {
            const int ny = y + dy;
            if (ny < b.firstRow || ny > b.lastRow) continue;
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                if ((dx == 0 && dy == 0) || nx < b.firstColumn || nx > b.lastColumn) continue;
                const std::int64_t q = std::int64_t(ny) * width + nx;
                // Any non-zero label stops the fill, so strokes labelled earlier are never
                // overwritten and the order of the fills decides who owns a contested pixel.
                if (!counts(bytes[q]) || labels[q] != 0) continue;
                labels[q] = label;
                stack.push_back(q);
            }
        }
    }
    return result;
}

// The padded rectangle of a labelled stroke's pixel bounds.
Rect paddedPixelRect(const PixelBounds& t, int height, const Rect& e, int margin) {
    // Bounds are inclusive, hence the + 1 in both sizes. With height 10 and rows 2 to 4, the
    // rectangle starts 10 - 1 - 4 = 5 above the bottom and is 3 high.
    const Rect bounds{e.minX() + t.firstColumn, e.minY() + (height - 1 - t.lastRow), double(t.lastColumn + 1 - t.firstColumn),
                      double(t.lastRow - t.firstRow + 1)};
    return grown(bounds, margin).intersected(e);
}

// A group under construction. `loose` is the union of its members' padded rectangles, not yet
// squared, and `side` must stay equal to windowSide(loose) because the merge costs subtract its
// square.
struct MutableGroup {
    std::vector<int> componentIDs;
    Rect loose;
    double side = 0;
};

}  // namespace

// The division drops the remainder: a tile of 512 gives 102. At the switch, 324 gives 64 and 325
// gives 65, so the margin does not shrink as the tile grows.
int margin(int tile) { return tile < 325 ? 64 : tile / 5; }

// The part of the tile left after the feather is taken off both sides, never below 64. A tile of
// 512 with radius 2.5 gives 512 - 2 × 3 = 506; a negative or non-finite radius counts as 0.
int core(int tile, double featherRadius) {
    const double r = std::isfinite(featherRadius) ? std::max(0.0, featherRadius) : 0.0;
    return std::max(64, tile - 2 * int(std::ceil(r)));
}

// Both sizes must be positive. The scale never exceeds 1, so small masks are analysed at full
// size, and each side keeps at least one pixel. inverseScale comes from the scale before the sides
// are rounded, so a reduced index times inverseScale can miss the true edge slightly; users of it
// clamp or intersect.
AnalysisSize analysisSize(int width, int height) {
    const double s = std::min(double(kAnalysisSide) / std::max(width, height), 1.0);
    AnalysisSize a;
    a.width = std::max(1, roundedToInt(width * s));
    a.height = std::max(1, roundedToInt(height * s));
    a.inverseScale = s > 0 ? 1 / s : 1;
    return a;
}

// Taking the maximum keeps a single painted pixel visible in the reduced copy, where an average
// could sink it below the threshold and lose a thin stroke.
std::vector<std::uint8_t> maxPoolDownsample(const std::uint8_t* source, int w, int h, int tw, int th) {
    std::vector<std::uint8_t> target(std::size_t(std::max(0, tw)) * std::max(0, th), 0);
    if (tw <= 0 || th <= 0 || w <= 0 || h <= 0) return target;
    // Source ranges per target column, end exclusive. When shrinking they leave no gap: w = 10 and
    // tw = 4 give 0-2, 2-5, 5-7 and 7-10. The forced minimum of one column matters when the target
    // is wider than the source.
    std::vector<int> x0(tw), x1(tw);
    for (int x = 0; x < tw; ++x) {
        x0[x] = int(std::int64_t(x) * w / tw);
        x1[x] = std::min<int>(w, std::max<int>(x0[x] + 1, int(std::int64_t(x + 1) * w / tw)));
    }
    // Each range of target rows writes only its own rows and has its own rowMax, so the ranges
    // need no locking. Columns are first reduced over the source rows, then that single row is
    // reduced sideways.
    imaging::parallelFor(th, 8, [&](std::int64_t begin, std::int64_t end) {
        std::vector<std::uint8_t> rowMax(static_cast<std::size_t>(w));
        for (std::int64_t y = begin; y < end; ++y) {
            const int y0 = int(y * h / th);
            const int y1 = std::min<int>(h, std::max<int>(y0 + 1, int((y + 1) * h / th)));
            std::fill(rowMax.begin(), rowMax.end(), 0);
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = source + std::int64_t(sy) * w;
                for (int sx = 0; sx < w; ++sx) rowMax[sx] = std::max(rowMax[sx], row[sx]);
            }
            std::uint8_t* out = target.data() + y * tw;
            for (int x = 0; x < tw; ++x) {
                std::uint8_t m = 0;
                for (int sx = x0[x]; sx < x1[x]; ++sx) m = std::max(m, rowMax[sx]);
                out[x] = m;
            }
        }
    });
    return target;
}

// Returns one list of row-major indices (y × w + x) per 8-connected area, in the order their first
// pixels appear. Indices are 32-bit, so w × h must fit in that range.
std::vector<std::vector<std::int32_t>> connectedComponents(const std::uint8_t* bytes, int w, int h) {
    std::vector<std::vector<std::int32_t>> components;
    if (w <= 0 || h <= 0) return components;
    std::vector<std::uint8_t> visited(std::size_t(w) * h, 0);
    std::vector<std::int32_t> stack;
    for (std::int32_t start = 0; start < w * h; ++start) {
        if (!counts(bytes[start]) || visited[start]) continue;
        std::vector<std::int32_t> pixels;
        visited[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::int32_t p = stack.back();
            stack.pop_back();
            pixels.push_back(p);
            const int x = p % w, y = p / w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const std::int32_t q = ny * w + nx;
                    if (!counts(bytes[q]) || visited[q]) continue;
                    visited[q] = 1;
                    stack.push_back(q);
                }
            }
        }
        components.push_back(std::move(pixels));
    }
    return components;
}

// Inclusive bounds of the pixels a rectangle touches, even partly: x from 10.2 to 20 gives columns
// 10 to 19. The first row comes from maxY because rows count downward. Only the columns signal an
// empty result, so callers must compare them before using the rows.
PixelBounds pixelBounds(const Rect& rect, const Rect& extent, int w, int h) {
    const Rect e = extent.integral();
    const auto limited = [](double v, int hi) { return int(std::clamp(v, 0.0, double(std::max(0, hi)))); };
    PixelBounds b;
    b.firstColumn = limited(std::floor(rect.minX() - e.minX()), w - 1);
    b.lastColumn = limited(std::ceil(rect.maxX() - e.minX()) - 1, w - 1);
    b.firstRow = limited(std::floor(e.maxY() - rect.maxY()), h - 1);
    b.lastRow = limited(std::ceil(e.maxY() - rect.minY()) - 1, h - 1);
    // A rectangle wholly outside the map clamps to an edge; make that visible as empty.
    if (rect.maxX() <= e.minX() || rect.minX() >= e.maxX() || rect.maxY() <= e.minY() || rect.minY() >= e.maxY() ||
        rect.isNull())
        b.lastColumn = b.firstColumn - 1;
    return b;
}

double windowSide(const Rect& rect, const Rect& extent) {
    const Rect s = squaredRect(rect, extent);
    return s.isNull() ? 0 : std::max(s.width, s.height);
}

// Rounding to whole pixels happens last; makeGroups compares the unrounded sides from windowSide.
Rect squareWindow(const Rect& rect, const Rect& extent) {
    return squaredRect(rect, extent).integral().intersected(extent);
}

// Works in two stages: each component joins the group whose window area grows least while still
// fitting the core, then the cheapest pairs merge until the maximum is met. The result depends on
// the input order, which analyze makes largest first.
std::vector<LaMaMaskGroup> makeGroups(const std::vector<LaMaMaskComponent>& components, int maximumGroups,
                                      const Rect& e, int core) {
    const double fitLimit = core + 0.5;
    std::vector<MutableGroup> groups;
    for (const LaMaMaskComponent& c : components) {
        std::ptrdiff_t chosen = -1;
        double chosenCost = 0;
        Rect chosenUnion;
        double chosenSide = 0;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const Rect u = groups[i].loose.united(c.paddedRect);
            const double su = windowSide(u, e);
            if (su > fitLimit) continue;
            // Growth counts, not final size. Growing a side from 200 to 250 costs 22500, while 300
            // to 320 costs 12400, so the second group wins although its window is larger. Equal
            // costs keep the earlier group.
            const double cost = su * su - groups[i].side * groups[i].side;
            if (chosen < 0 || cost < chosenCost) {
                chosen = std::ptrdiff_t(i);
                chosenCost = cost;
                chosenUnion = u;
                chosenSide = su;
            }
        }
        if (chosen < 0) {
            // A component too large for the core still gets a group here, as the limit applies
            // only to joining an existing one.
            groups.push_back({{c.id}, c.paddedRect, windowSide(c.paddedRect, e)});
        } else {
            MutableGroup& g = groups[std::size_t(chosen)];
            g.componentIDs.push_back(c.id);
            g.loose = chosenUnion;
            g.side = chosenSide;
        }
    }
    const std::size_t k = std::size_t(std::max(1, maximumGroups));
    while (groups.size() > k) {
        std::size_t bestI = 0, bestJ = 1;
        double bestCost = std::numeric_limits<double>::infinity();
        Rect bestUnion;
        double bestSide = 0;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            for (std::size_t j = i + 1; j < groups.size(); ++j) {
                const Rect u = groups[i].loose.united(groups[j].loose);
                const double s = windowSide(u, e);
                // The core is no longer a hard limit here, only a penalty. With core 496 and two
                // sides of 300, a union of side 496 costs 246016 - 180000 = 66016, while one of
                // side 700 costs 204 × 700 + 490000 - 180000 = 452800.
                const double cost = std::max(0.0, s - core) * s + s * s - groups[i].side * groups[i].side -
                                    groups[j].side * groups[j].side;
                if (cost < bestCost) {
                    bestCost = cost;
                    bestI = i;
                    bestJ = j;
                    bestUnion = u;
                    bestSide = s;
                }
            }
        }
        MutableGroup merged{groups[bestI].componentIDs, bestUnion, bestSide};
        merged.componentIDs.insert(merged.componentIDs.end(), groups[bestJ].componentIDs.begin(),
                                   groups[bestJ].componentIDs.end());
        // bestJ is always the larger index, so erasing it first leaves bestI valid. The merged
        // group goes to the end, which changes the order of the groups in the result.
        groups.erase(groups.begin() + std::ptrdiff_t(bestJ));
        groups.erase(groups.begin() + std::ptrdiff_t(bestI));
        groups.push_back(std::move(merged));
    }
    std::vector<LaMaMaskGroup> out;
    out.reserve(groups.size());
    for (MutableGroup& g : groups) {
        std::sort(g.componentIDs.begin(), g.componentIDs.end());
        out.push_back({std::move(g.componentIDs), squareWindow(g.loose, e)});
    }
    return out;
}

// Returns nothing when the extent is under 2 pixels on a side, the byte count does not match the
// integral extent, or no stroke is found. The bytes are one per pixel, rows from the top, and move
// into the result.
std::optional<LaMaMaskRegionAnalysis> analyze(const Rect& extent, std::vector<std::uint8_t> maskBytes, int tile,
                                              int maximumGroups, double featherRadius) {
    const Rect e = extent.integral();
    if (e.isNull() || e.width < 2 || e.height < 2) return std::nullopt;
    const int width = int(e.width), height = int(e.height);
    if (maskBytes.size() != std::size_t(width) * std::size_t(height)) return std::nullopt;

    const AnalysisSize a = analysisSize(width, height);
    const double inv = a.inverseScale;
    const std::vector<std::uint8_t> small = maxPoolDownsample(maskBytes.data(), width, height, a.width, a.height);
    const auto coarse = connectedComponents(small.data(), a.width, a.height);
    if (coarse.empty()) return std::nullopt;
    const int m = margin(tile);
    const int c = core(tile, featherRadius);

    // Coarse components, kept with the index of their pixel list.
    struct Coarse {
        LaMaMaskComponent component;
        std::size_t pixels;
    };
    std::vector<Coarse> kept;
    for (std::size_t i = 0; i < coarse.size(); ++i) {
        int cf = a.width, cl = -1, rf = a.height, rl = -1;
        for (const std::int32_t p : coarse[i]) {
            cf = std::min(cf, p % a.width);
            cl = std::max(cl, p % a.width);
            rf = std::min(rf, p / a.width);
            rl = std::max(rl, p / a.width);
        }
        // One reduced cell is added on each side, then the margin. The resulting rectangle also
        // limits how far this component's flood fill may run.
        const int c0 = std::max(0, cf - 1), c1 = std::min(cl + 1, a.width - 1);
        const int r0 = std::max(0, rf - 1), r1 = std::min(rl + 1, a.height - 1);
        const Rect padded = grown(coarseRect(c0, c1, r0, r1, a.height, inv, e), m).intersected(e);
        // Dropping a sliver here does not by itself lose its pixels: the scan for leftovers below
        // can still label them.
        if (padded.isNull() || padded.width <= 1 || padded.height <= 1) continue;
        // This id is provisional. The real label is the position after sorting, so when there are
        // more components than labels the largest ones are seeded first.
        kept.push_back({{int(i) + 1, padded, std::int64_t(coarse[i].size())}, i});
    }
    if (kept.empty()) return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Coarse& x, const Coarse& y) { return componentBefore(x.component, y.component); });

    LaMaMaskRegionAnalysis analysis;
    analysis.extent = e;
    analysis.width = width;
    analysis.height = height;
    analysis.labels = LaMaLabelMap(std::size_t(width) * height);  // zero pages, touched only near strokes
    std::uint16_t* labels = analysis.labels.data();
    const std::uint8_t* bytes = maskBytes.data();
    std::vector<std::int64_t> stack;

    // Uses the bounds of the pixels actually labelled, not the coarse rectangle. An empty fill
    // records nothing, so the ids of components can have gaps.
    const auto record = [&](const FillResult& fill, int label) {
        if (fill.count == 0) return;
        analysis.components.push_back({label, paddedPixelRect(fill.touched, height, e, m), fill.count});
    };

    // Seeded labelling. Component k gets label k + 1 whether or not it labels
    // anything; past the 16-bit limit nothing more is labelled.
    const std::size_t seeded = std::min<std::size_t>(kept.size(), kLabelLimit);
    for (std::size_t k = 0; k < seeded; ++k) {
        const auto label = std::uint16_t(k + 1);
        const PixelBounds b = pixelBounds(kept[k].component.paddedRect, e, width, height);
        if (b.firstColumn > b.lastColumn || b.firstRow > b.lastRow) continue;
        const auto seed = [&](int x, int y) {
            // Rounding can place a seed just past the last pixel. At inverseScale 1 the centre of
            // the last column, width - 1 + 0.5, rounds to width.
            x = std::clamp(x, 0, width - 1);
            y = std::clamp(y, 0, height - 1);
            if (x < b.firstColumn || x > b.lastColumn || y < b.firstRow || y > b.lastRow) return;
            const std::int64_t q = std::int64_t(y) * width + x;
            if (!counts(bytes[q]) || labels[q] != 0) return;
            labels[q] = label;
            stack.push_back(q);
        };
        // All seeds of a coarse component share one label, so strokes that are separate at full
        // size but touch in the reduced copy become one component. Each cell is probed at its
        // centre and four corners: with inv 2.5, cell 3 probes columns 8 and 9.
        for (const std::int32_t p : coarse[kept[k].pixels]) {
            const int cx = p % a.width, cy = p / a.width;
            const int left = roundedToInt(cx * inv), right = roundedToInt((cx + 1) * inv) - 1;
            const int top = roundedToInt(cy * inv), bottom = roundedToInt((cy + 1) * inv) - 1;
            seed(roundedToInt((cx + 0.5) * inv), roundedToInt((cy + 0.5) * inv));
            seed(left, top);
            seed(right, top);
            seed(left, bottom);
            seed(right, bottom);
        }
        // Thin strokes can slip between the probes: with inv 8 the first cell tests columns 0, 4
        // and 7, so a line one pixel wide in column 3 is missed. The first unlabelled painted
        // pixel within the bounds then serves as the seed.
        if (stack.empty()) {
            for (int y = b.firstRow; y <= b.lastRow && stack.empty(); ++y) {
                for (int x = b.firstColumn; x <= b.lastColumn; ++x) {
                    const std::int64_t q = std::int64_t(y) * width + x;
                    if (counts(bytes[q]) && labels[q] == 0) {
                        labels[q] = label;
                        stack.push_back(q);
                        break;
                    }
                }
            }
        }
        record(floodFill(stack, bytes, labels, width, b, label), label);
    }

    // Pixels no seed reached become strokes of their own, while labels last.
    int nextLabel = int(seeded) + 1;
    // These fills may cross the whole mask, unlike the seeded ones, which stop at their padded
    // rectangle.
    const PixelBounds whole{0, 0, width - 1, height - 1};
    // Rows holding such pixels are found on all cores first; labelling only ever
    // removes candidates, so the scan in index order needs to visit no other row.
    std::vector<std::uint8_t> rowHasLeftovers(std::size_t(height), 0);
    // Each row has its own byte, so threads can set flags side by side; a vector<bool> packs
    // several flags into one word and would make those writes race.
    imaging::parallelFor(height, 64, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            const std::uint8_t* row = bytes + y * width;
            const std::uint16_t* rowLabels = labels + y * width;
            for (int x = 0; x < width; ++x) {
                if (counts(row[x]) && rowLabels[x] == 0) {
                    rowHasLeftovers[std::size_t(y)] = 1;
                    break;
                }
            }
        }
    });
    for (int y = 0; y < height && nextLabel <= kLabelLimit; ++y) {
        if (!rowHasLeftovers[std::size_t(y)]) continue;
        for (std::int64_t q = std::int64_t(y) * width, rowEnd = q + width; q < rowEnd && nextLabel <= kLabelLimit; ++q) {
            // Checked again because fills started earlier in this loop may have labelled the pixel
            // since the rows were flagged.
            if (!counts(bytes[q]) || labels[q] != 0) continue;
            const auto label = std::uint16_t(nextLabel++);
            labels[q] = label;
            stack.push_back(q);
            record(floodFill(stack, bytes, labels, width, whole, label), label);
        }
    }

    if (analysis.components.empty()) return std::nullopt;
    // Sorting moves the components but not their ids, so from here on a component's position says
    // nothing about its label.
    sortComponents(analysis.components);
    analysis.groups = makeGroups(analysis.components, std::max(1, maximumGroups), e, c);
    analysis.maskBytes = std::move(maskBytes);
    return analysis;
}

// Boxes all painted pixels together through the same reduction as analyze, but without labels, so
// separate strokes share one rectangle. Returns nothing for an unpainted mask or bytes that do not
// match the extent.
std::optional<Rect> maskBoundingRect(const Rect& extent, double marginValue, const std::vector<std::uint8_t>& maskBytes) {
    const Rect e = extent.integral();
    if (e.isNull() || e.width < 2 || e.height < 2) return std::nullopt;
    const int width = int(e.width), height = int(e.height);
    if (maskBytes.size() != std::size_t(width) * std::size_t(height)) return std::nullopt;
    const AnalysisSize a = analysisSize(width, height);
    const std::vector<std::uint8_t> small = maxPoolDownsample(maskBytes.data(), width, height, a.width, a.height);
    int cf = a.width, cl = -1, rf = a.height, rl = -1;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!counts(small[std::size_t(y) * a.width + x])) continue;
            cf = std::min(cf, x);
            cl = std::max(cl, x);
            rf = std::min(rf, y);
            rl = std::max(rl, y);
        }
    }
    if (cl < 0) return std::nullopt;
    // With inverseScale 4, columns 10 to 12 widen to 9 to 13, which spans x 36 to 56; a margin of
    // 64 makes that -28 to 120, clipped to 0 to 120 for an extent that starts at 0.
    const int c0 = std::max(0, cf - 1), c1 = std::min(cl + 1, a.width - 1);
    const int r0 = std::max(0, rf - 1), r1 = std::min(rl + 1, a.height - 1);
    const Rect r = grown(coarseRect(c0, c1, r0, r1, a.height, a.inverseScale, e), marginValue).intersected(e);
    if (r.isNull()) return std::nullopt;
    return r;
}

}  // namespace LaMaMaskRegionPlanner

// Cuts one group's strokes out of the mask over the window's pixels, rows from the top. A pixel
// has one label and a component belongs to one group, so no painted pixel appears in the masks of
// two groups, even where their windows overlap.
std::optional<LaMaGroupMask> LaMaMaskRegionAnalysis::groupMask(const Rect& window, std::size_t groupIndex) const {
    if (groupIndex >= groups.size() || width <= 0 || height <= 0 || labels.empty()) return std::nullopt;
    const LaMaMaskRegionPlanner::PixelBounds b = LaMaMaskRegionPlanner::pixelBounds(window, extent, width, height);
    const int gw = b.lastColumn - b.firstColumn + 1;
    const int gh = b.lastRow - b.firstRow + 1;
    if (gw <= 0 || gh <= 0) return std::nullopt;
    // Indexed by label, so the test for each pixel is one lookup however many components the group
    // has.
    std::vector<bool> member(std::size_t(LaMaMaskRegionPlanner::kLabelLimit) + 1, false);
    for (const int id : groups[groupIndex].componentIDs)
        if (id > 0 && id <= LaMaMaskRegionPlanner::kLabelLimit) member[std::size_t(id)] = true;
    LaMaGroupMask mask{gw, gh, std::vector<std::uint8_t>(std::size_t(gw) * gh, 0)};
    for (int y = b.firstRow; y <= b.lastRow; ++y) {
        const std::size_t row = std::size_t(y) * width;
        std::uint8_t* out = mask.bytes.data() + std::size_t(y - b.firstRow) * gw;
        for (int x = b.firstColumn; x <= b.lastColumn; ++x) {
            const std::uint16_t label = labels[row + x];
            // Copies the original grey value instead of 255, which keeps soft edges above the
            // threshold. Pixels at or below it were never labelled and stay 0.
            if (label != 0 && member[label]) out[x - b.firstColumn] = maskBytes[row + x];
        }
    }
    return mask;
}

}  // namespace quill
