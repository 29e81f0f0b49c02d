/*
 * Judges an 8-bit person mask in one of two ways, keeping no state between calls. Without detected
 * people, a flood fill labels the confident pixels and the largest region is measured against a
 * threshold. With them, their boxes are painted into a coverage map, the mask is cleared in place
 * outside it and the remaining pixels are counted.
 */
#include "Restoration/PersonMaskCore.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Each pixel's region (−1 below the level) and each region's pixel count.
struct Regions {
    std::vector<int> label;
    std::vector<std::size_t> area;
};

// The explicit stack keeps a region as large as the mask from exhausting the call stack; ids
// follow scan order and index `area`.
Regions confidentRegions(const std::uint8_t* mask, int width, int height) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    Regions r{std::vector<int>(n, -1), {}};
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (r.label[start] >= 0 || mask[start] < kPersonCoreLevel) continue;
        const int id = int(r.area.size());
        r.area.push_back(0);
        r.label[start] = id;
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            ++r.area[std::size_t(id)];
            const std::size_t x = i % std::size_t(width);
            const auto visit = [&](std::size_t j) {
                // Labelled when pushed, not when popped, so a pixel reached from two neighbours is
                // counted once.
                if (r.label[j] < 0 && mask[j] >= kPersonCoreLevel) r.label[j] = id, stack.push_back(j);
            };
            if (x > 0) visit(i - 1);
            if (x + 1 < std::size_t(width)) visit(i + 1);
            if (i >= std::size_t(width)) visit(i - std::size_t(width));
            if (i + std::size_t(width) < n) visit(i + std::size_t(width));
        }
    }
    return r;
}

// Converts the floor from photo to mask pixels; it outweighs the share below 40 000 photo pixels.
// A 100 × 100 mask needs 100 pixels for a 1 MP photo, but 400 for one of 10 000.
double coreArea(int width, int height, double photoPixels) {
    const double n = double(width) * double(height);
    return std::max(kPersonCoreMinimumShare * n, kPersonCoreMinimumPixels * n / std::max(photoPixels, 1.0));
}

}  // namespace

std::size_t largestConfidentRegion(const std::uint8_t* mask, int width, int height) {
    if (!mask || width < 1 || height < 1) return 0;
    const Regions r = confidentRegions(mask, width, height);
    return r.area.empty() ? 0 : *std::max_element(r.area.begin(), r.area.end());
}

bool hasConfidentPersonCore(const std::uint8_t* mask, int width, int height, double photoPixels) {
    if (!mask || width < 1 || height < 1) return false;
    return double(largestConfidentRegion(mask, width, height)) >= coreArea(width, height, photoPixels);
}

std::size_t keepMaskInPeople(std::uint8_t* mask, int width, int height, const std::vector<Rect>& people) {
    if (!mask || width < 1 || height < 1) return 0;
    std::vector<std::uint8_t> inside(std::size_t(width) * std::size_t(height), 0);
    for (const Rect& p : people) {
        // Mask pixels [x0, x1) × [top, bottom), rows from the top, the box grown by its margin.
        const double mx = kPersonBoxMargin * p.width, my = kPersonBoxMargin * p.height;
        const int x0 = std::clamp(int(std::floor((p.minX() - mx) * width)), 0, width);
        const int x1 = std::clamp(int(std::ceil((p.maxX() + mx) * width)), 0, width);
        // Rows run down while box y runs up, so the box's upper edge gives the first row: with 10
        // rows, y 0.2 to 0.7 and margin 0.05 give 2.5 and 8.5, rounded outwards to rows 2 to 8.
        const int top = std::clamp(int(std::floor((1 - p.maxY() - my) * height)), 0, height);
        const int bottom = std::clamp(int(std::ceil((1 - p.minY() + my) * height)), 0, height);
        for (int y = top; y < bottom; ++y)
            std::fill_n(inside.begin() + std::ptrdiff_t(y) * width + x0, std::max(0, x1 - x0), std::uint8_t(1));
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (!inside[i]) mask[i] = 0;
        kept += mask[i] >= kPersonMaskLevel;
    }
    return kept;
}

}  // namespace quill
