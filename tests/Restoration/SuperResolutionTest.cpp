// Super resolution: tile geometry, real runs of tiny ×2 / ×4 models of tile side 64
// (nearest-neighbour enlargers, so a neural result is told apart from Lanczos
// exactly), unusable outputs falling back to Lanczos, the pixel budget, the loader's
// compute-unit fallback and the log lines.
#include "Restoration/SuperResolution.h"
#include "Restoration/SuperResolutionTiles.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/ModelLocations.h"
#include "Support/AllocationStatistics.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace quill;

namespace {

Bitmap noise(int w, int h, unsigned seed = 7) {
    Bitmap b = *Bitmap::allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.mutableRow(y);
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) row[4 * x + c] = std::uint8_t(rng() & 0xff);
            row[4 * x + 3] = 255;
        }
    }
    return b;
}

Bitmap render(const Image& image) {
    const Rect e = image.extent();
    auto b = RenderContext().renderBitmap(image, e);
    EXPECT_TRUE(b.has_value());
    return b ? *b : Bitmap();
}

// True when `big` is `small` enlarged k× by pixel repetition (within `tolerance`).
bool isNearestEnlargement(const Bitmap& big, const Bitmap& small, int k, int tolerance = 0) {
    if (big.width() != small.width() * k || big.height() != small.height() * k) return false;
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(big.row(y)[4 * x + c] - small.row(y / k)[4 * (x / k) + c]) > tolerance) return false;
    return true;
}

class SuperResolution : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(resources_.path());
        CoreMLSuperResolver::releaseCachedModels();
    }
    void TearDown() override {
        CoreMLSuperResolver::releaseCachedModels();
        CoreMLSuperResolver::setSessionLoaderForTesting({});
        CoreMLSuperResolver::setPacingClockForTesting({});
        setApplicationResourcesDirectory({});
    }
    void install(const char* model, const char* resourceName = "SuperResolution") {
        const QString path = resources_.path() + QLatin1Char('/') + QLatin1String(resourceName) + QStringLiteral(".onnx");
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model) + QStringLiteral(".onnx"), path));
        CoreMLSuperResolver::releaseCachedModels();
    }

    test::IsolatedEnvironment environment_;
    test::TempDir resources_;
    test::LogRecorder log_{"SuperResolution"};
    SuperResolutionService service_;
};

}  // namespace

TEST(SuperResolutionTiles, GeometryAndPlan) {
    struct Case {
        int tile, overlap, stride;
    };
    for (const Case c : {Case{512, 32, 448}, Case{192, 24, 144}, Case{64, 8, 48}})
        EXPECT_EQ(superResolutionTileGeometry(c.tile), (SuperResolutionTileGeometry{c.overlap, c.stride})) << c.tile;

    const auto plan = superResolutionTilePlan(1000, 700, 512);
    EXPECT_FALSE(plan.singleTile);
    EXPECT_EQ(plan.columns, 3);
    EXPECT_EQ(plan.rows, 2);
    ASSERT_EQ(plan.tiles.size(), 6u);
    EXPECT_EQ(plan.tiles[0], (SuperResolutionTile{{0, 0, 448, 448}, {0, 0, 480, 480}}));
    EXPECT_EQ(plan.tiles[1], (SuperResolutionTile{{448, 0, 448, 448}, {416, 0, 512, 480}}));
    EXPECT_EQ(plan.tiles[5], (SuperResolutionTile{{896, 448, 104, 252}, {864, 416, 136, 284}}));

    const auto single = superResolutionTilePlan(500, 400, 512);
    EXPECT_TRUE(single.singleTile);
    ASSERT_EQ(single.tiles.size(), 1u);
    EXPECT_EQ(single.tiles[0].core, (PixelRect{0, 0, 500, 400}));
}

