#include "Platform/ML/MLModel.h"

#include "Platform/Imaging/Parallel.h"
#include "Platform/Log.h"

#include <onnxruntime_cxx_api.h>

#include "Platform/AppPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

const QLoggingCategory& mlLog() { return logCategory("ML"); }

void ORT_API_CALL forwardRuntimeLog(void*, OrtLoggingLevel severity, const char*, const char*, const char*,
                                    const char* message) {
    if (severity >= ORT_LOGGING_LEVEL_ERROR)
        qCWarning(mlLog()).noquote() << "runtime:" << message;
    else
        qCDebug(mlLog()).noquote() << "runtime:" << message;
}

// The runtime's usage reporting stays off: it would send reports over the network
// and keep a database of them in the user's home, and it runs a thread of its own
// that no environment or session owns, so nothing could stop it before the process
// exits: it went on using the runtime's own static data while exit destroyed it.
// The runtime reads the switch when the environment is made; it is set before main()
// runs, while the process has one thread, since setenv() is not safe beside threads.
[[maybe_unused]] const bool runtimeReportsOff = [] {
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    return true;
}();

// The runtime wants exactly one environment per process, alive as long as any
// session: each session holds it (Session::environment), so the last session to go,
// a cached one destroyed at exit included, takes it along after itself whatever the
// order of static destruction.
std::shared_ptr<Ort::Env> runtimeEnvironment() {
    static const std::shared_ptr<Ort::Env> env = [] {
        auto made = std::make_shared<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "quill", forwardRuntimeLog, nullptr);
        made->DisableTelemetryEvents();
        return made;
    }();
    return env;
}

MLElementType elementTypeOf(ONNXTensorElementDataType t) {
    switch (t) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return MLElementType::float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return MLElementType::float16;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return MLElementType::float64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return MLElementType::int8;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return MLElementType::uint8;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return MLElementType::int32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return MLElementType::int64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return MLElementType::boolean;
    default: return MLElementType::other;
    }
}

