#pragma once
#include "Platform/Imaging/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Whether a people-only segmentation model's mask shows a person, rather than what
// such a model also finds on a photo without one: faint blobs (a trunk, a rock, a
// bird) and, as confidently as on a person, close-ups of fur, fruit, flowers or
// bark.
//
// Core rule (hasConfidentPersonCore): one 4-connected region of pixels at
// kPersonCoreLevel (0.8 × 255) or above covers at least kPersonCoreMinimumShare of
// the mask and at least kPersonCoreMinimumPixels of the photo's pixels (the
// region's share of the mask × photoPixels). The share does the work on photos of
// any real size (1 % of a 1 MP preview is 10 000 pixels); the pixel floor only keeps
// a speck from counting on a thumbnail-sized picture.
//
// Person rule (keepMaskInPeople), used where a person detector has found the
// people of the photo (PersonDetection.h): the mask is kept only inside their boxes,
// each grown by kPersonBoxMargin of its width and height on every side (the
// detector's box may cut a hand or the hair), and is cleared elsewhere; the mask
// shows a person when a pixel at kPersonMaskLevel (0.5 × 255) or above remains. The
// detector decides whether and where there is a person (any pose, seen from behind,
// the face covered or cut off); the mask only gives the outline. Without the
// detector, the core rule alone decides.
//
// Cost: one labelling pass over the mask (the model's output size, not the photo's),
// or one pass over it for the person rule. Threads: pure; any thread.
namespace quill {

inline constexpr std::uint8_t kPersonCoreLevel = 204;
inline constexpr double kPersonCoreMinimumShare = 0.01;
inline constexpr double kPersonCoreMinimumPixels = 400;
inline constexpr std::uint8_t kPersonMaskLevel = 128;
inline constexpr double kPersonBoxMargin = 0.1;

// The pixel count of the largest 4-connected region at kPersonCoreLevel or above.
std::size_t largestConfidentRegion(const std::uint8_t* mask, int width, int height);

bool hasConfidentPersonCore(const std::uint8_t* mask, int width, int height, double photoPixels);

// Clears `mask` (width × height bytes, row 0 at the top) outside the boxes of
// `people` (normalised to the photo, origin at the lower left) grown by their margin;
// returns how many pixels at kPersonMaskLevel or above remain.
std::size_t keepMaskInPeople(std::uint8_t* mask, int width, int height, const std::vector<Rect>& people);

}  // namespace quill
