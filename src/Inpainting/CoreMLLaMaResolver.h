#pragma once
#include "Inpainting/LaMaInpaintFailure.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/ML/MLModel.h"
#include "Restoration/ModelRecipe.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The loaded inpainting model with what the inpainting service needs to feed it:
// the names of its image input, mask input and output, the side of its square
// tile, and the render context for its inputs.
//
// The model is "LaMa.onnx" (with its optional manifest) in the application's
// resources, never downloaded. By default it takes "image" [1, 3, T, T] (RGB
// 0...1, rows from the top) and "mask" [1, 1, T, T] (grey / 255, 1 = fill) and
// gives [1, 3, T, T] RGB 0...1; the feature-name rules below and the manifest
// (docs/models.md) say otherwise where a model differs.
//
// One resolver serves the process. shared() makes it on first use under one lock,
// which is held for the whole load, so concurrent first callers load once and the
// others wait and receive the same resolver; a failed or cancelled load caches
// nothing. releaseCachedModel() (memory pressure) empties the cache: a caller
// already holding the resolver keeps using it, the next shared() loads again.
//
// Compute units are tried in the order cpuAndGPU, cpuOnly, cpuAndNeuralEngine
// (all run on the CPU here; the order and the words stay, for the logs). Their
// text in failures is the setting's name ("cpuAndGPU", "cpuOnly",
// "cpuAndNeuralEngine"). Runtime errors are reported with the domain "quill.ML"
// and the code of their MLError kind (its position in MLError::Kind).
//
// Threads: a resolver never changes after it is made and is read without a lock.
// Its model accepts concurrent predictions (each run uses
// MLModel::defaultIntraOpThreads() threads; two at once share the cores through
// the scheduler) and
// its render context holds no pixels, so two inpainting runs may predict at once.
namespace quill {

inline constexpr char kInpaintErrorDomain[] = "quill.ML";

// A failure carrying a runtime error's domain and code.
LaMaInpaintService::Failure inpaintFailure(LaMaInpaintService::FailureStage stage, const char* reason,
                                           std::optional<QString> computeUnits, const MLError* error = nullptr);

class CoreMLLaMaResolver {
public:
    using Pointer = std::shared_ptr<const CoreMLLaMaResolver>;
    using Failure = LaMaInpaintService::Failure;
    // One forward pass: the model's own predict unless a test instruments it.
    using Predictor = std::function<std::expected<MLFeatures, MLError>(const MLFeatures& inputs,
                                                                       const std::vector<std::string>& outputNames)>;

    struct Fields {
        std::shared_ptr<const MLModel> model;
        std::string imageInputName;
        std::string maskInputName;
        std::string outputName;
        int tileSize = 512;  // at least 64
        Predictor predictor;  // empty: model->predict
    };

    // The process-wide resolver. Failures are of stage modelLoad: "modelMissing",
    // "compilationFailed" (the file or its manifest cannot be read), "loadFailed"
    // (every compute unit failed; the first attempt's units and error),
    // "invalidModelFeatures" (no image input, second input or output: the other
    // compute units are not tried). When cancelled before an attempt, the cancelled
    // failure (isCancelled) of stage modelLoad, and nothing is cached.
    static std::expected<Pointer, Failure> shared(const CancellationToken& cancellation = {});
    // True when the resources hold the model; loads nothing, takes no lock.
    static bool isModelAvailable();
    static void releaseCachedModel();

    // Sorted ascending: the first whose lower-case form contains "image" or
    // "input", else the first; none without inputs.
    static std::optional<std::string> pickImageInputName(std::vector<std::string> inputNames);
    // The others sorted ascending: the first containing "mask" (lower case), else
    // the first; none when there is no other input.
    static std::optional<std::string> pickMaskInputName(std::vector<std::string> inputNames,
                                                        const std::string& imageInputName);
    // The smaller side of the image input's fixed size; 512 when it has none.
    static int preferredTileSize(const MLModelDescription& description, const std::string& imageInputName);

    // The resolver of a loaded model, its names picked by the rules above and its
    // tile max(64, preferredTileSize); invalidModelFeatures when a name is missing.
    static std::expected<Pointer, Failure> make(std::shared_ptr<const MLModel> model, Predictor predictor = {});

    // Replaces the session loader shared() uses (fault injection); empty restores
    // MLModel::load.
    static void setSessionLoaderForTesting(ModelSessionLoader loader);

    explicit CoreMLLaMaResolver(Fields fields);

    const Fields& fields() const { return fields_; }
    const MLModel& model() const { return *fields_.model; }
    const std::string& imageInputName() const { return fields_.imageInputName; }
    const std::string& maskInputName() const { return fields_.maskInputName; }
    const std::string& outputName() const { return fields_.outputName; }
    int tileSize() const { return fields_.tileSize; }
    const RenderContext& context() const { return context_; }
    // The text of the model's compute units, for failures.
    QString computeUnitsText() const;

    // One window: `imageCrop` (w × h at the origin) and `modelMask` letterboxed over
    // black into the tile, predicted, and the result scaled back to `rect` =
    // (0, 0, w, h). Failures: imageBufferFailed, maskBufferFailed,
    // featureProviderFailed, predictionFailed, outputMissing, outputUnreadable.
    // Checks cancellation before it starts, before the model runs and after it
    // (the cancelled failure). Defined with the service (LaMaInpaintService.cpp).
    std::expected<Image, Failure> predict(const Rect& rect, const Image& imageCrop, const Image& modelMask,
                                          const CancellationToken& cancellation = {}) const;

private:
    Fields fields_;
    RenderContext context_;
};

}  // namespace quill
