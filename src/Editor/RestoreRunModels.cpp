/*
 * Passes each machine-learning step of a restore run to its restoration service and returns the
 * service's result or error unchanged. The class holds no data, so calls share nothing through
 * this object, and a derived class can replace one step while the others still reach the real
 * services. Progress callbacks and cancellation tokens go straight through, which leaves reporting
 * and stopping to the service.
 */
#include "Editor/RestoreRunModels.h"

#include "Inpainting/LaMaInpaintService.h"

namespace quill {

bool RestoreRunModels::isNeuralUpscaleAvailable() const {
    return SuperResolutionService::isNeuralModelAvailable();
}

std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> RestoreRunModels::denoise(
    const Image& image, double strength, DenoiseBakeMethod method, const std::function<void(double)>& progress,
    const CancellationToken& cancellation) const {
    return DenoiseBakeService::bake(image, strength, method, progress, cancellation);
}

std::expected<DeblurResult, DeblurError> RestoreRunModels::deblur(const Image& image, DeblurModelID model,
                                                                  const std::function<void(double)>& progress,
                                                                  const CancellationToken& cancellation) const {
    return DeblurService::deblur(image, model, progress, cancellation);
}

std::expected<FaceRestorePass, FaceDetectionError> RestoreRunModels::restoreFaces(
    std::shared_ptr<const FaceDetecting> detector, FaceRestoreModelID model, const Image& image,
    const std::optional<std::vector<Rect>>& faces, const CancellationToken& cancellation) const {
    // The service is a temporary built for this one call and destroyed when the statement ends.
    // The detector arrived by value, so it is moved on without another reference count change.
    return FaceRestoreService(std::move(detector), model).restoreFaces(image, faces, cancellation);
}

std::expected<SuperResolutionResult, Cancelled> RestoreRunModels::upscale(const Image& image, int factor,
                                                                          bool useNeural, double blend,
                                                                          const std::function<void(double)>& progress,
                                                                          const CancellationToken& cancellation) const {
    // Cancelled is the only error this return type can carry, so a caller has no other upscale
    // failure to handle here.
    return SuperResolutionService().upscale(image, factor, useNeural, blend, progress, cancellation);
}

std::expected<Image, LaMaInpaintService::Failure> RestoreRunModels::inpaint(const Image& image, const Image& mask,
                                                                            double feather,
                                                                            const CancellationToken& cancellation) const {
    return LaMaInpaintService::inpaint(image, mask, feather, cancellation);
}

}  // namespace quill
