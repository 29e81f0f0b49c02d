#pragma once
#include <cstddef>
#include <cstdint>

// Whether a people-only segmentation model's mask shows a person, rather than the
// faint blobs such a model leaves on a photo without one (a trunk, a rock, a bird).
//
// Rule: the mask (one byte per pixel, 0...255, rows from the top) counts as a person
// when one 4-connected region of pixels at kPersonCoreLevel (0.8 × 255) or above
// covers at least kPersonCoreMinimumShare of the mask and at least
// kPersonCoreMinimumPixels of the photo's pixels (the region's share of the mask ×
// photoPixels). Background removal, the deblur regions and the lens blur's subject
// protection read a mask that fails the rule as "no person found". The share does
// the work on photos of any real size (1 % of a 1 MP preview is 10 000 pixels); the
// pixel floor only keeps a speck from counting on a thumbnail-sized picture.
//
// Cost: one pass over the mask with a stack of pixel indices (the model's output
// size, not the photo's). Threads: pure; any thread.
namespace quill {

inline constexpr std::uint8_t kPersonCoreLevel = 204;
inline constexpr double kPersonCoreMinimumShare = 0.01;
inline constexpr double kPersonCoreMinimumPixels = 400;

// The pixel count of the largest 4-connected region at kPersonCoreLevel or above.
std::size_t largestConfidentRegion(const std::uint8_t* mask, int width, int height);

bool hasConfidentPersonCore(const std::uint8_t* mask, int width, int height, double photoPixels);

}  // namespace quill
