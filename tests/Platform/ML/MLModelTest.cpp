// The runtime layer: loading, description, prediction and its refusals.
#include "Platform/AppPaths.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/ML/MLModel.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <time.h>

using namespace quill;

namespace {

QString modelPath(const char* name) {
    return QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(name);
}

// An EXPECT records the failure but does not leave the function, so a failed load comes back as
// nullptr. Callers check the pointer with ASSERT_TRUE before they use it.
std::shared_ptr<const MLModel> loadOrFail(const char* name) {
    auto model = MLModel::load(modelPath(name), MLComputeUnits::cpuOnly);
    EXPECT_TRUE(model.has_value()) << (model ? "" : model.error().message.toStdString());
    return model ? *model : nullptr;
}

// Element i holds i * 0.01, so a 1x3x4x4 tensor runs from 0 to about 0.47. Neighbouring values
// differ, which lets a byte comparison notice elements that were moved or swapped, as a constant
// fill would not.
MLTensor ramp(std::vector<std::int64_t> shape) {
    auto t = MLTensor::make(MLElementType::float32, std::move(shape));
    EXPECT_TRUE(t.has_value());
    for (std::int64_t i = 0; i < t->elementCount(); ++i) t->mutableFloats()[i] = float(i) * 0.01f;
    return *t;
}

// Linux lists one directory per thread of the process under /proc/self/task, so the number of
// entries is the number of live threads, whichever library started them.
qsizetype threadCount() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// In a process of its own, so that the runtime's environment is made here: the
// threads after a model has loaded, run and gone, against those before (0: the same).
const test::Helper runtimeThreads("ml-runtime-threads", [](const QStringList&) {
    imaging::pixelThreadBudget();  // the pixel pool's threads start now, not inside load()
    const qsizetype before = threadCount();
    {
        // The inner block ends the life of the model and the tensors before the threads are
        // counted again. Exit code 2 means the load failed and 3 the tensor or the prediction,
        // which keeps both apart from 1, a changed thread count.
        auto model = MLModel::load(modelPath("Identity.onnx"), MLComputeUnits::cpuOnly);
        if (!model) return 2;
        auto image = MLTensor::make(MLElementType::float32, {1, 3, 5, 7});
        if (!image || !(*model)->predict({{"image", *image}}, {"output"})) return 3;
    }
    return threadCount() == before ? 0 : 1;
});

}  // namespace

// A runtime thread still running at exit would run while the program's and the
// runtime's static data are destroyed.
TEST(MLModel, LeavesNoRuntimeThreadRunningOnceItsModelsAreGone) {
    // One empty argument list starts one helper process, so one exit code is expected.
    EXPECT_EQ(test::runHelpers(QStringLiteral("ml-runtime-threads"), {QStringList{}}), std::vector<int>{0});
}

TEST(MLModel, DynamicSizeModelRunsAtAnySizeAndDescribesItsImage) {
    auto model = loadOrFail("Identity.onnx");
    ASSERT_TRUE(model);
    const auto& d = model->description();
    ASSERT_EQ(d.inputs.size(), 1u);
    EXPECT_EQ(d.inputs[0].name, "image");
    EXPECT_EQ(d.inputs[0].kind, MLFeatureKind::image);
    // -1 stands for a dimension the model leaves free, here height and width.
    EXPECT_EQ(d.inputs[0].shape, (std::vector<std::int64_t>{1, 3, -1, -1}));
    ASSERT_TRUE(d.inputs[0].imageConstraint);
    EXPECT_EQ(d.inputs[0].imageConstraint->sizeType, MLImageSizeConstraintType::range);
    EXPECT_EQ(d.outputs[0].kind, MLFeatureKind::multiArray);

    // Both sizes have a height that differs from the width, so an exchange of the two would show
    // in the output shape. Running both on one model also shows that the first size does not
    // stick.
    for (auto [h, w] : {std::pair{5, 7}, std::pair{64, 33}}) {
        const MLTensor in = ramp({1, 3, h, w});
        auto out = model->predict({{"image", in}}, {"output"});
        ASSERT_TRUE(out.has_value()) << out.error().message.toStdString();
        const MLTensor& y = out->at("output");
        ASSERT_EQ(y.shape(), (std::vector<std::int64_t>{1, 3, h, w}));
        ASSERT_NE(y.floats(), nullptr);
        // The model returns its input unchanged, so the bytes must match exactly and no tolerance
        // is needed.
        EXPECT_EQ(std::memcmp(y.floats(), in.floats(), in.byteCount()), 0);
    }
}

