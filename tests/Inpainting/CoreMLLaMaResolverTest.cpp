/*
 * Exercises the resolver that finds, loads and caches the inpainting model, from the missing file
 * up to concurrent callers. Tests install a model variant, optionally swap in a loader that counts
 * attempts and injects errors, then call shared() and check the result or the failure. That cache
 * and that loader are static state of the resolver, so a loader has to be set before the shared()
 * call it should affect. The naming and tile rules are checked through the static pick functions
 * and make(), which need no installed model.
 */
#include "Inpainting/CoreMLLaMaResolver.h"

#include "LaMaTestModels.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace quill;
using LaMaInpaintService::Failure;
using LaMaInpaintService::FailureStage;

namespace {

class CoreMLLaMaResolverTest : public test::LaMaResources {};

// Counts the attempts and fails the listed compute units with their own error.
struct InjectedLoader {
    // Shared, because loader() returns a lambda holding a copy of this pointer: the test still
    // reads the count after the lambda has been handed to the resolver.
    std::shared_ptr<std::atomic<int>> attempts = std::make_shared<std::atomic<int>>(0);
    std::vector<std::pair<MLComputeUnits, MLError::Kind>> failing;
    std::chrono::milliseconds delay{0};

    // The list and the delay are copied into the lambda here, so set both before calling this;
    // later changes to them have no effect on a loader already made.
    ModelSessionLoader loader() const {
        return [attempts = attempts, failing = failing, delay = delay](const MLCompiledModel& m, MLComputeUnits u)
                   -> std::expected<std::shared_ptr<const MLModel>, MLError> {
            // Counted before the delay and the injected error, so failed attempts are included.
            ++*attempts;
            std::this_thread::sleep_for(delay);
            for (auto [units, kind] : failing)
                if (units == u) return std::unexpected(MLError{kind, QStringLiteral("injected")});
            // Units not listed as failing get a real load.
            return MLModel::load(m, u);
        };
    }
};

}  // namespace

TEST_F(CoreMLLaMaResolverTest, MissingModelIsReportedWithoutDetailsAndAvailabilityFollowsTheFile) {
    EXPECT_FALSE(CoreMLLaMaResolver::isModelAvailable());
    const auto r = CoreMLLaMaResolver::shared();
    ASSERT_FALSE(r);
    // The three empty optionals say that no compute unit was tried and no load error exists.
    EXPECT_EQ(r.error(), (Failure{FailureStage::modelLoad, "modelMissing", std::nullopt, std::nullopt, std::nullopt}));

    // The same process sees the file appear, so the earlier miss must not be remembered.
    install("Fill64");
    EXPECT_TRUE(CoreMLLaMaResolver::isModelAvailable());
    const auto loaded = CoreMLLaMaResolver::shared();
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)->imageInputName(), "image");
    EXPECT_EQ((*loaded)->maskInputName(), "mask");
    EXPECT_EQ((*loaded)->outputName(), "output");
    EXPECT_EQ((*loaded)->tileSize(), 64);
    EXPECT_EQ((*loaded)->computeUnitsText(), "cpuAndGPU");
}

TEST_F(CoreMLLaMaResolverTest, GarbageFailsToLoadWithTheFirstAttemptsDetails) {
    install("Garbage");
    const auto r = CoreMLLaMaResolver::shared();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, FailureStage::modelLoad);
    EXPECT_EQ(r.error().reason, "loadFailed");
    EXPECT_EQ(r.error().computeUnits, "cpuAndGPU");
    EXPECT_EQ(r.error().errorDomain, "quill.ML");
    // Only the presence of a code is checked, as the real loader chooses which one it reports.
    EXPECT_TRUE(r.error().errorCode.has_value());

    // Every attempt failing differently: the first one is reported.
    install("Fill64");
    InjectedLoader all;
    // Only the first unit fails with fileNotFound, so the reported code tells which of the three
    // attempts it came from.
    all.failing = {{MLComputeUnits::cpuAndGPU, MLError::Kind::fileNotFound},
                   {MLComputeUnits::cpuOnly, MLError::Kind::loadFailed},
                   {MLComputeUnits::cpuAndNeuralEngine, MLError::Kind::loadFailed}};
    CoreMLLaMaResolver::setSessionLoaderForTesting(all.loader());
    const auto failed = CoreMLLaMaResolver::shared();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().computeUnits, "cpuAndGPU");
    EXPECT_EQ(failed.error().errorCode, int(MLError::Kind::fileNotFound));
    EXPECT_EQ(*all.attempts, 3);

    // A failed load caches nothing: the next call tries again.
    CoreMLLaMaResolver::setSessionLoaderForTesting({});
    EXPECT_TRUE(CoreMLLaMaResolver::shared());
}

TEST_F(CoreMLLaMaResolverTest, FirstComputeUnitFailingFallsBackWithoutFailure) {
    install("Fill64");
    InjectedLoader gpuFails;
    gpuFails.failing = {{MLComputeUnits::cpuAndGPU, MLError::Kind::loadFailed}};
    CoreMLLaMaResolver::setSessionLoaderForTesting(gpuFails.loader());
    const auto r = CoreMLLaMaResolver::shared();
    ASSERT_TRUE(r) << r.error().reason.toStdString();
    EXPECT_EQ((*r)->computeUnitsText(), "cpuOnly");
    // Two attempts: cpuAndGPU fails, cpuOnly succeeds and the third unit is not tried.
    EXPECT_EQ(*gpuFails.attempts, 2);
}

