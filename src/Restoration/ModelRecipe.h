#pragma once
#include "Platform/ML/MLComputeUnits.h"
#include "Platform/ML/MLError.h"
#include "Platform/ML/MLModel.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// How each model holder finds and loads its model: its resource names in order,
// where they are looked up, and the compute units tried in order. One recipe per
// holder; the holders add their own feature names and caches.
//
// Loading follows one rule for all: find the file of the first resource name
// that has one, compile it (check it and read its manifest), then try each
// compute unit in order until one loads. Where a recipe says so (depth), a name
// that fails to compile or load is skipped and the next name tried. Only loaded
// models are cached, by the holders; lookups and failures never are.
namespace quill {

enum class ModelSearch {
    resourcesThenOptionalFolder,  // the application's resources, then the downloaded-models folder
    resourcesOnly,
};

struct ModelRecipe {
    QStringList resourceNames;
    ModelSearch search = ModelSearch::resourcesThenOptionalFolder;
    std::vector<MLComputeUnits> computeUnits;
    // Logging component for load failures and the compute units chosen; null keeps
    // the holder silent (depth and faces).
    const char* logComponent = nullptr;
    // When a found file fails to compile or load: false (most holders) ends the
    // load with that failure; true (depth) goes on to the next resource name.
    bool tryNextNameOnFailure = false;
    // MLCompiledModel::keepsOptimizedGraph: a small model that each cut-out process
    // loads afresh (the person detector).
    bool keepOptimizedGraph = false;

    static ModelRecipe superResolution(int scale);  // "SuperResolution" (×2) or "SuperResolution_x4" (scale ≥ 4)
    static ModelRecipe colorization();              // "DDColor"
    static ModelRecipe depth();                     // "DepthAnythingV2SmallF16", then "DepthAnythingV2Small"
    static ModelRecipe denoise();                   // "Denoise"
    static ModelRecipe deblur(const QStringList& resourceNames);
    static ModelRecipe faceRestoration(const QStringList& resourceNames);
    static ModelRecipe inpainting();                // "LaMa", from the resources only
    static ModelRecipe subjectSegmentation();       // "SubjectSegmentation"
    static ModelRecipe personSegmentation();        // "PersonSegmentation"
};

// The file of one resource name under a search rule, if any.
std::optional<QString> locateModel(const QString& resourceName, ModelSearch search);
// True when any of the recipe's names has a file. Never loads anything.
bool isModelAvailable(const ModelRecipe& recipe);

struct LoadedModel {
    std::shared_ptr<const MLModel> model;
    QString resourceName;
    QString path;
    MLComputeUnits computeUnits = MLComputeUnits::cpuOnly;
};

struct ModelLoadError {
    enum class Kind { unavailable, compileFailed, loadFailed };
    Kind kind = Kind::unavailable;
    QString resourceName;  // the last name tried
    MLError cause;         // the runtime's error (empty for unavailable)
};

// Creates a session for one compute-unit choice; MLModel::load unless a test
// injects its own.
using ModelSessionLoader = std::function<std::expected<std::shared_ptr<const MLModel>, MLError>(const MLCompiledModel&, MLComputeUnits)>;
// MLModel::load as a session loader.
ModelSessionLoader defaultSessionLoader();

std::expected<LoadedModel, ModelLoadError> loadModel(const ModelRecipe& recipe, const ModelSessionLoader& loader = {});

// The session loader a test put in place of MLModel::load for one model holder;
// empty while there is none. Safe on any thread.
class SessionLoaderOverride {
public:
    void set(ModelSessionLoader loader) {
        std::lock_guard lock(mutex_);
        loader_ = std::move(loader);
    }
    ModelSessionLoader get() const {
        std::lock_guard lock(mutex_);
        return loader_;
    }

private:
    mutable std::mutex mutex_;
    ModelSessionLoader loader_;
};

}  // namespace quill