// A model that keeps its optimised graph writes it once, reads it on the next load (a
// graph put in its place is the one described), and loads its file afresh, keeping a
// new graph, when the kept one is broken. Others keep nothing.
TEST(MLModel, KeepsItsOptimizedGraphForTheNextLoad) {
    test::IsolatedEnvironment environment;
    auto compiled = MLModel::compile(modelPath("Identity.onnx"));
    ASSERT_TRUE(compiled);
    const QDir folder(AppPaths::optimizedModelsDirectory());
    const auto kept = [&] { return folder.entryList(QDir::Files); };
    const auto load = [&]() -> std::shared_ptr<const MLModel> {
        auto model = MLModel::load(*compiled, MLComputeUnits::cpuOnly);
        EXPECT_TRUE(model.has_value()) << (model ? "" : model.error().message.toStdString());
        return model ? *model : nullptr;
    };
    // With keepsOptimizedGraph left at its default, a load succeeds and leaves the folder empty.
    ASSERT_TRUE(load());
    EXPECT_TRUE(kept().isEmpty());

    // The load lambda captures compiled by reference, so this setting applies to each load from
    // here on.
    compiled->keepsOptimizedGraph = true;
    ASSERT_TRUE(load());
    const QStringList once = kept();
    ASSERT_EQ(once.size(), 1);
    EXPECT_TRUE(once[0].endsWith(QStringLiteral(".onnx")));
    const QString path = folder.filePath(once[0]);

    // The kept graph is swapped for one with a different input shape. If the next load reports 8
    // by 8, it read the kept file; the model's own file would report free dimensions. The old file
    // goes first because QFile::copy does not overwrite.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(modelPath("IdentityFixed8.onnx"), path));
    const auto fromKept = load();
    ASSERT_TRUE(fromKept);
    EXPECT_EQ(fromKept->description().inputs[0].shape, (std::vector<std::int64_t>{1, 3, 8, 8}));

    {
        // The block closes the file, so the broken text is on disk before the next load reads it.
        QFile broken(path);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a graph");
    }
    const auto afresh = load();
    ASSERT_TRUE(afresh);
    EXPECT_LT(afresh->description().inputs[0].shape[2], 0);  // the file's free height again
    // The new graph takes the name of the broken one, so the folder still holds one file. The size
    // check shows that its content was replaced: "not a graph" is 11 bytes long.
    EXPECT_EQ(kept(), once);
    EXPECT_GT(QFileInfo(path).size(), 11);
    auto image = MLTensor::make(MLElementType::float32, {1, 3, 5, 7});
    ASSERT_TRUE(image);
    EXPECT_TRUE(afresh->predict({{"image", *image}}, {"output"}));
}

// A model with fixed dimensions reports them as its image constraint, with the type unspecified
// where the dynamic model has range.
TEST(MLModel, FixedSizeModelTakesOnlyItsSize) {
    auto model = loadOrFail("IdentityFixed8.onnx");
    ASSERT_TRUE(model);
    const auto& c = model->description().inputs[0].imageConstraint;
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (MLImageConstraint{8, 8, MLImageSizeConstraintType::unspecified, MLChannelOrder::rgb,
                                     MultiArrayValueRange::unit}));

    auto ok = model->predict({{"image", ramp({1, 3, 8, 8})}}, {"output"});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->at("output").shape(), (std::vector<std::int64_t>{1, 3, 8, 8}));

    // Only the height is off, 9 instead of 8, so the refusal comes from the size and not from the
    // rank or the element type.
    auto wrong = model->predict({{"image", ramp({1, 3, 9, 8})}}, {"output"});
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, MLError::Kind::invalidInput);
}

TEST(MLModel, RefusesBadInputsAndUnknownOutputs) {
    auto model = loadOrFail("Identity.onnx");
    ASSERT_TRUE(model);
    // The shape is one the model accepts, which leaves the element type as the only reason to
    // refuse this tensor.
    auto doubles = MLTensor::make(MLElementType::float64, {1, 3, 4, 4});
    ASSERT_TRUE(doubles.has_value());
    struct Case {
        const char* what;
        MLFeatures inputs;
        std::vector<std::string> outputs;
        MLError::Kind kind;
    };
    // Each row breaks one thing and leaves the rest valid. Problems with the inputs are reported
    // as invalidInput, while asking for an output the model does not have is predictionFailed.
    const Case cases[] = {
        {"missing input", {}, {"output"}, MLError::Kind::invalidInput},
        {"unknown input",
         {{"image", ramp({1, 3, 4, 4})}, {"mask", ramp({1})}},
         {"output"},
         MLError::Kind::invalidInput},
        {"wrong element type", {{"image", *doubles}}, {"output"}, MLError::Kind::invalidInput},
        {"wrong rank", {{"image", ramp({3, 4, 4})}}, {"output"}, MLError::Kind::invalidInput},
        {"unknown output", {{"image", ramp({1, 3, 4, 4})}}, {"nope"}, MLError::Kind::predictionFailed},
    };
    for (const Case& c : cases) {
        auto r = model->predict(c.inputs, c.outputs);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().kind, c.kind) << c.what;
    }
}