TEST(SuperResolutionBudget, TheAppliedFactorIsLoweredToWhatFits) {
    EXPECT_EQ(SuperResolutionService::affordableScale(6000, 4000, 4), 4);
    EXPECT_EQ(SuperResolutionService::affordableScale(12000, 9000, 4), 2);  // ×4 would be 1.7 Gpx
    EXPECT_EQ(SuperResolutionService::affordableScale(12000, 9000, 6), 2);
    EXPECT_EQ(SuperResolutionService::affordableScale(40000, 30000, 2), 1);

    // A huge photo asks for ×4 and gets ×2 without anything being rendered.
    const Image huge = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped(Rect{0, 0, 12000, 9000});
    const auto r = SuperResolutionService().upscale(huge, 4, false, 1.0);
    EXPECT_EQ(r->appliedScale, 2);
    EXPECT_TRUE(r->usedLanczos);
    EXPECT_EQ(r->image.extent(), (Rect{0, 0, 24000, 18000}));
    const Image vast = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped(Rect{0, 0, 48000, 36000});
    const auto none = SuperResolutionService().upscale(vast, 2, true, 1.0);
    EXPECT_TRUE(none->image.isSameAs(vast));
    EXPECT_EQ(none->appliedScale, 1);
    EXPECT_FALSE(none->neuralFailed);
}

TEST_F(SuperResolution, TiledAndSingleTileRunsPlaceEveryCoreExactly) {
    install("SR2Tile64");
    for (const auto& [w, h] : {std::pair{150, 100}, std::pair{60, 40}, std::pair{97, 64}}) {
        const Bitmap source = noise(w, h);
        std::vector<double> progress;
        const auto r = service_.upscale(Image::fromBitmap(source), 2, true, 1.0, [&](double p) { progress.push_back(p); });
        EXPECT_EQ(r->appliedScale, 2);
        EXPECT_FALSE(r->usedLanczos);
        EXPECT_FALSE(r->neuralFailed);
        EXPECT_TRUE(isNearestEnlargement(render(r->image), source, 2)) << w << "x" << h;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
    const QStringList lines = log_.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Loaded SuperResolution nativeScale=2 tile=64 units=cpuAndGPU (runs on CPU)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tiled infer 150x100 tile=64 stride=48 tiles=12 (4x3)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Single-tile infer 60x40 → 120x80")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Neural pass nativeScale=2 requested=2")));
    EXPECT_EQ(lines.count(QStringLiteral("Loaded SuperResolution nativeScale=2 tile=64 units=cpuAndGPU (runs on CPU)")), 1);
}

TEST_F(SuperResolution, Float16AndFloat64OutputsAreReadByTheirType) {
    // Half precision cannot hold every b / 255 exactly: truncation may lose one step.
    for (const auto& [model, tolerance] : {std::pair{"SR2Float16", 1}, std::pair{"SR2Float64", 0}}) {
        install(model);
        const Bitmap source = noise(90, 70);
        const auto r = service_.upscale(Image::fromBitmap(source), 2, true, 1.0);
        EXPECT_FALSE(r->neuralFailed) << model;
        EXPECT_FALSE(r->usedLanczos) << model;
        EXPECT_TRUE(isNearestEnlargement(render(r->image), source, 2, tolerance)) << model;
    }
}

TEST_F(SuperResolution, UnusableOutputsFallBackToLanczos) {
    struct Case {
        const char* model;
        const char* line;
    };
    const Case cases[] = {
        {"SR2Zero", "Tile MultiArray is all zeros"},
        {"SR2NaN", "Tile MultiArray contains NaN/Inf"},
        {"SR2Undersized", "Tile output size mismatch: 64.000000x64.000000 expected ~128"},
    };
    const Bitmap source = noise(100, 80);
    const Bitmap lanczos = render(lanczosScaled(Image::fromBitmap(source), 2));
    for (const Case& c : cases) {
        install(c.model);
        log_.clear();
        const auto r = service_.upscale(Image::fromBitmap(source), 2, true, 1.0);
        EXPECT_EQ(r->appliedScale, 2) << c.model;
        EXPECT_TRUE(r->usedLanczos) << c.model;
        EXPECT_TRUE(r->neuralFailed) << c.model;
        EXPECT_TRUE(render(r->image) == lanczos) << c.model;
        const QStringList lines = log_.lines();
        EXPECT_TRUE(lines.contains(QLatin1String(c.line))) << c.model << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Neural upscale failed, falling back to Lanczos: "
                                                  "The model returned an unusable result")))
            << c.model;
    }
}

