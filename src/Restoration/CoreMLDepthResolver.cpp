/*
 * Keeps one depth network for the process. shared() loads it through the cache slot on first use,
 * wrapping the session loader so that a model without outputs counts as a failed load, then stores
 * it with its feature names; releaseCachedModel() empties the slot. The test loader is read only
 * when a load runs, so setting it does not change a resolver already cached.
 */
#include "Restoration/CoreMLDepthResolver.h"

#include "Restoration/ModelCacheSlot.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelLocations.h"


namespace quill {

namespace {

ModelCacheSlot<CoreMLDepthResolver>& cachedDepthResolver() {
    static ModelCacheSlot<CoreMLDepthResolver> slot;
    return slot;
}

SessionLoaderOverride& loaderOverride() {
    static SessionLoaderOverride o;
    return o;
}

}  // namespace

CoreMLDepthResolver::CoreMLDepthResolver(std::shared_ptr<const MLModel> model, std::string inputName,
                                         std::string outputName)
    : ModelWithFeatures(std::move(model), std::move(inputName), std::move(outputName)) {}

bool CoreMLDepthResolver::isModelAvailable(const QString& resourceName) {
    return bundledModelURL(resourceName).has_value();
}

CoreMLDepthResolver::Pointer CoreMLDepthResolver::shared() {
    return cachedDepthResolver().loadOnce([]() -> Pointer {
        ModelSessionLoader base = loaderOverride().get();
        if (!base) base = defaultSessionLoader();
        // A model without outputs cannot give a depth map: try the next compute unit.
        const ModelSessionLoader withOutputs =
            [&base](const MLCompiledModel& m, MLComputeUnits u) -> std::expected<std::shared_ptr<const MLModel>, MLError> {
            auto model = base(m, u);
            // Only a successful, non-null session is inspected; a loader's own error passes on
            // unchanged.
            if (model && *model && (*model)->description().outputs.empty())
                return std::unexpected(MLError{MLError::Kind::loadFailed, QStringLiteral("The model has no output")});
            return model;
        };
        auto loaded = loadModel(ModelRecipe::depth(), withOutputs);
        if (!loaded) return nullptr;
        // Read from the model that loaded, since the recipe may settle on either file.
        const ModelFeatureNames names = depthFeatureNames(loaded->model->description());
        return std::make_shared<const CoreMLDepthResolver>(loaded->model, names.input, names.output);
    });
}

void CoreMLDepthResolver::releaseCachedModel() { cachedDepthResolver().release(); }

void CoreMLDepthResolver::setSessionLoaderForTesting(ModelSessionLoader loader) {
    loaderOverride().set(std::move(loader));
}

}  // namespace quill
