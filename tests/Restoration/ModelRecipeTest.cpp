// Finding, loading and caching models: lookup order, compute-unit fallback,
// several resource names, and the cache slot's locking.
#include "Restoration/ModelCacheSlot.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/ModelRecipe.h"

#include "Platform/AppPaths.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quill;

namespace {

// Checks the path from a recipe to a loaded model using real files on disk. Each fixture test
// points the application's resources folder at a temporary directory, places small test models
// there or in the optional models folder under the names the lookup expects, then checks which
// file and compute unit won or which error came back. That resources setting is shared by the
// whole process, so it is set before and cleared after each fixture test. The plain tests at the
// end need no such folders: they drive the cache slot and the feature-name pickers directly.
class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override { setApplicationResourcesDirectory(resources_.path()); }
    void TearDown() override { setApplicationResourcesDirectory({}); }

    QString resources() const { return resources_.path(); }
    QString optional() const { return *optionalModelsDirectory(); }

    static QString place(const QString& folder, const QString& name, const char* model = "Identity.onnx") {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".onnx");
        // QFile::copy refuses to overwrite, so an earlier file of that name has to go first. The
        // depth and broken-file tests rely on this when they put a real model over garbage.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path));
        return path;
    }
    // Takes the full file name, extension included, so it can write a JSON manifest as well as a
    // fake model. Opening for writing truncates what was there, and the QFile closes on return, so
    // the bytes are on disk before a load reads them.
    static QString placeBytes(const QString& folder, const QString& file, const QByteArray& bytes) {
        const QString path = folder + QLatin1Char('/') + file;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    test::IsolatedEnvironment environment_;
    test::TempDir resources_;
};

}  // namespace

TEST_F(ModelFiles, ResourcesFolderComesFromTheSetterTheEnvironmentOrTheProgram) {
    EXPECT_EQ(applicationResourcesDirectory(), resources());
    // The setter wins over the environment, so the override must be cleared before the variable
    // can show through.
    setApplicationResourcesDirectory({});
    {
        test::ScopedEnvironmentVariable set("QUILL_RESOURCES_DIR", "/opt/quill-resources");
        EXPECT_EQ(applicationResourcesDirectory(), "/opt/quill-resources");
    }
    test::ScopedEnvironmentVariable unset("QUILL_RESOURCES_DIR", nullptr);
    EXPECT_TRUE(applicationResourcesDirectory().endsWith(QStringLiteral("/share/quillmarrow")));
}

TEST_F(ModelFiles, OptionalFolderIsCreatedOwnerOnly) {
    const auto folder = optionalModelsDirectory();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, AppPaths::modelsDirectory());
    const QFileInfo info(*folder);
    ASSERT_TRUE(info.isDir());
    // Masks out the owner's bits and expects nothing left: no group or other permission may be
    // set.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions{});
}