TEST_F(SuperResolution, FactorsModelChoiceAndStrength) {
    const Bitmap source = noise(80, 60);
    const Image input = Image::fromBitmap(source);

    // Factor 1: the input itself; usedLanczos says whether a model is installed.
    auto r = service_.upscale(input, 1, true, 1.0);
    EXPECT_TRUE(r->image.isSameAs(input));
    EXPECT_EQ(r->appliedScale, 1);
    EXPECT_TRUE(r->usedLanczos);

    install("SR4Tile64", "SuperResolution_x4");
    r = service_.upscale(input, 1, true, 1.0);
    EXPECT_EQ(r->appliedScale, 1);
    EXPECT_FALSE(r->usedLanczos);

    // Strength under the threshold: no model is loaded.
    log_.clear();
    r = service_.upscale(input, 2, true, 0.0005);
    EXPECT_TRUE(r->usedLanczos);
    EXPECT_FALSE(r->neuralFailed);
    EXPECT_TRUE(log_.lines().isEmpty()) << log_.lines().join('\n').toStdString();

    // Factor 6 counts as 4 and runs the ×4 model.
    r = service_.upscale(input, 6, true, 0.9995);
    EXPECT_EQ(r->appliedScale, 4);
    EXPECT_FALSE(r->usedLanczos);
    EXPECT_TRUE(isNearestEnlargement(render(r->image), source, 4));

    // Only the ×4 model installed, factor 2: the model runs and each tile is halved as it is pasted.
    log_.clear();
    r = service_.upscale(input, 2, true, 1.0);
    EXPECT_EQ(r->appliedScale, 2);
    EXPECT_FALSE(r->usedLanczos);
    EXPECT_EQ(r->image.extent(), (Rect{0, 0, 160, 120}));
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("Neural pass nativeScale=4 requested=2")));
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("Tiles reduced to x2 as pasted (native x4)")));

    // Strength 0.5: halfway between Lanczos and the neural result.
    const Bitmap lanczos = render(lanczosScaled(input, 4));
    const Bitmap neural = render(service_.upscale(input, 4, true, 1.0)->image);
    const Bitmap half = render(service_.upscale(input, 4, true, 0.5)->image);
    int worst = 0;
    for (int y = 0; y < half.height(); y += 7)
        for (int x = 0; x < half.width(); x += 5)
            for (int c = 0; c < 3; ++c) {
                const int l = lanczos.row(y)[4 * x + c], n = neural.row(y)[4 * x + c], m = half.row(y)[4 * x + c];
                if (std::min(l, n) - 2 > m || m > std::max(l, n) + 2) worst = std::max(worst, std::abs(m - (l + n) / 2));
            }
    EXPECT_EQ(worst, 0);
}

// A ×2 result within the pixel budget uses the ×4 model even where its ×4 canvas
// would not fit, and matches the whole ×4 result reduced by half.
TEST_F(SuperResolution, TwoTimesThroughTheFourTimesModelNeedsOnlyTheResultsPixels) {
    install("SR4Tile64", "SuperResolution_x4");
    const Bitmap source = noise(150, 100);
    const Image input = Image::fromBitmap(source);
    const SuperResolutionService tight(std::int64_t(300) * 200);  // the ×2 result exactly
    const auto r = tight.upscale(input, 2, true, 1.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->appliedScale, 2);
    EXPECT_FALSE(r->neuralFailed);
    EXPECT_FALSE(r->usedLanczos);
    const Bitmap tiled = render(r->image);
    ASSERT_EQ(tiled.width(), 300);
    ASSERT_EQ(tiled.height(), 200);

    const auto resolver = CoreMLSuperResolver::shared(4);
    ASSERT_TRUE(resolver);
    const auto whole = resolver->upscaleTiles(source);
    ASSERT_TRUE(whole);
    const Bitmap halved = render(lanczosScaled(Image::fromBitmap(*whole), 0.5).cropped({0, 0, 300, 200}));
    // Inside the outermost ring of pixels, where a tile's mirrored window and the
    // whole picture's clamped edge see the same neighbours.
    int worst = 0;
    for (int y = 1; y < 199; ++y)
        for (int x = 1; x < 299; ++x)
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(tiled.row(y)[4 * x + c] - halved.row(y)[4 * x + c]));
    EXPECT_LE(worst, 2);
    // ×4 of the same photo does not fit that budget: the largest factor that does.
    EXPECT_EQ(tight.upscale(input, 4, true, 1.0)->appliedScale, 2);
}

