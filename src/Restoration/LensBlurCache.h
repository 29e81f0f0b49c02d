#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

#include <cstdint>
#include <optional>

// The lens blur's memory of its last depth map and person mask, so that changing
// only lens-blur settings (focus, amount, bokeh, exposure) re-renders without
// running a model again.
//
// One process-wide entry, guarded by its own lock, held only to read or write the
// entry (never across estimation or segmentation: two renders may estimate the same
// map at once; the later store wins). The entry is keyed by LensBlurCacheKey: the
// rounded working size and the caller's source key from lensBlurDepthCacheKey.
//
//   storeDepth(map, key): same key as the entry: the map is replaced and the person
//     mask kept; another key (or an empty entry): the entry becomes (key, map) with
//     no person mask recorded.
//   storeSubjectMask(mask or none, key): same key: the mask (or the fact that no
//     person was found) is recorded; another key: the entry becomes (key, no depth
//     map, that mask).
//   cachedDepth(key) / subjectMask(key): what the entry holds for that key.
//   reset(): empties the entry. The editor calls it when its working image changes,
//     the memory-pressure handler to free the images.
//
// Only definite results belong here: a segmentation that failed is not stored (the
// next render tries again), one that found nobody — or had no model — is.
namespace quill {

struct LensBlurCacheKey {
    int width = 0;   // the working image's rounded size
    int height = 0;
    std::uint64_t sourceKey = 0;  // lensBlurDepthCacheKey
    bool operator==(const LensBlurCacheKey&) const = default;
};

class LensBlurCache {
public:
    static std::optional<Image> cachedDepth(const LensBlurCacheKey& key);
    static void storeDepth(const Image& depth, const LensBlurCacheKey& key);

    // Not set: segmentation has not run for this key. Set: its result, a mask or
    // none (nobody found).
    static std::optional<std::optional<Image>> subjectMask(const LensBlurCacheKey& key);
    static void storeSubjectMask(const std::optional<Image>& mask, const LensBlurCacheKey& key);

    static void reset();
    static bool isEmpty();
};

// The source key of the lens blur's cache: a hash (stable within one run) of the
// editor's source generation, the rectangle's x, y, width and height rounded to
// whole numbers, and the compact JSON of the adjustments with the settings that act
// after the lens blur neutralised (lensBlur at its default, vignette 0, filmGrain off
// with strength 0, frameStyle none with thickness 0.08). Only what changes the
// pixels entering the lens blur changes the key.
std::uint64_t lensBlurDepthCacheKey(const EditAdjustments& adjustments, std::uint64_t sourceGeneration,
                                    const Rect& rect);

}  // namespace quill