TEST_F(ModelFiles, LookupPrefersResourcesThenTheOptionalFolder) {
    struct Case {
        bool inResources, inOptional;
        ModelSearch search;
        int expected;  // 0 none, 1 resources, 2 optional
    };
    const Case cases[] = {
        {true, false, ModelSearch::resourcesThenOptionalFolder, 1}, {false, true, ModelSearch::resourcesThenOptionalFolder, 2},
        {true, true, ModelSearch::resourcesThenOptionalFolder, 1},  {false, false, ModelSearch::resourcesThenOptionalFolder, 0},
        {false, true, ModelSearch::resourcesOnly, 0},               {true, true, ModelSearch::resourcesOnly, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh name for each case, because files from earlier cases stay in both folders. With
        // a shared name, the copy placed in resources by the first case would also answer the
        // second, which expects the optional folder.
        const QString name = QStringLiteral("Model%1").arg(n++);
        const QString inResources = c.inResources ? place(resources(), name) : QString();
        const QString inOptional = c.inOptional ? place(optional(), name) : QString();
        const auto found = locateModel(name, c.search);
        const QString expected = c.expected == 1 ? inResources : c.expected == 2 ? inOptional : QString();
        // A model that is not found becomes an empty string, which is also the expected value for
        // 0. The resourcesOnly case with just an optional copy therefore checks that the existing
        // file is ignored.
        EXPECT_EQ(found.value_or(QString()), expected) << name.toStdString();
    }
}

TEST_F(ModelFiles, OnlyPlainNamesOfRealFilesAreFound) {
    place(optional(), QStringLiteral("Denoise"));
    EXPECT_TRUE(installedModelURL(QStringLiteral("Denoise")));
    // A directory with the right name and extension must not pass for a model; "Folder" in the
    // list below checks that.
    QDir(optional()).mkdir(QStringLiteral("Folder.onnx"));
    for (const char* name : {"", ".", "..", "../Models/Denoise", "a/b", "Folder", "Missing"})
        EXPECT_FALSE(installedModelURL(QString::fromUtf8(name))) << name;
}

TEST_F(ModelFiles, LaMaIsAvailableOnlyFromTheResources) {
    EXPECT_FALSE(isLaMaModelAvailable());
    place(optional(), QStringLiteral("LaMa"));
    EXPECT_FALSE(isLaMaModelAvailable());
    place(resources(), QStringLiteral("LaMa"));
    EXPECT_TRUE(isLaMaModelAvailable());
}

TEST_F(ModelFiles, AFailingComputeUnitMovesOnToTheNext) {
    place(optional(), QStringLiteral("SuperResolution"));
    const ModelRecipe recipe = ModelRecipe::superResolution(2);
    EXPECT_TRUE(isModelAvailable(recipe));
    std::vector<MLComputeUnits> tried;
    // Stands in for the real loader: it records each unit asked for, refuses the GPU and passes
    // the others on to MLModel::load. The record shows the order of attempts as well as the final
    // outcome.
    const auto failGPU = [&](const MLCompiledModel& m, MLComputeUnits u) -> std::expected<std::shared_ptr<const MLModel>, MLError> {
        tried.push_back(u);
        if (u == MLComputeUnits::cpuAndGPU) return std::unexpected(MLError{MLError::Kind::loadFailed, QStringLiteral("no GPU")});
        return MLModel::load(m, u);
    };
    auto loaded = loadModel(recipe, failGPU);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(loaded->resourceName, "SuperResolution");
    EXPECT_EQ(tried, (std::vector{MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly}));

    tried.clear();
    auto none = loadModel(recipe, [&](const MLCompiledModel&, MLComputeUnits u) -> std::expected<std::shared_ptr<const MLModel>, MLError> {
        tried.push_back(u);
        return std::unexpected(MLError{MLError::Kind::loadFailed, QStringLiteral("refused")});
    });
    // When every unit is refused, the result is loadFailed with the loader's own error kept as its
    // cause. The units tried must equal the recipe's list, so none is skipped, repeated or
    // reordered.
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, ModelLoadError::Kind::loadFailed);
    EXPECT_EQ(none.error().cause.message, "refused");
    EXPECT_EQ(tried, recipe.computeUnits);
}

