#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/Tasks.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/SegmentationModelResolver.h"

#include <expected>
#include <utility>

// The subject mask of a photo: which pixels belong to its subject, from the
// installed subject-segmentation model (SegmentationModelResolver.h).
//
// foregroundMask(image):
//   1. move the image so that its extent starts at (0, 0);
//   2. on the segmentation queue, blocking the caller: load the model (none
//      installed: `unavailable`; a file that cannot be loaded: `visionFailed`,
//      logged), fit the image to the model's input size, predict, and read the mask;
//      an image under 2 pixels on a side, a failed run or an unusable output:
//      `visionFailed`; a mask with no pixel at 128/255 or above: `noForeground`;
//      with a people-only model (the person model, or a subject model that is the
//      person model itself) and a person detector installed (PersonDetection.h),
//      the mask is kept only where the detector finds people in the moved image,
//      and no person found, or none of the mask left on them, is `noForeground`
//      too; without the detector, a mask without a confident core is
//      (PersonMaskCore.h). With the detector, the model's input is made from a
//      copy of the photo reduced to the detector's input side, which the detector
//      reads too, on a thread of its own started before the segmentation model is
//      loaded, so that the two loads and the two runs overlap (a file that cannot
//      be loaded still ends in its error once the detector has returned);
//   3. the mask (Image::fromMaskBytes: high on the subject, 0 elsewhere) stretched
//      onto the moved image's extent and cropped to it. Its extent starts at (0, 0)
//      whatever the input's origin: a caller shifts it back itself.
// Nothing is cached but the loaded model; a failed call leaves no state.
//
// Threads: every segmentation of the process (subject masks, background removal,
// the lens blur's person mask) runs on one serial queue, created on first use, so
// a second request waits until the first has returned. runOnSegmentationQueue()
// blocks the calling thread; never call it from a job already on the queue. The
// asynchronous segment() runs foregroundMask() on the thread pool and awaits it:
// cancelling the caller does not stop a request that has started.
namespace quill {

enum class SegmentationError { unavailable, noForeground, visionFailed };

namespace SubjectSegmentationService {

// The process-wide serial queue of segmentation requests.
SerialQueue& segmentationQueue();

// Runs `work` on the segmentation queue and waits for its result.
template <typename F>
auto runOnSegmentationQueue(F&& work) {
    auto future = segmentationQueue().submit(std::forward<F>(work));
    future.waitForFinished();
    if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>>>)
        return;
    else
        return future.result();
}

// The mask of the model of `kind` for an image already at the origin, computed on
// the calling thread (the caller is on the segmentation queue). Steps 2 and 3 above.
std::expected<Image, SegmentationError> maskOnQueue(SegmentationModelKind kind, const Image& movedImage);

// What maskOnQueue judges with the person detector installed, for measuring the
// person rule (bench_people_heldout): the model's mask before any person rule, and
// the copy of the image reduced to the detector's input side that it was made from.
struct PeopleOnlyModelMask {
    GrayImage mask;
    Image reduced;
};
std::expected<PeopleOnlyModelMask, SegmentationError> peopleOnlyModelMaskOnQueue(SegmentationModelKind kind,
                                                                              const Image& movedImage);

std::expected<Image, SegmentationError> foregroundMask(const Image& image);

QCoro::Task<std::expected<Image, SegmentationError>> segment(Image image);

}  // namespace SubjectSegmentationService
}  // namespace quill
