/*
 * Finds, loads and caches the inpainting model, and works out from its description which inputs
 * and output to use and how large a tile is. shared() is the way in: inside the cache slot's
 * loadOnce it runs the model recipe with a wrapped session loader, passes the loaded model to
 * make(), and turns what went wrong into one Failure. make() relies on the name pickers and
 * preferredTileSize, which depend on their arguments alone. The cache slot and the loader override
 * are the state shared across the process.
 */
#include "Inpainting/CoreMLLaMaResolver.h"

#include "Restoration/ModelCacheSlot.h"
#include "Restoration/ModelLocations.h"

#include <algorithm>
#include <cctype>

namespace quill {
namespace {

using LaMaInpaintService::FailureStage;
namespace Reason = LaMaInpaintService::FailureReason;

// A local static is built on first use, and the language makes that first construction
// thread-safe.
ModelCacheSlot<CoreMLLaMaResolver>& cachedResolver() {
    static ModelCacheSlot<CoreMLLaMaResolver> slot;
    return slot;
}

SessionLoaderOverride& loaderOverride() {
    static SessionLoaderOverride o;
    return o;
}

// An empty override converts to false and falls through to the default loader.
ModelSessionLoader sessionLoader() {
    if (ModelSessionLoader injected = loaderOverride().get()) return injected;
    return defaultSessionLoader();
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char from non-ASCII text can hold.
std::string lowerCased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Only the name is lower-cased, so `word` must already be lower case to match.
bool contains(const std::string& name, const char* word) { return lowerCased(name).find(word) != std::string::npos; }

std::vector<std::string> namesOf(const std::vector<MLFeatureDescription>& features) {
    std::vector<std::string> names;
    for (const auto& f : features) names.push_back(f.name);
    return names;
}

}  // namespace

// Without an error, domain and code stay empty; computeUnits is empty too when the failure belongs
// to no particular attempt.
LaMaInpaintService::Failure inpaintFailure(FailureStage stage, const char* reason, std::optional<QString> computeUnits,
                                           const MLError* error) {
    LaMaInpaintService::Failure f{stage, QString::fromLatin1(reason), std::move(computeUnits), std::nullopt, std::nullopt};
    if (error) {
        f.errorDomain = QString::fromLatin1(kInpaintErrorDomain);
        f.errorCode = int(error->kind);
    }
    return f;
}

CoreMLLaMaResolver::CoreMLLaMaResolver(Fields fields) : fields_(std::move(fields)) {}

// make() refuses a null model, but the public constructor accepts one, hence the "unknown" text.
QString CoreMLLaMaResolver::computeUnitsText() const {
    return fields_.model ? computeUnitsLogName(fields_.model->computeUnits()) : QStringLiteral("unknown");
}

// Sorting makes the choice independent of the order in which the model lists its inputs. It
// compares bytes, so upper case comes before lower case: "mask" and "Image" sort to "Image",
// "mask", and "Image" is picked.
std::optional<std::string> CoreMLLaMaResolver::pickImageInputName(std::vector<std::string> inputNames) {
    if (inputNames.empty()) return std::nullopt;
    std::sort(inputNames.begin(), inputNames.end());
    for (const auto& name : inputNames)
        if (contains(name, "image") || contains(name, "input")) return name;
    return inputNames.front();
}

// The image input is taken out first so that one input can never serve both roles. With "image"
// and "input_mask", the image picker returns "image", which leaves "input_mask" for the mask.
std::optional<std::string> CoreMLLaMaResolver::pickMaskInputName(std::vector<std::string> inputNames,
                                                                 const std::string& imageInputName) {
    std::erase(inputNames, imageInputName);
    if (inputNames.empty()) return std::nullopt;
    std::sort(inputNames.begin(), inputNames.end());
    for (const auto& name : inputNames)
        if (contains(name, "mask")) return name;
    return inputNames.front();
}

// The tile is square, so a fixed 768 by 512 input gives 512. An unknown input name, a missing
// constraint or a side that is not positive falls back to the default.
int CoreMLLaMaResolver::preferredTileSize(const MLModelDescription& description, const std::string& imageInputName) {
    const MLFeatureDescription* input = description.input(imageInputName);
    if (input && input->imageConstraint && input->imageConstraint->pixelsWide > 0 && input->imageConstraint->pixelsHigh > 0)
        return std::min(input->imageConstraint->pixelsWide, input->imageConstraint->pixelsHigh);
    return 512;
}

// The mask is looked up only once an image input is found, because its picker needs that name to
// exclude. The output is simply the first name in sorted order, and a fixed input side of 32 is
// raised to a tile of 64.
std::expected<CoreMLLaMaResolver::Pointer, CoreMLLaMaResolver::Failure> CoreMLLaMaResolver::make(
    std::shared_ptr<const MLModel> model, Predictor predictor) {
    if (!model) return std::unexpected(inpaintFailure(FailureStage::modelLoad, Reason::invalidModelFeatures, std::nullopt));
    const MLModelDescription& d = model->description();
    const QString units = computeUnitsLogName(model->computeUnits());
    const auto image = pickImageInputName(namesOf(d.inputs));
    const auto mask = image ? pickMaskInputName(namesOf(d.inputs), *image) : std::nullopt;
    auto outputs = namesOf(d.outputs);
    std::sort(outputs.begin(), outputs.end());
    if (!image || !mask || outputs.empty())
        return std::unexpected(inpaintFailure(FailureStage::modelLoad, Reason::invalidModelFeatures, units));
    const int tile = std::max(64, preferredTileSize(d, *image));
    return std::make_shared<const CoreMLLaMaResolver>(
        Fields{std::move(model), *image, *mask, outputs.front(), tile, std::move(predictor)});
}

std::expected<CoreMLLaMaResolver::Pointer, CoreMLLaMaResolver::Failure> CoreMLLaMaResolver::shared(
    const CancellationToken& cancellation) {
    // The loadOnce callback can return only a pointer, so the reason for a null one travels out
    // through these captured variables.
    std::optional<Failure> failure;
    bool stopped = false;
    Pointer resolver = cachedResolver().loadOnce([&]() -> Pointer {
        // Fetched once per load, so every attempt uses the same loader even if the override is
        // replaced meanwhile.
        const ModelSessionLoader load = sessionLoader();
        // The first failing attempt is the one reported when every attempt fails.
        std::optional<Failure> firstAttempt;
        const ModelSessionLoader attempt = [&](const MLCompiledModel& compiled, MLComputeUnits units) {
            if (cancellation.isCancelled()) {
                // The error returned below looks like an ordinary load failure to loadModel; this
                // flag is what later tells a cancellation from a real one.
                stopped = true;
                return std::expected<std::shared_ptr<const MLModel>, MLError>(
                    std::unexpected(MLError{MLError::Kind::loadFailed, QStringLiteral("Cancelled")}));
            }
            auto model = load(compiled, units);
            // A loader can fail in two ways, with an error or with a null model. The null case has
            // no error of its own, so one is made up to give the failure a domain and code.
            if (!firstAttempt && (!model || !*model)) {
                const MLError error = model ? MLError{MLError::Kind::loadFailed, QStringLiteral("No model")} : model.error();
                firstAttempt = inpaintFailure(FailureStage::modelLoad, Reason::loadFailed, computeUnitsLogName(units), &error);
            }
            return model;
        };
        auto loaded = loadModel(ModelRecipe::inpainting(), attempt);
        // Checked before the load result, since a cancelled attempt would otherwise be reported as
        // loadFailed or as an earlier attempt's error.
        if (stopped) {
            failure = LaMaInpaintService::cancelledFailure(FailureStage::modelLoad);
            return nullptr;
        }
        if (!loaded) {
            const ModelLoadError& e = loaded.error();
            switch (e.kind) {
            case ModelLoadError::Kind::unavailable:
                failure = inpaintFailure(FailureStage::modelLoad, Reason::modelMissing, std::nullopt);
                break;
            case ModelLoadError::Kind::compileFailed:
                failure = inpaintFailure(FailureStage::modelLoad, Reason::compilationFailed, std::nullopt, &e.cause);
                break;
            case ModelLoadError::Kind::loadFailed:
                // The recorded attempt carries its compute units and error; the plain failure
                // covers a load that failed with no attempt recorded.
                failure = firstAttempt ? *firstAttempt
                                       : inpaintFailure(FailureStage::modelLoad, Reason::loadFailed, std::nullopt);
                break;
            }
            return nullptr;
        }
        // No predictor is passed, so the shared resolver uses the model's own predict.
        auto made = make(loaded->model);
        if (!made) {
            failure = made.error();
            return nullptr;
        }
        return *made;
    });
    // The generic loadFailed covers a null resolver for which the callback recorded no reason.
    if (!resolver) return std::unexpected(failure ? *failure : inpaintFailure(FailureStage::modelLoad, Reason::loadFailed, std::nullopt));
    return resolver;
}

bool CoreMLLaMaResolver::isModelAvailable() { return isLaMaModelAvailable(); }

void CoreMLLaMaResolver::releaseCachedModel() { cachedResolver().release(); }

// This leaves the cache alone: a resolver already cached is still returned by shared() until
// releaseCachedModel() empties the slot, so release it first for the new loader to take effect.
void CoreMLLaMaResolver::setSessionLoaderForTesting(ModelSessionLoader loader) {
    loaderOverride().set(std::move(loader));
}

}  // namespace quill
