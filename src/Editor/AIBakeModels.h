#pragma once
#include "Inpainting/LaMaInpaintService.h"
#include "Model/DeblurModelID.h"
#include "Model/DenoiseBakeMethod.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Restoration/BackgroundRemovalService.h"
#include "Restoration/Colorize.h"
#include "Restoration/DeblurService.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/SubjectSegmentationService.h"

#include <expected>

// The machine-learning calls behind the editor's single bakes (colourise, background
// removal, the deblur pass, the neural denoise) and its inpainting. Every member calls the restoration
// service of the same purpose; tests derive from it to hold a call at a gate or to
// make it fail, and keep the real service for the rest.
//
// Threads: the availability checks run on the main thread; every other member blocks
// its caller and is called on pool threads, several at once. Cancellation (where a
// token is taken) throws CancellationError, as the services do.
namespace quill {

class AIBakeModels {
public:
    virtual ~AIBakeModels() = default;

    // A colourisation model is installed (CoreMLColorizeResolver::isModelAvailable).
    virtual bool isColorizeAvailable() const;
    // The neural denoise model is installed (DenoiseBakeService::isNeuralModelAvailable).
    virtual bool isNeuralDenoiseAvailable() const;

    // CoreMLColorizeResolver::colorize: the photo colourised, same size, opaque sRGB.
    virtual std::expected<Bitmap, ColorizeRunError> colorize(const Bitmap& photo) const;
    // BackgroundRemovalService::cutOut: the subject over transparency, at the origin
    // (a recipe: the caller renders it).
    virtual std::expected<Image, RemovalError> cutOut(const Image& image) const;
    // DeblurService::deblur with its default size cap and no progress.
    virtual std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID model,
                                                            const CancellationToken& cancellation) const;
    // SegmentationModelResolver::isSubjectModelPeopleOnly: the subject model finds people only.
    virtual bool isSubjectModelPeopleOnly() const;
    // SubjectSegmentationService::foregroundMask: the subject mask, at the origin.
    virtual std::expected<Image, SegmentationError> subjectMask(const Image& image) const;
    // DenoiseBakeService::bake with no progress.
    virtual std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> denoise(
        const Image& image, double strength, DenoiseBakeMethod method, const CancellationToken& cancellation) const;
    // LaMaInpaintService::inpaint: the painted area of `mask` filled (a recipe at the
    // origin); cancellation ends it with the cancelled failure.
    virtual std::expected<Image, LaMaInpaintService::Failure> inpaint(const Image& image, const Image& mask,
                                                                      double feather,
                                                                      const CancellationToken& cancellation) const;
};

}  // namespace quill
