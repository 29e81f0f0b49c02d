/*
 * Forwards each call to the matching restoration service or resolver and returns its result
 * unchanged. The class holds no state of its own, so concurrent calls share nothing here, and
 * being virtual each can be replaced separately.
 */
#include "Editor/AIBakeModels.h"

#include "Restoration/SegmentationModelResolver.h"

namespace quill {

bool AIBakeModels::isColorizeAvailable() const {
    return CoreMLColorizeResolver::isModelAvailable();
}

bool AIBakeModels::isNeuralDenoiseAvailable() const {
    return DenoiseBakeService::isNeuralModelAvailable();
}

std::expected<Bitmap, ColorizeRunError> AIBakeModels::colorize(const Bitmap& photo) const {
    return CoreMLColorizeResolver::colorize(photo);
}

std::expected<Image, RemovalError> AIBakeModels::cutOut(const Image& image) const {
    return BackgroundRemovalService::cutOut(image);
}

// A caller has two exits to handle: a DeblurError arrives in the returned value, while
// cancellation arrives as an exception.
std::expected<DeblurResult, DeblurError> AIBakeModels::deblur(const Image& image, DeblurModelID model,
                                                              const CancellationToken& cancellation) const {
    return DeblurService::deblur(image, model, {}, cancellation);
}

bool AIBakeModels::isSubjectModelPeopleOnly() const {
    return SegmentationModelResolver::isSubjectModelPeopleOnly();
}

std::expected<Image, SegmentationError> AIBakeModels::subjectMask(const Image& image) const {
    return SubjectSegmentationService::foregroundMask(image);
}

// The strength and method pass through unchecked and unclamped; the empty braces mean no progress
// reporting.
std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> AIBakeModels::denoise(
    const Image& image, double strength, DenoiseBakeMethod method, const CancellationToken& cancellation) const {
    return DenoiseBakeService::bake(image, strength, method, {}, cancellation);
}

// Unlike deblur and denoise, cancellation comes back here as a Failure value, so checking the
// result covers it.
std::expected<Image, LaMaInpaintService::Failure> AIBakeModels::inpaint(const Image& image, const Image& mask,
                                                                        double feather,
                                                                        const CancellationToken& cancellation) const {
    return LaMaInpaintService::inpaint(image, mask, feather, cancellation);
}

}  // namespace quill