// The output has 1 * 3 * 4 * 4 = 48 elements of two bytes, 96 bytes in all. Read as four-byte
// floats, the same count would run past the end of the buffer, so floats() gives nullptr for this
// type and callers must check for it.
TEST(MLModel, Float16OutputIsReportedAsSuchAndNeverReadAsFloat) {
    auto model = loadOrFail("Float16Output.onnx");
    ASSERT_TRUE(model);
    auto out = model->predict({{"image", ramp({1, 3, 4, 4})}}, {"output"});
    ASSERT_TRUE(out.has_value());
    const MLTensor& y = out->at("output");
    EXPECT_EQ(y.elementType(), MLElementType::float16);
    EXPECT_EQ(y.byteCount(), 48u * 2u);
    EXPECT_EQ(y.floats(), nullptr);
}

TEST(MLModel, BrokenFilesFailToLoadWithoutCrashing) {
    test::TempDir dir;
    QFile source(modelPath("Identity.onnx"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    // Half of a valid file starts like a model and then breaks off, unlike the garbage file.
    ASSERT_TRUE(test::writeFile(dir.file("Truncated.onnx"), good.left(good.size() / 2)));
    ASSERT_TRUE(
        test::writeFile(dir.file("Garbage.onnx"), QByteArray("\x08\xff\xff\xff\xff this is not a model").repeated(40)));
    ASSERT_TRUE(test::writeFile(dir.file("Empty.onnx"), {}));
    struct Case {
        QString file;
        MLError::Kind kind;
    };
    // The error kind separates the causes: content that cannot be parsed is loadFailed, a file of
    // zero bytes is invalidModel, and a path where nothing was written is fileNotFound.
    const Case cases[] = {{dir.file("Truncated.onnx"), MLError::Kind::loadFailed},
                          {dir.file("Garbage.onnx"), MLError::Kind::loadFailed},
                          {dir.file("Empty.onnx"), MLError::Kind::invalidModel},
                          {dir.file("Missing.onnx"), MLError::Kind::fileNotFound}};
    for (const Case& c : cases) {
        auto model = MLModel::load(c.file, MLComputeUnits::cpuOnly);
        ASSERT_FALSE(model.has_value()) << c.file.toStdString();
        EXPECT_EQ(model.error().kind, c.kind) << c.file.toStdString();
    }
}

// Four threads share one model and make five predictions each, so all 20 must succeed. Each thread
// uses its own height, 16 to 19, so a result mixed up between threads has the wrong shape.
TEST(MLModel, ConcurrentPredictionsOnOneModelAgree) {
    auto model = loadOrFail("Identity.onnx");
    ASSERT_TRUE(model);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const MLTensor in = ramp({1, 3, 16 + t, 16});
                auto out = model->predict({{"image", in}}, {"output"});
                // The shapes are compared first, so memcmp runs only on buffers of equal size.
                if (out && out->at("output").shape() == in.shape() &&
                    std::memcmp(out->at("output").floats(), in.floats(), in.byteCount()) == 0)
                    ++good;
            }
        });
    // The threads hold references to the model and the counter, so they must end before the total
    // is read and before these locals go.
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 20);
    // A run gets the whole pixel budget: the job that asked for it waits on it.
    EXPECT_EQ(MLModel::defaultIntraOpThreads(), imaging::pixelThreadBudget());
}

// The runtime's threads wait for a run's next operator only while the run lasts: once
// it returns they sleep, so a model between tiles or runs takes no processor time from
// the rest of the application (the runtime's own spinning went on after each run).
TEST(MLModel, RuntimeThreadsSleepOnceARunReturns) {
    auto model = loadOrFail("SR4Flexible.onnx");
    ASSERT_TRUE(model);
    const MLTensor in = ramp({1, 3, 256, 256});
    // CLOCK_PROCESS_CPUTIME_ID adds up the processor time of all threads in the process, so a
    // spinning worker counts even while the test's own thread sleeps. The result is in
    // milliseconds: 1 s and 500,000,000 ns give 1500.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    };
    // The check follows each run, since threads could sleep after the first and spin after a later
    // one.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(model->predict({{"image", in}}, {"output"}));
        const double before = cpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One thread spinning through the 100 ms pause would use about 100 ms, ten times this
        // limit. The margin leaves room for small background work.
        EXPECT_LT(cpuMs() - before, 10.0) << "after run " << run;
    }
}

TEST(MLComputeUnits, LogsTheExactWords) {
    EXPECT_EQ(computeUnitsLogName(MLComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(computeUnitsLogName(MLComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(computeUnitsLogName(MLComputeUnits::all), "all");
    EXPECT_EQ(computeUnitsLogName(MLComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    // 7 matches none of the named values, and the function must still return a word for it.
    EXPECT_EQ(computeUnitsLogName(static_cast<MLComputeUnits>(7)), "unknown");
}
