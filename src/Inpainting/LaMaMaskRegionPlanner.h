#pragma once
#include "Platform/Imaging/Geometry.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>
#include <vector>

// Decides where the inpainting service runs its model: the separate strokes of a
// mask (8-connected components), a full-resolution label for every mask pixel, a
// rectangle of context around each stroke, and at most K groups of strokes, each
// with one square window that the model sees scaled into its tile.
//
// Pure computation on bytes: the caller renders the mask (one byte per pixel,
// 0...255, rows from the top) and gets rectangles back. Rectangles are `Rect`s in
// the mask extent's own coordinates with the origin at the lower left, y up; byte
// and label maps are stored row by row with row 0 at the top, so every conversion
// between the two flips rows (pixelBounds).
//
// The search for strokes runs on a copy of at most 512 pixels on the longer side,
// each pixel the maximum of its block so that thin strokes survive. Full-resolution
// work is limited to seeded flood fills inside each stroke's rectangle, one scan for
// pixels no seed reached, and the group masks. Labels are 16-bit: label 65535 is the
// last one given; strokes beyond it are left unlabelled (never wrapped to 0 or 1).
//
// Stateless; every function may run on any thread.
namespace quill {

// Storage for large maps that start as zeros: the memory comes zeroed from the
// system (calloc) and default construction writes nothing, so pages that are never
// written (most of a label map) are never touched.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <typename U>
    void construct(U*) noexcept {}  // already zero
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

using LaMaLabelMap = std::vector<std::uint16_t, ZeroedAllocator<std::uint16_t>>;

// A stroke: its label, its pixel bounds grown by the margin and clipped to the
// extent, and the number of full-resolution pixels carrying its label.
struct LaMaMaskComponent {
    int id = 0;
    Rect paddedRect;
    std::int64_t area = 0;
    bool operator==(const LaMaMaskComponent&) const = default;
};

// Strokes sharing one model window: ids ascending, the square window (whole
// pixels, inside the extent).
struct LaMaMaskGroup {
    std::vector<int> componentIDs;
    Rect cropRect;
    bool operator==(const LaMaMaskGroup&) const = default;
};

// One group's mask cut out of a window: width × height bytes, rows from the top.
struct LaMaGroupMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

struct LaMaMaskRegionAnalysis {
    Rect extent;                              // the integral extent analysed
    std::vector<LaMaMaskComponent> components;  // larger area first (see analyze)
    std::vector<LaMaMaskGroup> groups;        // in the order the service runs them
    LaMaLabelMap labels;                      // width × height, 0 = no stroke
    std::vector<std::uint8_t> maskBytes;      // width × height, 0...255
    int width = 0;
    int height = 0;

    // The mask values of the group's strokes inside `window` (clipped to the
    // extent), 0 elsewhere. None for an invalid group index, an analysis without
    // pixels, or a window entirely outside the extent.
    std::optional<LaMaGroupMask> groupMask(const Rect& window, std::size_t groupIndex) const;
};

namespace LaMaMaskRegionPlanner {

// A mask value counts when it is above this (of 255).
inline constexpr int kMaskThreshold = 8;
// The largest label a 16-bit label map holds.
inline constexpr int kLabelLimit = 65535;
// The longer side of the copy the strokes are searched on.
inline constexpr int kAnalysisSide = 512;

// Context around each stroke: 64 for tiles below 325, else tile / 5.
int margin(int tile);
// The window side that still fits the tile after the feather radius is added on
// both sides: max(64, tile − 2 × ceil(max(0, featherRadius))).
int core(int tile, double featherRadius);

// The reduced copy: s = min(512 / max(w, h), 1); sides max(1, round(side × s))
// (halves away from zero); inverse 1 / s (1 when s is not positive).
struct AnalysisSize {
    int width = 1;
    int height = 1;
    double inverseScale = 1;
};
AnalysisSize analysisSize(int width, int height);

// Target pixel (x, y) is the maximum of the source rows [y·h/th, max(that+1,
// (y+1)·h/th)) and columns likewise (integer division, ends limited to h and w).
std::vector<std::uint8_t> maxPoolDownsample(const std::uint8_t* source, int width, int height, int targetWidth,
                                            int targetHeight);

// 8-connected components of the pixels above the threshold, in index order of
// their first pixel: element i holds the pixel indices of component id i + 1.
std::vector<std::vector<std::int32_t>> connectedComponents(const std::uint8_t* bytes, int width, int height);

// Inclusive pixel bounds of `rect` in a w × h map of the integral extent, rows
// counted from the top, each limited to the map (first > last when `rect` misses).
struct PixelBounds {
    int firstColumn = 0, firstRow = 0, lastColumn = -1, lastRow = -1;
    bool operator==(const PixelBounds&) const = default;
};
PixelBounds pixelBounds(const Rect& rect, const Rect& extent, int width, int height);

// The square window around `rect`: the side is min(larger side of rect, larger side
// of the extent), each axis limited to the extent's, widened about the centre,
// shifted inside and clipped. windowSide gives its larger side; squareWindow the
// window made integral and clipped again.
double windowSide(const Rect& rect, const Rect& extent);
Rect squareWindow(const Rect& rect, const Rect& extent);

// Gathers sorted components into groups whose windows fit `core` + 0.5, choosing
// the fitting group whose window grows least (squared side), then merges the
// cheapest pairs until at most K remain (a merged group goes last).
std::vector<LaMaMaskGroup> makeGroups(const std::vector<LaMaMaskComponent>& components, int maximumGroups,
                                      const Rect& extent, int core);

// The analysis of `maskBytes` (width × height of the integral `extent`). None when
// a side of the extent is below 2, the byte count does not match, or no stroke is
// found.
std::optional<LaMaMaskRegionAnalysis> analyze(const Rect& extent, std::vector<std::uint8_t> maskBytes, int tile,
                                              int maximumGroups, double featherRadius);

// One rectangle around every counting pixel (found on the reduced copy, grown by
// one of its pixels), grown by `margin` and clipped to the extent. None under the
// same conditions as analyze.
std::optional<Rect> maskBoundingRect(const Rect& extent, double margin, const std::vector<std::uint8_t>& maskBytes);

}  // namespace LaMaMaskRegionPlanner
}  // namespace quill
