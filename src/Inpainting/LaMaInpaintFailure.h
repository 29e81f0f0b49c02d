#pragma once
#include "Platform/RawValue.h"

#include <QString>

#include <optional>

// How a failed inpainting run is described, and how it is reported.
//
// The model loading and the inpainting service fail with a Failure; the editor's
// inpainting run makes a few of its own and turns every other error except
// cancellation into one. It then calls reportInpaintFailure() once per failure
// (a cancellation handed to it is ignored):
// the failure is logged every time, and reaches the crash reporter once per kind
// of failure per run. The user only ever sees a status message.
namespace quill::LaMaInpaintService {

// The engine that made an inpainting bake, kept with the bake and its undo entries.
enum class Engine { coreML };
constexpr auto rawValueTable(Engine) { return std::array{std::pair{Engine::coreML, "coreML"}}; }

enum class FailureStage { modelLoad, inputPreparation, prediction, output };
constexpr auto rawValueTable(FailureStage) {
    return std::array{std::pair{FailureStage::modelLoad, "modelLoad"},
                      std::pair{FailureStage::inputPreparation, "inputPreparation"},
                      std::pair{FailureStage::prediction, "prediction"},
                      std::pair{FailureStage::output, "output"}};
}

struct Failure {
    FailureStage stage = FailureStage::prediction;
    QString reason;                       // one of FailureReason
    std::optional<QString> computeUnits;  // of the model in use, when known
    std::optional<QString> errorDomain;   // of the underlying error, when there is one
    std::optional<int> errorCode;

    bool operator==(const Failure&) const = default;
};

// The reason words, with the stage each belongs to.
namespace FailureReason {
inline constexpr char modelMissing[] = "modelMissing";                    // modelLoad
inline constexpr char compilationFailed[] = "compilationFailed";          // modelLoad
inline constexpr char loadFailed[] = "loadFailed";                        // modelLoad
inline constexpr char invalidModelFeatures[] = "invalidModelFeatures";    // modelLoad
inline constexpr char invalidMaskExtent[] = "invalidMaskExtent";          // inputPreparation
inline constexpr char maskHasNoUsablePixels[] = "maskHasNoUsablePixels";  // inputPreparation
inline constexpr char cropMaskFailed[] = "cropMaskFailed";                // inputPreparation
inline constexpr char imageBufferFailed[] = "imageBufferFailed";          // inputPreparation
inline constexpr char maskBufferFailed[] = "maskBufferFailed";            // inputPreparation
inline constexpr char featureProviderFailed[] = "featureProviderFailed";  // inputPreparation
inline constexpr char predictionFailed[] = "predictionFailed";            // prediction
inline constexpr char outputMissing[] = "outputMissing";                  // output
inline constexpr char outputUnreadable[] = "outputUnreadable";            // output
inline constexpr char maskImageFailed[] = "maskImageFailed";              // inputPreparation
inline constexpr char sourceImageMissing[] = "sourceImageMissing";        // inputPreparation
inline constexpr char unexpectedError[] = "unexpectedError";              // prediction
inline constexpr char cancelled[] = "cancelled";                          // the stage it stopped in
}  // namespace FailureReason

// Cancellation comes back as a Failure whose reason is "cancelled": the run stopped
// because it was told to, which is no fault to report.
inline Failure cancelledFailure(FailureStage stage) {
    return {stage, QString::fromLatin1(FailureReason::cancelled), std::nullopt, std::nullopt, std::nullopt};
}
inline bool isCancelled(const Failure& failure) { return failure.reason == QLatin1String(FailureReason::cancelled); }

}  // namespace quill::LaMaInpaintService

namespace quill {

// What a report says about the running program besides the failure itself.
struct InpaintReportEnvironment {
    QString version;       // empty when unknown
    QString build;         // empty when unknown
    QString system;        // the operating system's name and version
    QString architecture;  // the architecture the program was built for ("x86_64")

    static InpaintReportEnvironment current();
};

// Logs the failure in the "Inpaint" category at error level, and hands it to the
// crash reporter unless a failure with the same fingerprint
// ["inpaint", stage, domain, code — or the reason when there is no code] was
// handed over earlier in this run. The event carries no paths, names or pixels.
void reportInpaintFailure(const LaMaInpaintService::Failure& failure);
void reportInpaintFailure(const LaMaInpaintService::Failure& failure, const InpaintReportEnvironment& environment);

// Forgets the fingerprints reported so far, as a new run of the program would.
void resetReportedInpaintFingerprintsForTesting();

}  // namespace quill
