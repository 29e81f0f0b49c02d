/*
 * Cuts the subject out by asking the segmentation for a mask and blending the image over nothing
 * through it, either directly or as a pool task for coroutines.
 */
#include "Restoration/BackgroundRemovalService.h"

#include "Platform/Imaging/Filters.h"
#include "Platform/Tasks.h"

namespace quill::BackgroundRemovalService {

RemovalError removalError(SegmentationError error) {
    switch (error) {
    case SegmentationError::unavailable:
        return RemovalError::unavailable;
    case SegmentationError::noForeground:
        return RemovalError::noForeground;
    case SegmentationError::visionFailed:
        // Leaves the switch for the shared return, which also answers for a value outside the
        // enumeration.
        break;
    }
    return RemovalError::visionFailed;
}

// Mask and blend both use the moved image, so their coordinates agree.
std::expected<Image, RemovalError> cutOut(const Image& image) {
    const Image moved = image.movedToOrigin();
    auto mask = SubjectSegmentationService::foregroundMask(moved);
    if (!mask) return std::unexpected(removalError(mask.error()));
    const Image result = filters::blendWithMask(moved, Image(), *mask).cropped(moved.extent());
    if (result.isEmpty()) return std::unexpected(RemovalError::visionFailed);
    return result;
}

// Taken by value, so the coroutine keeps its own handle while suspended.
QCoro::Task<std::expected<Image, RemovalError>> removeBackground(Image image) {
    // The future is a named local and the lambda copies the image: GCC 12 destroys
    // temporaries of a co_await full-expression twice.
    auto future = runInPool([image] { return cutOut(image); });
    auto result = co_await future;
    co_return result;
}

}  // namespace quill::BackgroundRemovalService
