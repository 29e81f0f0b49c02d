#pragma once
#include "Inpainting/LaMaInpaintFailure.h"
#include "Model/DeblurModelID.h"
#include "Model/DenoiseBakeMethod.h"
#include "Model/FaceRestoreModelID.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Image.h"
#include "Restoration/DeblurService.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/FaceRestoreService.h"
#include "Restoration/SuperResolution.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The machine-learning calls of a restore run and of the rebuild of later bakes
// after it: denoise, deblur, face restoration, super resolution and inpainting.
// Every member calls the restoration service of the same purpose; tests derive
// from it to hold a call at a gate, to make it fail or to answer without a model.
//
// Threads: isNeuralUpscaleAvailable runs on the main thread; every other member
// blocks its caller and is called on pool threads. Progress callbacks are called
// on that thread. Cancellation is returned as the service's cancelled error.
namespace quill {

class RestoreRunModels {
public:
    virtual ~RestoreRunModels() = default;

    // SuperResolutionService::isNeuralModelAvailable.
    virtual bool isNeuralUpscaleAvailable() const;
    // DenoiseBakeService::bake.
    virtual std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> denoise(
        const Image& image, double strength, DenoiseBakeMethod method, const std::function<void(double)>& progress,
        const CancellationToken& cancellation) const;
    // DeblurService::deblur with its default size cap.
    virtual std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID model,
                                                            const std::function<void(double)>& progress,
                                                            const CancellationToken& cancellation) const;
    // FaceRestoreService::restoreFaces with that detector and face model.
    virtual std::expected<FaceRestorePass, FaceDetectionError> restoreFaces(
        std::shared_ptr<const FaceDetecting> detector, FaceRestoreModelID model, const Image& image,
        const std::optional<std::vector<Rect>>& faces, const CancellationToken& cancellation) const;
    // SuperResolutionService::upscale.
    virtual std::expected<SuperResolutionResult, Cancelled> upscale(const Image& image, int factor, bool useNeural,
                                                                    double blend,
                                                                    const std::function<void(double)>& progress,
                                                                    const CancellationToken& cancellation) const;
    // LaMaInpaintService::inpaint (mask: grey, 255 = fill).
    virtual std::expected<Image, LaMaInpaintService::Failure> inpaint(const Image& image, const Image& mask,
                                                                      double feather,
                                                                      const CancellationToken& cancellation) const;
};

}  // namespace quill
