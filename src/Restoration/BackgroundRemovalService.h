#pragma once
#include "Platform/Imaging/Image.h"
#include "Restoration/SubjectSegmentationService.h"

#include <qcoro/qcorotask.h>

#include <expected>

// The photo's subject cut out onto transparency.
//
// cutOut(image): the image moved to the origin, its subject mask from
// SubjectSegmentationService::foregroundMask (its errors mapped case for case:
// unavailable, noForeground, visionFailed), then blendWithMask of the moved image
// over the empty (transparent) image through the mask, cropped to the moved
// extent: alpha 0 outside the subject, the image's pixels inside it. The result's
// extent starts at (0, 0). No output from the blend: visionFailed.
//
// Threads: the segmentation waits its turn on the segmentation queue; the blend is
// a recipe, rendered by the caller. removeBackground() runs cutOut() on the thread
// pool and awaits it.
namespace quill {

enum class RemovalError { unavailable, noForeground, visionFailed };

namespace BackgroundRemovalService {

RemovalError removalError(SegmentationError error);

std::expected<Image, RemovalError> cutOut(const Image& image);

QCoro::Task<std::expected<Image, RemovalError>> removeBackground(Image image);

}  // namespace BackgroundRemovalService
}  // namespace quill