TEST_F(ModelFiles, TheFirstResourceNameThatLoadsWins) {
    const ModelRecipe depth = ModelRecipe::depth();
    auto missing = loadModel(depth);
    ASSERT_FALSE(missing.has_value());
    // No file under any of the names gives unavailable, which is a different error from a file
    // that exists but will not load.
    EXPECT_EQ(missing.error().kind, ModelLoadError::Kind::unavailable);
    EXPECT_FALSE(isModelAvailable(depth));

    place(optional(), QStringLiteral("DepthAnythingV2SmallF16"));  // depth never looks in the optional folder
    place(resources(), QStringLiteral("DepthAnythingV2Small"));
    auto second = loadModel(depth);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->resourceName, "DepthAnythingV2Small");
    EXPECT_EQ(second->computeUnits, MLComputeUnits::all);

    // The F16 name comes before the plain one in the recipe, so this broken file is met first.
    // Depth passes over it and loads the next name.
    placeBytes(resources(), QStringLiteral("DepthAnythingV2SmallF16.onnx"), "garbage, not a model");
    auto skipped = loadModel(depth);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->resourceName, "DepthAnythingV2Small");

    place(resources(), QStringLiteral("DepthAnythingV2SmallF16"), "IdentityFixed8.onnx");
    auto first = loadModel(depth);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->resourceName, "DepthAnythingV2SmallF16");
    // The width of 8 comes from the fixed-size test model, so this proves that the file's contents
    // were loaded, not just that its name was reported.
    EXPECT_EQ(first->model->description().inputs[0].shape[3], 8);
}

TEST_F(ModelFiles, OtherHoldersLoadTheFirstFileFoundOrFail) {
    const ModelRecipe deblur = ModelRecipe::deblur({QStringLiteral("Deblur_GoPro"), QStringLiteral("Deblur")});
    place(optional(), QStringLiteral("Deblur"));
    auto fallback = loadModel(deblur);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->resourceName, "Deblur");

    // Unlike depth, this recipe settles on the first file that exists. The good "Deblur" is still
    // in place, yet the load fails and the error names the broken file.
    placeBytes(optional(), QStringLiteral("Deblur_GoPro.onnx"), "garbage, not a model");
    auto broken = loadModel(deblur);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, ModelLoadError::Kind::loadFailed);
    EXPECT_EQ(broken.error().resourceName, "Deblur_GoPro");
}

TEST_F(ModelFiles, BrokenFilesAndManifestsAreLoadFailures) {
    placeBytes(resources(), QStringLiteral("Denoise.onnx"), QByteArray(4096, '\x7f'));
    auto garbage = loadModel(ModelRecipe::denoise());
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().kind, ModelLoadError::Kind::loadFailed);

    // A good model replaces the garbage, so the next failure can only come from the manifest
    // beside it.
    place(resources(), QStringLiteral("Denoise"));
    // This is well-formed JSON whose "inputs" is a bare number. It is reported as compileFailed
    // with an invalidManifest cause, whereas the garbage model above gave loadFailed.
    placeBytes(resources(), QStringLiteral("Denoise.json"), "{\"inputs\": 3}");
    auto manifest = loadModel(ModelRecipe::denoise());
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().kind, ModelLoadError::Kind::compileFailed);
    EXPECT_EQ(manifest.error().cause.kind, MLError::Kind::invalidManifest);
}

TEST(ModelCacheSlot, ConcurrentFirstCallersShareOneLoad) {
    ModelCacheSlot<int> slot;
    std::atomic<int> loads{0};
    std::vector<std::shared_ptr<const int>> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes only its own element of a vector sized beforehand, so the results
            // need no lock; the joins make them visible to the checks.
            got[std::size_t(t)] = slot.loadOnce([&] {
                ++loads;
                // Keeps the first load running long enough for the other threads to arrive during
                // it. Without the pause they might find the value already cached and never test
                // the waiting.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                return std::make_shared<const int>(7);
            });
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(loads.load(), 1);
    // Comparing shared pointers compares addresses, so all eight callers must hold the same
    // object, not merely an equal 7.
    for (const auto& p : got) EXPECT_EQ(p, got[0]);

    ModelCacheSlot<int> failing;
    EXPECT_EQ(failing.loadOnce([] { return std::shared_ptr<const int>{}; }), nullptr);
    EXPECT_EQ(failing.cached(), nullptr);
    EXPECT_NE(failing.loadOnce([] { return std::make_shared<const int>(1); }), nullptr);  // a failure is never remembered
}

