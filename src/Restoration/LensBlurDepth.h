#pragma once
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "Restoration/CoreMLDepthResolver.h"
#include "Restoration/LensBlurCache.h"
#include "Restoration/SubjectSegmentationService.h"

#include <expected>
#include <optional>

// The depth map and person mask the lens blur works from.
//
// estimateLensBlurDepth(image): a relative depth map of the image (brighter is
// nearer), at the model's own output size with its origin at (0, 0); the lens blur
// stretches it onto its working rectangle. Two routes, in order:
//   1. the lens blur's depth model (loadVisionDepthModel) fed the image stretched
//      to fill its input (the input's fixed size, else 518 × 392), aspect not kept;
//      its output read as DepthEstimationService::depthOutputBytes does;
//   2. when that fails: DepthEstimationService::estimateDepth with the shared
//      CoreMLDepthResolver (the letterboxed route), stretched back onto the image.
// None when neither gives a map (no model, a failed run, an image 1 pixel or less
// on a side or over the pixel budget). Runs on the calling thread.
//
// loadVisionDepthModel(): the lens blur's own hold on the depth network, in a
// process-wide slot with its own lock; it holds the network the resolver loads
// (one session per process, not two). Null when no model loads; failures are not
// remembered. releaseVisionDepthModel() empties the slot (memory pressure; release
// the resolver too for the memory to go).
//
// segmentPersonMask(image, rect): the person-segmentation model's mask of the image
// (SubjectSegmentationService, on the one segmentation queue, blocking the caller)
// stretched onto `rect` and softened by a Gaussian blur of radius 2 (edges
// clamped), cropped to `rect`. Errors as the service gives them: `unavailable`
// without a model, `noForeground` when nobody is found, `visionFailed` otherwise.
//
// cachedSubjectMask(working image, key, bypass, rect): the mask through the
// LensBlurCache: a recorded result for the key (a mask, stretched onto `rect`, or
// the fact that there is none) is returned without segmenting; otherwise
// segmentPersonMask runs and its result is recorded, unless it failed
// (`visionFailed`), which is not recorded so that the next render tries again. With
// `bypass` the cache is neither read nor written. None: no subject protection.
namespace quill {

std::optional<Image> estimateLensBlurDepth(const Image& image);

CoreMLDepthResolver::Pointer loadVisionDepthModel();
void releaseVisionDepthModel();

std::expected<Image, SegmentationError> segmentPersonMask(const Image& image, const Rect& rect);

std::optional<Image> cachedSubjectMask(const Image& workingImage, const LensBlurCacheKey& key, bool bypassCache,
                                       const Rect& rect);

}  // namespace quill
