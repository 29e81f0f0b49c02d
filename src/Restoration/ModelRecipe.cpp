/*
 * Holds the recipes and the one loader that follows them. loadModel() takes a recipe's names in
 * order, finds each file through locateModel(), compiles it once and offers the compiled model to
 * the session loader with one compute-unit choice after another, returning at the first session. A
 * name without a file is passed over; one that fails to compile or load ends the search unless the
 * recipe allows the next name. A single failure record is overwritten along the way, so the caller
 * learns about the last attempt.
 */
#include "Restoration/ModelRecipe.h"

#include "Platform/Log.h"
#include "Restoration/ModelLocations.h"

namespace quill {

ModelRecipe ModelRecipe::superResolution(int scale) {
    // A scale of 3 still takes the smaller model; only 4 and above select the other name.
    return {{scale >= 4 ? QStringLiteral("SuperResolution_x4") : QStringLiteral("SuperResolution")},
            ModelSearch::resourcesThenOptionalFolder,
            {MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly, MLComputeUnits::cpuAndNeuralEngine},
            "SuperResolution"};
}

ModelRecipe ModelRecipe::colorization() {
    return {{QStringLiteral("DDColor")}, ModelSearch::resourcesThenOptionalFolder, {MLComputeUnits::cpuAndGPU}, "Colorize"};
}

ModelRecipe ModelRecipe::depth() {
    return {{QStringLiteral("DepthAnythingV2SmallF16"), QStringLiteral("DepthAnythingV2Small")},
            ModelSearch::resourcesOnly,
            {MLComputeUnits::all, MLComputeUnits::cpuAndNeuralEngine, MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly},
            nullptr,
            true};
}

ModelRecipe ModelRecipe::denoise() {
    return {{QStringLiteral("Denoise")}, ModelSearch::resourcesThenOptionalFolder, {MLComputeUnits::cpuAndGPU}, "Denoise"};
}

ModelRecipe ModelRecipe::deblur(const QStringList& resourceNames) {
    return {resourceNames, ModelSearch::resourcesThenOptionalFolder, {MLComputeUnits::cpuAndGPU}, "Deblur"};
}

ModelRecipe ModelRecipe::faceRestoration(const QStringList& resourceNames) {
    return {resourceNames, ModelSearch::resourcesThenOptionalFolder,
            {MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly, MLComputeUnits::cpuAndNeuralEngine}, nullptr};
}

ModelRecipe ModelRecipe::inpainting() {
    return {{QStringLiteral("LaMa")}, ModelSearch::resourcesOnly,
            {MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly, MLComputeUnits::cpuAndNeuralEngine}, "Inpaint"};
}

ModelRecipe ModelRecipe::subjectSegmentation() {
    return {{QStringLiteral("SubjectSegmentation")}, ModelSearch::resourcesThenOptionalFolder,
            {MLComputeUnits::all, MLComputeUnits::cpuOnly}, "Segmentation"};
}

ModelRecipe ModelRecipe::personSegmentation() {
    return {{QStringLiteral("PersonSegmentation")}, ModelSearch::resourcesThenOptionalFolder,
            {MLComputeUnits::all, MLComputeUnits::cpuOnly}, "Segmentation"};
}

std::optional<QString> locateModel(const QString& resourceName, ModelSearch search) {
    // The resources win: a file of the same name in the optional folder is used only when the
    // resources have none.
    if (auto bundled = bundledModelURL(resourceName)) return bundled;
    if (search == ModelSearch::resourcesThenOptionalFolder) return installedModelURL(resourceName);
    return std::nullopt;
}

bool isModelAvailable(const ModelRecipe& recipe) {
    // Looks at file presence only, so a model reported here can still fail to compile or load.
    for (const QString& name : recipe.resourceNames)
        if (locateModel(name, recipe.search)) return true;
    return false;
}

ModelSessionLoader defaultSessionLoader() {
    return [](const MLCompiledModel& m, MLComputeUnits u) { return MLModel::load(m, u); };
}

std::expected<LoadedModel, ModelLoadError> loadModel(const ModelRecipe& recipe, const ModelSessionLoader& loader) {
    // The conditional yields a temporary function object, which this reference keeps alive until
    // loadModel() returns.
    const ModelSessionLoader& createSession = loader ? loader : defaultSessionLoader();
    const auto log = [&](auto&& write) {
        // With a null component the callback is not called, so the message is not even formatted.
        if (recipe.logComponent) write(logCategory(recipe.logComponent));
    };
    ModelLoadError failure;
    for (const QString& name : recipe.resourceNames) {
        failure.resourceName = name;
        const auto path = locateModel(name, recipe.search);
        if (!path) {
            // A missing file moves on to the next name whatever tryNextNameOnFailure says. It also
            // replaces an earlier failure: a first name that failed to compile, followed by one
            // without a file, is reported as unavailable.
            failure.kind = ModelLoadError::Kind::unavailable;
            failure.cause = {};
            continue;
        }
        auto compiled = MLModel::compile(*path);
        if (!compiled) {
            log([&](const QLoggingCategory& c) { 
                qCWarning(c).noquote() << QStringLiteral("Cannot compile %1: %2").arg(name, compiled.error().message);
            });
            failure = {ModelLoadError::Kind::compileFailed, name, compiled.error()};
            if (recipe.tryNextNameOnFailure) continue;
            return std::unexpected(failure);
        }
        // Must be set before the loop below, which hands this same object to createSession for
        // each choice of units.
        compiled->keepsOptimizedGraph = recipe.keepOptimizedGraph;
        failure.kind = ModelLoadError::Kind::loadFailed;
        for (const MLComputeUnits units : recipe.computeUnits) {
            auto model = createSession(*compiled, units);
            // A loader can report success and still hand back a null pointer; that counts as a
            // failure too, and the next units are tried.
            if (model && *model) {
                log([&](const QLoggingCategory& c) {
                    qCInfo(c).noquote() << QStringLiteral("Loaded %1 with compute units %2 (runs on %3)")
                                               .arg(name, computeUnitsLogName(units), computeUnitsRunLogName(units));
                });
                return LoadedModel{*model, name, *path, units};
            }
            failure.cause = model ? MLError{MLError::Kind::loadFailed, QStringLiteral("No model")} : model.error();
            log([&](const QLoggingCategory& c) {
                qCWarning(c).noquote() << QStringLiteral("Loading %1 with compute units %2 failed: %3")
                                              .arg(name, computeUnitsLogName(units), failure.cause.message);
            });
        }
        // Reached when no compute unit gave a session; the failure carries the error of the last
        // unit tried.
        if (!recipe.tryNextNameOnFailure) return std::unexpected(failure);
    }
    // The names ran out. For a recipe without names this is the initial failure: unavailable, with
    // an empty name.
    return std::unexpected(failure);
}

}  // namespace quill