// A tiled upscale holds its result and a few tiles, never a second picture of the
// result's size: over photos of several sizes and shapes (results of 0.7 to 3.9 MP),
// at the model's own factor and reduced from ×4 to ×2, the peak of the bytes
// allocated during the passes stays within the largest canvas plus a working set
// that does not grow with the photo (a tile's window, tensors, output and
// reduction, the runtime's and the renders' buffers: 4 MB for the 64-pixel model).
// One watch over all passes: each pass frees its canvas before the next.
TEST_F(SuperResolution, ATiledUpscaleHoldsItsResultAndAFewTiles) {
    if (!test::AllocationWatch::available()) GTEST_SKIP() << "no allocation hooks in this build";
    install("SR2Tile64");
    install("SR4Tile64", "SuperResolution_x4");
    constexpr std::size_t kWorkingSet = std::size_t(4) << 20;
    struct Pass {
        int scale, outputScale, width, height;
    };
    const Pass passes[] = {{2, 0, 1000, 480}, {2, 0, 333, 517}, {2, 0, 1500, 90},
                           {4, 2, 1000, 480}, {4, 2, 333, 517}, {4, 2, 1500, 90}};
    std::vector<Bitmap> sources;
    std::size_t largestCanvas = 0;
    for (const Pass& p : passes) {
        const auto resolver = CoreMLSuperResolver::shared(p.scale);
        ASSERT_TRUE(resolver);
        ASSERT_TRUE(resolver->upscaleTiles(noise(200, 150), {}, {}, p.outputScale));  // the runtime's first buffers
        sources.push_back(noise(p.width, p.height));
        const std::size_t k = std::size_t(p.outputScale ? p.outputScale : p.scale);
        largestCanvas = std::max(largestCanvas, std::size_t(p.width) * k * std::size_t(p.height) * k * 4);
    }
    std::size_t peak = 0;
    {
        test::AllocationWatch watch;
        for (std::size_t i = 0; i < std::size(passes); ++i) {
            const Pass& p = passes[i];
            auto out = CoreMLSuperResolver::shared(p.scale)->upscaleTiles(sources[i], {}, {}, p.outputScale);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->width(), p.width * (p.outputScale ? p.outputScale : p.scale));
        }
        peak = watch.peakBytes();
    }
    EXPECT_LE(peak, largestCanvas + kWorkingSet) << "largest canvas " << largestCanvas;
}

TEST_F(SuperResolution, AFlexibleModelsScaleIsMeasuredAndItRunsInLargeTiles) {
    // Free height and width, no manifest: the declared shapes say nothing of the
    // scale, which only a run shows; the photo runs as one tile, not 64-pixel ones.
    install("SR4Flexible", "SuperResolution_x4");
    const Bitmap source = noise(300, 200);
    const auto r = service_.upscale(Image::fromBitmap(source), 4, true, 1.0);
    EXPECT_FALSE(r->usedLanczos);
    EXPECT_FALSE(r->neuralFailed);
    EXPECT_TRUE(isNearestEnlargement(render(r->image), source, 4));
    const QStringList lines = log_.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Loaded SuperResolution_x4 nativeScale=4 tile=768 units=cpuAndGPU (runs on CPU)")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Single-tile infer 300x200 → 1200x800")));

    // Each tile runs at its own size, not padded to 768 square: a photo of 300 × 200
    // is one window of 304 × 208 (the next multiples of 16).
    EXPECT_TRUE(lines.contains(QStringLiteral("Tile window 304x208")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Tile window 768x768")));
}

// A one-tile upscale moves while its tile runs, by the seconds per pixel of the
// model's latest run. The clock is virtual: each tile's wait times out three times
// (0.25 s each) before the run is awaited, so the estimates are exact whatever the
// machine's load.
TEST_F(SuperResolution, AOneTileUpscaleMovesByTheMeasuredRateOfEarlierRuns) {
    double now = 0;
    int timeouts = 0;
    CoreMLSuperResolver::setPacingClockForTesting({[&] { return now; }, [&](std::future<void>& done, double seconds) {
                                                       if (timeouts < 3) return ++timeouts, now += seconds, false;
                                                       timeouts = 0;
                                                       done.wait();
                                                       return true;
                                                   }});
    install("SR2Tile64");
    const auto resolver = CoreMLSuperResolver::shared(2);
    ASSERT_TRUE(resolver);
    constexpr double kWindow = 64 * 64;
    struct Case {
        std::optional<double> earlierSeconds;  // of a 64 × 64 run; none: the previous case's run
        std::vector<double> progress;
    };
    const Case cases[] = {
        {1.0, {0, 0.25, 0.5, 0.75, 1, 1}},
        {std::nullopt, {0, 1.0 / 3, 2.0 / 3, kPacedRunCap, 1, 1}},  // the run before took 0.75 s
        {0.5, {0, 0.5, kPacedRunCap, 1, 1}},                         // slower than expected: held short of 1
        {0.1, {0, 1, 1}},                                            // short: run as it is, no pacing
    };
    for (const Case& c : cases) {
        if (c.earlierSeconds) resolver->runRate->record(kWindow, *c.earlierSeconds);
        std::vector<double> progress;
        const auto r = service_.upscale(Image::fromBitmap(noise(60, 40)), 2, true, 1.0, [&](double p) { progress.push_back(p); });
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->usedLanczos);
        ASSERT_EQ(progress.size(), c.progress.size()) << "after " << c.earlierSeconds.value_or(-1);
        for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(progress[i], c.progress[i], 1e-9) << i;
    }
}