TEST_F(CoreMLLaMaResolverTest, ASingleInputModelFailsWithoutTryingOtherComputeUnits) {
    install("SingleInput");
    // With nothing listed as failing, this loader only counts real loads.
    InjectedLoader counting;
    CoreMLLaMaResolver::setSessionLoaderForTesting(counting.loader());
    const auto r = CoreMLLaMaResolver::shared();
    ASSERT_FALSE(r);
    // The load itself worked, so the units are named but there is no error domain or code. Other
    // units would offer the same inputs, hence the single attempt below.
    EXPECT_EQ(r.error(),
              (Failure{FailureStage::modelLoad, "invalidModelFeatures", QStringLiteral("cpuAndGPU"), std::nullopt, std::nullopt}));
    EXPECT_EQ(*counting.attempts, 1);
}

TEST_F(CoreMLLaMaResolverTest, FeatureNamesArePickedByTheirRules) {
    struct Case {
        std::vector<std::string> inputs;
        std::optional<std::string> image, mask;
    };
    // The listed order does not matter: input_2, input_1 still gives input_1 as the image and
    // leaves input_2 as the mask. A lone input becomes the image, with no mask left.
    const std::vector<Case> cases{
        {{"mask", "image"}, "image", "mask"},
        {{"input_2", "input_1"}, "input_1", "input_2"},
        {{"source", "mask"}, "mask", "source"},  // neither says image or input: the first ascending
        {{"Picture_MASK", "zebra", "IMAGE_in"}, "IMAGE_in", "Picture_MASK"},
        {{"only"}, "only", std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto image = CoreMLLaMaResolver::pickImageInputName(c.inputs);
        EXPECT_EQ(image, c.image);
        // The mask is picked from what remains beside the image, so without an image there is
        // nothing to ask.
        if (image) {
            EXPECT_EQ(CoreMLLaMaResolver::pickMaskInputName(c.inputs, *image), c.mask);
        }
    }
    const auto numbered = CoreMLLaMaResolver::make(load("InputNumbers"));
    ASSERT_TRUE(numbered);
    EXPECT_EQ((*numbered)->imageInputName(), "input_1");
    EXPECT_EQ((*numbered)->maskInputName(), "input_2");
}

TEST_F(CoreMLLaMaResolverTest, TileIsTheSmallerFixedSideAtLeast64Else512) {
    // Examples of the rule: 256 by 384 gives 256, 32 is raised to 64, and a model without fixed
    // sides gets 512.
    const std::vector<std::pair<const char*, int>> cases{
        {"Fill512", 512}, {"Tile256x384", 256}, {"Tile32", 64}, {"Dynamic", 512}, {"Fill64", 64}};
    for (auto [variant, tile] : cases) {
        const auto r = CoreMLLaMaResolver::make(load(variant));
        ASSERT_TRUE(r) << variant;
        EXPECT_EQ((*r)->tileSize(), tile) << variant;
    }
}

TEST_F(CoreMLLaMaResolverTest, ConcurrentFirstCallsLoadOnceAndAReleaseReloadsForTheNextCall) {
    install("Fill64");
    InjectedLoader slow;
    // Keeps the first load running long enough for the second thread to call during it; a quick
    // load could finish first and show no more than a cache hit.
    slow.delay = std::chrono::milliseconds(100);
    CoreMLLaMaResolver::setSessionLoaderForTesting(slow.loader());
    CoreMLLaMaResolver::Pointer first, second;
    std::thread a([&] { first = *CoreMLLaMaResolver::shared(); });
    std::thread b([&] { second = *CoreMLLaMaResolver::shared(); });
    a.join();
    b.join();
    // The results may be read only after both joins, which order the threads' writes before these
    // reads.
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(*slow.attempts, 1);

    CoreMLLaMaResolver::releaseCachedModel();
    // The holder keeps a working model.
    const auto input = MLTensor::make(MLElementType::float32, {1, 3, 64, 64});
    const auto mask = MLTensor::make(MLElementType::float32, {1, 1, 64, 64});
    EXPECT_TRUE(first->model().predict({{"image", *input}, {"mask", *mask}}, {"output"}));
    const auto next = CoreMLLaMaResolver::shared();
    ASSERT_TRUE(next);
    // Because first is still held, its address cannot be reused, so a different pointer proves a
    // new load.
    EXPECT_NE(*next, first);
    EXPECT_EQ(*slow.attempts, 2);
}

TEST_F(CoreMLLaMaResolverTest, CancellationBeforeAnAttemptCachesNothing) {
    install("Fill64");
    CancellationToken token;
    token.cancel();
    // The token is already cancelled at the call, and the failure must be recognisable as a
    // cancellation and not as a broken model. The later call without a token then succeeds.
    const auto stopped = CoreMLLaMaResolver::shared(token);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(LaMaInpaintService::isCancelled(stopped.error()));
    EXPECT_TRUE(CoreMLLaMaResolver::shared());
}