TEST(ModelCacheSlot, ReleaseLeavesARunningJobItsModel) {
    ModelCacheSlot<MLModel> slot;
    int loads = 0;
    const auto load = [&] {
        ++loads;
        auto m = MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/Identity.onnx"), MLComputeUnits::cpuOnly);
        return m ? *m : nullptr;
    };
    const auto job = slot.loadOnce(load);
    ASSERT_TRUE(job);
    // Releasing drops only the slot's reference. The job's shared pointer keeps the model alive,
    // so the prediction below still runs.
    slot.release();
    EXPECT_EQ(slot.cached(), nullptr);
    auto in = MLTensor::make(MLElementType::float32, {1, 3, 4, 4});
    auto out = job->predict({{"image", *in}}, {"output"});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->at("output").shape(), (std::vector<std::int64_t>{1, 3, 4, 4}));
    const auto next = slot.loadOnce(load);
    EXPECT_EQ(loads, 2);
    // The old model is still held by job, so its address cannot be reused and a different pointer
    // really means a second load.
    EXPECT_NE(next, job);

    slot.store(job);  // a later store replaces an earlier one
    EXPECT_EQ(slot.cached(), job);
}

TEST(ModelFeatureNames, EachHolderPicksByItsRule) {
    const auto feature = [](const char* name, MLFeatureKind kind) {
        MLFeatureDescription f;
        f.name = name;
        f.kind = kind;
        return f;
    };
    using K = MLFeatureKind;
    const MLModelDescription empty;
    MLModelDescription mixed;
    // Declared out of alphabetical order and with mixed kinds, so that picking by kind, by
    // position or by name gives different answers: "pixels", "zeta" and "alpha".
    mixed.inputs = {feature("zeta", K::multiArray), feature("pixels", K::image), feature("alpha", K::multiArray)};
    mixed.outputs = {feature("preview", K::image), feature("Relative_Depth", K::multiArray), feature("b", K::multiArray)};
    MLModelDescription plain;
    plain.inputs = {feature("zeta", K::multiArray), feature("Zeta", K::multiArray)};
    plain.outputs = {feature("y", K::image), feature("ab", K::multiArray), feature("ab_channels", K::multiArray)};

    EXPECT_EQ(superResolutionFeatureNames(mixed), (ModelFeatureNames{"pixels", "Relative_Depth"}));
    EXPECT_EQ(superResolutionFeatureNames(plain), (ModelFeatureNames{"Zeta", "ab"}));  // plain byte order: upper case first
    EXPECT_EQ(superResolutionFeatureNames(empty), (ModelFeatureNames{"image", "output"}));
    MLModelDescription imageOut;
    imageOut.outputs = {feature("z", K::image), feature("a", K::image)};
    // With no multi-array output to choose, the first declared wins, "z", although "a" sorts
    // lower.
    EXPECT_EQ(superResolutionFeatureNames(imageOut).output, "z");

    // The input is "image" although neither description declares one. For the output "ab_channels"
    // is taken even with "ab" present, and "ab" is the answer when the model has neither.
    EXPECT_EQ(colorizationFeatureNames(plain), (ModelFeatureNames{"image", "ab_channels"}));
    EXPECT_EQ(colorizationFeatureNames(mixed), (ModelFeatureNames{"image", "ab"}));

    EXPECT_EQ(depthFeatureNames(mixed), (ModelFeatureNames{"zeta", "Relative_Depth"}));
    // No output here has a depth-like name, so the first declared, "y", is used even though it is
    // an image and multi-arrays follow it.
    EXPECT_EQ(depthFeatureNames(plain), (ModelFeatureNames{"zeta", "y"}));

    // The lowest name in byte order wins on both sides: "alpha" before "pixels" and "zeta", and
    // "Relative_Depth" before "b" because upper case sorts first.
    EXPECT_EQ(ascendingFeatureNames(mixed), (ModelFeatureNames{"alpha", "Relative_Depth"}));
    EXPECT_EQ(ascendingFeatureNames(empty), (ModelFeatureNames{"image", "output"}));
}