TEST_F(SuperResolution, CancellingDuringTheThirdTileEndsCancelled) {
    install("SR2Tile64");
    CancellationToken token;
    int reports = 0;
    const auto cancelOnSecond = [&](double p) {
        if (p > 0.0 && p < 1.0 && ++reports == 2) token.cancel();
    };
    EXPECT_FALSE(service_.upscale(Image::fromBitmap(noise(150, 100)), 2, true, 1.0, cancelOnSecond, token));
    EXPECT_EQ(reports, 2);
    EXPECT_FALSE(log_.lines().join('\n').contains(QStringLiteral("falling back")));
}

TEST_F(SuperResolution, LoaderTriesComputeUnitsInOrderAndLogsEachFailure) {
    std::vector<MLComputeUnits> tried;
    bool loadCpuOnly = true;
    CoreMLSuperResolver::setSessionLoaderForTesting([&](const MLCompiledModel& compiled, MLComputeUnits units)
                                                        -> std::expected<std::shared_ptr<const MLModel>, MLError> {
        tried.push_back(units);
        if (units == MLComputeUnits::cpuOnly && loadCpuOnly) return MLModel::load(compiled, units);
        return std::unexpected(MLError{MLError::Kind::loadFailed, QStringLiteral("no device")});
    });
    // No model file: nothing is tried, the Lanczos result is not a neural failure.
    auto r = service_.upscale(Image::fromBitmap(noise(70, 50)), 2, true, 1.0);
    EXPECT_TRUE(r->usedLanczos);
    EXPECT_FALSE(r->neuralFailed);
    EXPECT_TRUE(tried.empty());

    install("SR2Tile64");
    log_.clear();
    EXPECT_NE(CoreMLSuperResolver::shared(2), nullptr);
    EXPECT_EQ(tried, (std::vector{MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly}));
    EXPECT_EQ(log_.lines(), (QStringList{QStringLiteral("Load SuperResolution failed for cpuAndGPU: no device"),
                                         QStringLiteral("Loaded SuperResolution nativeScale=2 tile=64 units=cpuOnly (runs on CPU)")}));
    EXPECT_NE(CoreMLSuperResolver::shared(2), nullptr);  // cached: nothing more is tried
    EXPECT_EQ(tried.size(), 2u);

    CoreMLSuperResolver::releaseCachedModels();
    loadCpuOnly = false;
    tried.clear();
    log_.clear();
    r = service_.upscale(Image::fromBitmap(noise(70, 50)), 2, true, 1.0);
    EXPECT_TRUE(r->usedLanczos);
    EXPECT_FALSE(r->neuralFailed);
    EXPECT_EQ(tried, (std::vector{MLComputeUnits::cpuAndGPU, MLComputeUnits::cpuOnly, MLComputeUnits::cpuAndNeuralEngine}));
    EXPECT_EQ(log_.lines(), (QStringList{QStringLiteral("Load SuperResolution failed for cpuAndGPU: no device"),
                                         QStringLiteral("Load SuperResolution failed for cpuOnly: no device"),
                                         QStringLiteral("Load SuperResolution failed for cpuAndNeuralEngine: no device"),
                                         QStringLiteral("All compute units failed for SuperResolution")}));
}