ONNXTensorElementDataType runtimeTypeOf(MLElementType t) {
    switch (t) {
    case MLElementType::float32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case MLElementType::float16: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
    case MLElementType::float64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
    case MLElementType::int8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8;
    case MLElementType::uint8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8;
    case MLElementType::int32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case MLElementType::int64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case MLElementType::boolean: return ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
    case MLElementType::other: break;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

MLFeatureDescription featureOf(std::string name, const Ort::TypeInfo& info) {
    MLFeatureDescription f;
    f.name = std::move(name);
    if (info.GetONNXType() != ONNX_TYPE_TENSOR) {
        f.isTensor = false;
        f.elementType = MLElementType::other;
        return f;
    }
    const auto tensor = info.GetTensorTypeAndShapeInfo();
    f.elementType = elementTypeOf(tensor.GetElementType());
    f.shape = tensor.GetShape();
    for (auto& d : f.shape) d = d < 0 ? -1 : d;
    return f;
}

QString shapeText(const std::vector<std::int64_t>& shape) {
    QStringList parts;
    for (const auto d : shape) parts << (d < 0 ? QStringLiteral("?") : QString::number(d));
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// This processor's instruction sets, as the kernel lists them (empty elsewhere).
const QByteArray& processorFlags() {
    static const QByteArray flags = [] {
        QFile info(QStringLiteral("/proc/cpuinfo"));
        if (!info.open(QIODevice::ReadOnly)) return QByteArray();
        for (QByteArray line = info.readLine(); !line.isEmpty(); line = info.readLine())
            if (line.startsWith("flags")) return line.trimmed();
        return QByteArray();
    }();
    return flags;
}

// Where the optimised graph of `path` is kept (MLCompiledModel::keepsOptimizedGraph):
// named after the file's path, inode, size and change time to the nanosecond (a file
// written or replaced since has another name), the runtime and the processor.
QString keptGraphPath(const QString& path) {
    const QFileInfo info(path);
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(QFile::encodeName(info.absoluteFilePath()));
    for (const long long v : {(long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                              (long long)st.st_mtim.tv_nsec, (long long)st.st_ctim.tv_sec, (long long)st.st_ctim.tv_nsec})
        key.addData(QByteArray::number(v) + ' ');
    key.addData(QByteArray(Ort::GetVersionString().c_str()));
    key.addData(processorFlags());
    return AppPaths::optimizedModelsDirectory() + QLatin1Char('/') + QString::fromLatin1(key.result().toHex()) +
           QStringLiteral(".onnx");
}

}  // namespace

struct MLModel::Session {
    std::shared_ptr<Ort::Env> environment;  // declared first: outlives the session
    Ort::Session session;
};

namespace {

// Keeps an output's memory alive, and with it the inputs of its run: the runtime
// allocates outputs itself today, but an output that aliased an input buffer
// must not outlive it.
struct OutputStorage {
    Ort::Value value;
    MLFeatures inputs;
};

}  // namespace

MLModel::MLModel(QString path, MLComputeUnits units, std::unique_ptr<Session> session, MLModelDescription description)
    : path_(std::move(path)), units_(units), session_(std::move(session)), description_(std::move(description)) {}

MLModel::~MLModel() = default;

int MLModel::defaultIntraOpThreads() {
    return imaging::pixelThreadBudget();
}

std::expected<MLCompiledModel, MLError> MLModel::compile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::unexpected(MLError{MLError::Kind::fileNotFound, QStringLiteral("No model at %1").arg(path)});
    if (!info.isFile() || info.size() == 0 || !info.isReadable())
        return std::unexpected(MLError{MLError::Kind::invalidModel, QStringLiteral("%1 is not a readable model file").arg(path)});
    auto manifest = MLModelManifest::readBeside(path);
    if (!manifest) return std::unexpected(manifest.error());
    return MLCompiledModel{path, std::move(*manifest)};
}

std::expected<std::shared_ptr<const MLModel>, MLError> MLModel::load(const QString& path, MLComputeUnits units) {
    auto compiled = compile(path);
    if (!compiled) return std::unexpected(compiled.error());
    return load(*compiled, units);
}

std::expected<std::shared_ptr<const MLModel>, MLError> MLModel::load(const MLCompiledModel& compiled, MLComputeUnits units) {
    std::unique_ptr<Session> session;
    MLModelDescription description;
    try {
        auto environment = runtimeEnvironment();
        const auto open = [&](const QString& file, GraphOptimizationLevel level, const QString& keepAs) {
            Ort::SessionOptions options;
            options.SetIntraOpNumThreads(defaultIntraOpThreads());
            options.SetInterOpNumThreads(1);
            options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
            options.SetGraphOptimizationLevel(level);
            // Pool threads wait briefly for a run's next operator, and sleep as soon as
            // the run returns (MLModel.h).
            options.AddConfigEntry("session.intra_op.allow_spinning", "1");
            const int spin = compiled.runsLongAndAlone ? kLongRunSpinMicroseconds : kRunSpinMicroseconds;
            options.AddConfigEntry("session.intra_op.spin_duration_us", std::to_string(spin).c_str());
            options.AddConfigEntry("session.force_spinning_stop", "1");
            if (compiled.runsOverTilesOfManySizes) options.DisableMemPattern();
            const QByteArray kept = QFile::encodeName(keepAs);
            if (!keepAs.isEmpty()) options.SetOptimizedModelFilePath(kept.constData());
            // Every compute-unit choice runs on the CPU provider, the only one the
            // shipped runtime has; the choice is kept for the holders' logs.
            const QByteArray name = QFile::encodeName(file);
            return Ort::Session(*environment, name.constData(), options);
        };
        std::optional<Ort::Session> opened;
        const QString kept = compiled.keepsOptimizedGraph ? keptGraphPath(compiled.path) : QString();
        if (!kept.isEmpty() && QFileInfo::exists(kept)) {
            try {
                opened.emplace(open(kept, GraphOptimizationLevel::ORT_DISABLE_ALL, {}));
            } catch (const std::exception& e) {
                qCWarning(mlLog()).noquote() << QStringLiteral("The kept graph of %1 does not load (%2): loading the file")
                                                    .arg(compiled.path, QString::fromUtf8(e.what()));
                QFile::remove(kept);
            }
        }
        if (!opened) {
            // Written under a name of its own, then renamed over the kept name in one
            // step: a load beside it (another process) reads a whole graph or none.
            const bool keeping = !kept.isEmpty() && AppPaths::ensurePrivateDirectory(AppPaths::optimizedModelsDirectory());
            const QString part = keeping ? kept + QStringLiteral(".%1-%2.part")
                                                      .arg(qint64(::getpid()))
                                                      .arg(quintptr(QThread::currentThreadId()))
                                         : QString();
            try {
                opened.emplace(open(compiled.path, GraphOptimizationLevel::ORT_ENABLE_ALL, part));
            } catch (...) {
                if (keeping) QFile::remove(part);
                throw;
            }
            if (keeping && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(kept).constData()) != 0)
                QFile::remove(part);
        }
        Ort::Session made = std::move(*opened);
        session = std::make_unique<Session>(Session{std::move(environment), std::move(made)});

        Ort::AllocatorWithDefaultOptions allocator;
        const Ort::Session& s = session->session;
        for (std::size_t i = 0; i < s.GetInputCount(); ++i)
            description.inputs.push_back(featureOf(s.GetInputNameAllocated(i, allocator).get(), s.GetInputTypeInfo(i)));
        for (std::size_t i = 0; i < s.GetOutputCount(); ++i)
            description.outputs.push_back(featureOf(s.GetOutputNameAllocated(i, allocator).get(), s.GetOutputTypeInfo(i)));
    } catch (const std::exception& e) {
        return std::unexpected(MLError{MLError::Kind::loadFailed,
                                       QStringLiteral("Cannot load %1: %2").arg(compiled.path, QString::fromUtf8(e.what()))});
    }
    auto described = applyManifest(std::move(description), compiled.manifest);
    if (!described) return std::unexpected(described.error());
    return std::shared_ptr<const MLModel>(new MLModel(compiled.path, units, std::move(session), std::move(*described)));
}

std::expected<MLFeatures, MLError> MLModel::predict(const MLFeatures& inputs, const std::vector<std::string>& outputNames) const {
    const auto invalid = [](const QString& text) { return std::unexpected(MLError{MLError::Kind::invalidInput, text}); };
    for (const auto& input : inputs) {
        if (!description_.input(input.first))
            return invalid(QStringLiteral("The model has no input %1").arg(QString::fromStdString(input.first)));
    }
    std::vector<const char*> inputNames;
    std::vector<Ort::Value> values;
    std::vector<const char*> outputs;
    for (const auto& name : outputNames) outputs.push_back(name.c_str());
    try {
        static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
        for (const MLFeatureDescription& f : description_.inputs) {
            const auto it = inputs.find(f.name);
            const QString name = QString::fromStdString(f.name);
            if (it == inputs.end()) return invalid(QStringLiteral("Input %1 is missing").arg(name));
            const MLTensor& t = it->second;
            if (!f.isTensor || t.elementType() != f.elementType)
                return invalid(QStringLiteral("Input %1 has the wrong element type").arg(name));
            bool fits = t.shape().size() == f.shape.size();
            for (std::size_t d = 0; fits && d < f.shape.size(); ++d) fits = f.shape[d] < 0 || f.shape[d] == t.shape()[d];
            if (!fits)
                return invalid(QStringLiteral("Input %1 has shape %2; the model takes %3").arg(name, shapeText(t.shape()), shapeText(f.shape)));
            inputNames.push_back(f.name.c_str());
            values.push_back(Ort::Value::CreateTensor(memory, const_cast<void*>(t.data()), t.byteCount(), t.shape().data(),
                                                      t.shape().size(), runtimeTypeOf(t.elementType())));
        }
        auto results = session_->session.Run(Ort::RunOptions{nullptr}, inputNames.data(), values.data(), values.size(),
                                             outputs.data(), outputs.size());
        MLFeatures features;
        for (std::size_t i = 0; i < results.size() && i < outputNames.size(); ++i) {
            auto storage = std::make_shared<OutputStorage>(OutputStorage{std::move(results[i]), inputs});
            const Ort::Value* value = &storage->value;
            if (!value->IsTensor())
                return std::unexpected(MLError{MLError::Kind::predictionFailed,
                                               QStringLiteral("Output %1 is not a tensor").arg(QString::fromStdString(outputNames[i]))});
            const auto info = value->GetTensorTypeAndShapeInfo();
            std::vector<std::int64_t> shape = info.GetShape();
            std::int64_t count = 1;
            bool sane = true;
            for (const auto d : shape) {
                if (d < 0 || (d > 0 && count > MLTensor::kMaxElements / d)) sane = false;
                else count *= d;
            }
            if (!sane || std::size_t(count) != info.GetElementCount())
                return std::unexpected(MLError{MLError::Kind::predictionFailed,
                                               QStringLiteral("Output %1 has an inconsistent shape").arg(QString::fromStdString(outputNames[i]))});
            const void* data = count > 0 ? value->GetTensorRawData() : nullptr;
            features.emplace(outputNames[i], MLTensor::view(elementTypeOf(info.GetElementType()), std::move(shape), data,
                                                          std::shared_ptr<const void>(storage, value)));
        }
        return features;
    } catch (const std::exception& e) {
        return std::unexpected(MLError{MLError::Kind::predictionFailed, QString::fromUtf8(e.what())});
    }
}

}  // namespace quill
