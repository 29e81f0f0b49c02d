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
// Body rule (hasPersonUnderAFace), used where the faces of the photo are known: the
// mask shows a person only when some face has a body under it, as a head sits on a
// person. For each face (its box normalised, origin at the lower left), the body is
// the region passing the core rule with the most pixels where a neck and shoulders
// would be (one face height under the box, half a face width wider on each side;
// none there: no body), and
//   - the body's lowest row lies kBodyMinimumDrop to kBodyMaximumDrop face heights
//     below the face's lower edge (a neck and shoulders at least; no more body than
//     a standing person has under the chin, about seven head heights);
//   - where the body first shows under the face (within one face height), its
//     widest run over half a face height of rows that reaches under the face (within
//     half a face width) is kShouldersMinimumWidth to kShouldersMaximumWidth face
//     widths (shoulders, arms out at most, not a field the face floats in).
// Fur, fruit and foliage give regions without a face, or with a false face that
// fills the region (nothing under it) or floats in a region far wider and longer
// than a body. What it cannot see: a person whose face the detector misses (seen
// from behind, turned away, covered, under about 3 % of the photo's width) and a
// head-and-shoulders portrait cut off less than 1.5 face heights under the chin.
//
// Cost: one labelling pass over the mask (the model's output size, not the photo's)
// and a look at each face's box and the rows under it. Threads: pure; any thread.
namespace quill {

inline constexpr std::uint8_t kPersonCoreLevel = 204;
inline constexpr double kPersonCoreMinimumShare = 0.01;
inline constexpr double kPersonCoreMinimumPixels = 400;
inline constexpr std::uint8_t kPersonHeadLevel = 128;
inline constexpr double kBodyMinimumDrop = 1.5;
inline constexpr double kBodyMaximumDrop = 8.0;
inline constexpr double kShouldersMinimumWidth = 1.2;
inline constexpr double kShouldersMaximumWidth = 5.5;

// The pixel count of the largest 4-connected region at kPersonCoreLevel or above.
std::size_t largestConfidentRegion(const std::uint8_t* mask, int width, int height);

bool hasConfidentPersonCore(const std::uint8_t* mask, int width, int height, double photoPixels);

// How a face sits on its body (above): the share of its box at kPersonHeadLevel (0.5)
// or above (for the log: the selfie model is often unsure of a head it is sure of
// the body under), the body's drop below the face and its shoulders' width (in face
// heights and widths); all 0 when no core region lies under the face.
struct FaceBodyMeasure {
    double faceOnMask = 0, drop = 0, across = 0;
    bool isHeadOnBody() const;  // the body rule's bounds on drop and across
};
// `faces`: boxes normalised to the photo (0...1, origin at the lower left); one
// measure per face, in order.
std::vector<FaceBodyMeasure> faceBodyMeasures(const std::uint8_t* mask, int width, int height, double photoPixels,
                                              const std::vector<Rect>& faces);
bool hasPersonUnderAFace(const std::uint8_t* mask, int width, int height, double photoPixels,
                         const std::vector<Rect>& faces);

}  // namespace quill
