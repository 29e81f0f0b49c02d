#pragma once
#include "Restoration/ModelRecipe.h"
#include "Restoration/ModelWithFeatures.h"

#include <QString>

#include <memory>
#include <string>

// The loaded depth network with the names of the input it is fed and the output
// it is read from.
//
// The network ships only in the application's resources, as
// "DepthAnythingV2SmallF16" (16-bit body) or "DepthAnythingV2Small" (32-bit), and is
// never downloaded (docs/models.md gives its contract: a 518 × 392 RGB image in, a
// one-channel depth map out). shared() loads it on first use: for each name in
// that order, a file that is missing, fails to compile or fails on every compute
// unit (`all`, `cpuAndNeuralEngine`, `cpuAndGPU`, `cpuOnly`) moves on to the next
// name. A session whose model lists no output counts as a failed compute unit.
// Input name: the first input listed. Output name: the first output whose
// lower-cased name contains "depth", else the first listed.
//
// Threads: one resolver serves the process. Loading runs under the cache lock, so
// concurrent first callers wait for one load; a failed load caches nothing, logs
// nothing, and the next call tries again. releaseCachedModel() (memory pressure)
// empties the cache; a caller holding the resolver keeps it alive. A resolver never
// changes after it is made, and its model accepts concurrent predictions.
namespace quill {

class CoreMLDepthResolver : public ModelWithFeatures {
public:
    using Pointer = std::shared_ptr<const CoreMLDepthResolver>;

    CoreMLDepthResolver(std::shared_ptr<const MLModel> model, std::string inputName, std::string outputName);

    // True when the resources hold a model of that name ("<name>.onnx"). No other
    // folder is searched; nothing is loaded.
    static bool isModelAvailable(const QString& resourceName);
    // The process-wide resolver, loaded on first use; null when neither model loads.
    static Pointer shared();
    static void releaseCachedModel();
    // Replaces the session loader shared() uses (tests); empty restores MLModel::load.
    static void setSessionLoaderForTesting(ModelSessionLoader loader);
};

}  // namespace quill
