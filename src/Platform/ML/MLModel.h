#pragma once
#include "Platform/ML/MLComputeUnits.h"
#include "Platform/ML/MLError.h"
#include "Platform/ML/MLModelDescription.h"
#include "Platform/ML/MLModelManifest.h"
#include "Platform/ML/MLTensor.h"

#include <QString>

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A loaded model, in place of the platform's model object. The runtime library
// stays behind this interface: nothing above src/Platform/ML includes its headers.
//
// Two steps, as the holders expect:
//   compile: check the file and read its manifest (a broken manifest or a missing
//            file fails here, before any compute unit is tried);
//   load:    parse the model and create a runtime session for one compute-unit
//            choice (a truncated or garbage file fails here).
//
// predict() is const and may run on several threads at once on one model: the
// runtime allows concurrent runs of one session. Each session uses
// defaultIntraOpThreads() threads, the process's whole pixel thread budget
// (Platform/Imaging/Parallel.h): a model runs while the pixel work that asked for it
// waits (tile after tile, nothing else of that job on the pool), so half the budget
// left half the cores idle. Within a run a runtime thread that runs out of work
// waits for the run's next piece for up to kRunSpinMicroseconds before it sleeps:
// a network's operators follow each other closely, and threads asleep between them
// cost every operator their kernel wake-ups (a 512-pixel tile of the ×4 network took
// 1.18 times as long with them, bench/upscale_direct_process.cpp). Once the last run
// of a session returns, its threads stop waiting at once and sleep, so between
// tiles and runs the cores belong to the rest of the application, and the rare run
// beside other pixel work shares them through the scheduler. The wait is bounded:
// the runtime's default spins many times longer and, on a busy machine, took 1.7 times
// the time for the same tile, and its threads went on spinning after the run.
// A model that runs long and alone (MLCompiledModel::runsLongAndAlone) waits
// kLongRunSpinMicroseconds instead.
//
// The runtime's threads are the sessions' own: they end with the last model that
// uses them, and the runtime starts none of its own (its usage reporting, which
// would send reports over the network, is off), so a program whose models are gone
// runs no runtime code while it exits.
namespace quill {

// Named tensors: the inputs of a prediction (the platform's feature provider) and
// its outputs.
using MLFeatures = std::map<std::string, MLTensor>;

struct MLCompiledModel {
    QString path;
    MLModelManifest manifest;
    // For a model run over tiles of several sizes: the session plans no memory
    // pattern per input shape. A pattern is one block of a run's whole memory per
    // shape, and each new shape adds another to the arena (×2 of a 20 MP photo
    // through the ×4 network: 5.4 GB resident and more); tensor by tensor the arena
    // reuses what earlier tiles freed (3.7 GB). One run alone costs a little more
    // (a 768-pixel ×4 tile: 3.4 GB against 3.3).
    bool runsOverTilesOfManySizes = false;
    // For a model loaded afresh by many short processes: the runtime's optimisation of
    // the graph (its fusions and this processor's blocked layouts, most of a small
    // model's load) is kept in AppPaths::optimizedModelsDirectory(), named after the
    // file (path, inode, size, change time), the runtime's version and the processor's
    // instruction sets, and a later load reads the kept graph without optimising it
    // again. A kept graph that cannot be loaded is removed and the file loaded afresh;
    // one that cannot be written is not kept. The person detector: 85 to 120 ms of
    // load afresh, 50 to 90 ms kept.
    bool keepsOptimizedGraph = false;
    // For a model whose runs take seconds, one at a time, while the work that asked for
    // them waits (super resolution): its threads wait kLongRunSpinMicroseconds for a
    // run's next operator. A 200 µs wait left gaps of that network's that its threads
    // slept through: a 512-pixel tile of the ×4 network took 1.21 times a direct run
    // with the runtime's defaults on a quiet machine, and 1.01 times with 10 ms (1024
    // pixels in four tiles: 1.10 times one direct run, the overlap's pixels); under
    // fifteen processes keeping every core busy 10 ms cost what 200 µs did. Models run
    // beside pixel work or several at once keep the short wait: with 10 ms for every
    // model, face detection took 1.21–1.26 times and Remove Background 1.19 times as
    // long on a busy machine.
    bool runsLongAndAlone = false;
};

// How long a runtime thread out of work waits for the same run's next piece: every
// model's, and a model's that runs long and alone.
inline constexpr int kRunSpinMicroseconds = 200;
inline constexpr int kLongRunSpinMicroseconds = 10000;

class MLModel {
public:
    static std::expected<MLCompiledModel, MLError> compile(const QString& path);
    static std::expected<std::shared_ptr<const MLModel>, MLError> load(const MLCompiledModel& compiled, MLComputeUnits units);
    // compile then load, for callers with a single choice.
    static std::expected<std::shared_ptr<const MLModel>, MLError> load(const QString& path, MLComputeUnits units);

    // The pixel thread budget (at least one).
    static int defaultIntraOpThreads();

    ~MLModel();
    MLModel(const MLModel&) = delete;
    MLModel& operator=(const MLModel&) = delete;

    const MLModelDescription& description() const { return description_; }
    const QString& path() const { return path_; }
    MLComputeUnits computeUnits() const { return units_; }

    // Runs the model on `inputs` and returns the outputs named in `outputNames`.
    // Outputs are returned as the runtime made them, checked only for being dense
    // tensors with a consistent shape; callers check their type and shape.
    std::expected<MLFeatures, MLError> predict(const MLFeatures& inputs, const std::vector<std::string>& outputNames) const;

private:
    struct Session;
    MLModel(QString path, MLComputeUnits units, std::unique_ptr<Session> session, MLModelDescription description);

    QString path_;
    MLComputeUnits units_;
    std::unique_ptr<Session> session_;
    MLModelDescription description_;
};

}  // namespace quill
