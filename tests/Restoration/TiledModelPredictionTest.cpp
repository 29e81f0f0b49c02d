// Tiled prediction: the window rule, the tile plan, progress, and real runs of
// tiny models through the tiles.
#include "Restoration/TiledModelPrediction.h"

#include "Platform/ML/MLModel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace quill;

namespace {

// A model that does not load records a failure here and comes back as null, without ending the
// test. The callers therefore assert on the pointer before they run anything through it.
std::shared_ptr<const MLModel> testModel(const char* name) {
    auto m = MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(name), MLComputeUnits::cpuOnly);
    EXPECT_TRUE(m.has_value());
    return m ? *m : nullptr;
}

// The closure keeps its own shared pointer, so the model lives as long as the prediction does. A
// model run this way needs an input called "image" and an output called "output".
ModelTilePrediction through(const std::shared_ptr<const MLModel>& model) {
    return [model](const Bitmap& tile) { return CoreMLImageBridge::predictImage(*model, "image", "output", tile); };
}

// The seed is fixed, so two calls with the same size give the same picture. Neighbouring pixels
// are unrelated, so a core pasted even one pixel off shows up in an exact comparison.
Bitmap noiseTile(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    std::mt19937 rng(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.mutableRow(y) + 4 * x;
            p[0] = std::uint8_t(rng()), p[1] = std::uint8_t(rng()), p[2] = std::uint8_t(rng()), p[3] = 255;
        }
    return b;
}

// Red grows to the right, green upwards: every window has its own mean.
Bitmap gradient(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.mutableRow(row) + 4 * x;
            // Dividing by w - 1 and h - 1 lets both channels span 0 to 255, and needs at least two
            // pixels each way. Row 0 is the top: at h = 1000 it gets green 999 * 255 / 999 = 255,
            // and row 999 gets 0.
            p[0] = std::uint8_t(x * 255 / (w - 1)), p[1] = std::uint8_t((h - 1 - row) * 255 / (h - 1)), p[2] = 60, p[3] = 255;
        }
    return b;
}

// Both closures hold a pointer to the recorder, so it has to outlive the predictTiled call they
// are handed to.
struct Recorder {
    int predictions = 0;
    std::vector<double> progress;
    ModelTilePrediction predict() {
        return [this](const Bitmap& tile) -> std::expected<Bitmap, ModelRunError> {
            ++predictions;
            // The tile is 512 square even for a 300 × 200 picture, whose window is smaller: it is
            // filled up before the prediction is asked for.
            EXPECT_EQ(tile.width(), 512);
            EXPECT_EQ(tile.height(), 512);
            return tile;
        };
    }
    std::function<void(double)> report() {
        return [this](double v) { progress.push_back(v); };
    }
};

}  // namespace

TEST(ModelTileWindow, FollowsTheWindowRule) {
    struct Case {
        // The core runs from c0 up to, not including, c1 on an axis of n pixels. Core 448 to 600
        // of 2000 has its centre at 524, so its window is 524 - 256 = 268 to 780. Core 700 to 800
        // of 1000 would get 494 to 1006 and moves back by 6 to end at 1000.
        int n, c0, c1;
        ModelTileSpan window;
    };
    const Case cases[] = {
        {300, 0, 300, {0, 300}},      // axis shorter than a window: core plus margins, clipped
        {513, 0, 448, {0, 512}},      // first window
        {513, 448, 513, {1, 513}},    // last window touches the far edge
        {1000, 448, 896, {416, 928}}, // interior: exactly 32 of context each side
        {1000, 896, 1000, {488, 1000}},
        {2000, 448, 600, {268, 780}}, // short interior core: centred
        {1000, 700, 800, {488, 1000}},// centred, then pushed back inside
        {2000, 100, 800, {68, 580}},  // long core: cut to 512
        {1000, 100, 990, {488, 1000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modelTileWindow(c.n, c.c0, c.c1), c.window) << c.n << " " << c.c0 << " " << c.c1;
}

TEST(ModelTilePlan, WindowsAndCountsOfTypicalSizes) {
    struct Case {
        int w, h;
        std::vector<std::pair<int, int>> xs, ys;  // windows across the first row, and up the first column
    };
    const Case cases[] = {
        {512, 512, {{0, 512}}, {{0, 512}}},
        {300, 200, {{0, 300}}, {{0, 200}}},
        {513, 100, {{0, 512}, {1, 513}}, {{0, 100}}},
        {1000, 600, {{0, 512}, {416, 928}, {488, 1000}}, {{0, 512}, {88, 600}}},
        {600, 300, {{0, 512}, {88, 600}}, {{0, 300}}},
    };
    for (const Case& c : cases) {
        const auto plan = modelTilePlan(c.w, c.h);
        // A longer plan would index past the end of ys in the loop below, so a wrong count ends
        // the test here.
        ASSERT_EQ(plan.size(), c.xs.size() * c.ys.size()) << c.w << "x" << c.h;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            // Tiles come row by row with x running fastest. In the 1000 × 600 case tile 4 is
            // column 4 % 3 = 1 and row 4 / 3 = 1, so its window is 416 to 928 across and 88 to 600
            // up.
            const auto& x = c.xs[i % c.xs.size()];
            const auto& y = c.ys[i / c.xs.size()];
            EXPECT_EQ(plan[i].window, (PixelRect{x.first, y.first, x.second - x.first, y.second - y.first}))
                << c.w << "x" << c.h << " tile " << i;
            // Cores stay on the 448 grid even where the window was pushed back: the last tile of
            // 1000 × 600 has its window at (488, 88) but its core at (896, 448).
            EXPECT_EQ(plan[i].core.x % 448, 0);
            EXPECT_EQ(plan[i].core.y % 448, 0);
        }
    }
}

TEST(PredictTiled, ReportsProgressPerTile) {
    struct Case {
        int w, h;
        std::vector<double> progress;
    };
    const Case cases[] = {
        {512, 512, {0.0, 1.0}},
        {300, 200, {0.0, 1.0}},
        {513, 100, {0.5, 1.0, 1.0}},
        {1000, 600, {1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 6 / 6.0, 1.0}},
    };
    for (const Case& c : cases) {
        Recorder r;
        const Bitmap in = noiseTile(c.w, c.h);
        auto out = predictTiled(in, r.predict(), {}, r.report());
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(*out == in) << c.w << "x" << c.h;  // an identity prediction places every core back exactly
        EXPECT_EQ(r.progress, c.progress) << c.w << "x" << c.h;
        EXPECT_EQ(r.predictions, int(c.progress.size()) - 1);  // every report but the last follows one prediction, or precedes the only one
    }
}

// Every byte is compared, so the trip into the model's values and back must lose nothing, besides
// each core landing in its place.
TEST(PredictTiled, IdentityModelReproducesTheInputExactly) {
    auto fixed = testModel("IdentityFixed512.onnx");
    auto flexible = testModel("Identity.onnx");
    ASSERT_TRUE(fixed && flexible);
    for (auto [w, h] : {std::pair{1000, 600}, std::pair{300, 200}, std::pair{513, 100}}) {
        const Bitmap in = noiseTile(w, h);
        auto viaFixed = predictTiled(in, through(fixed));
        ASSERT_TRUE(viaFixed.has_value()) << describeModelRunError(viaFixed.error()).toStdString();
        EXPECT_TRUE(*viaFixed == in) << w << "x" << h;
        auto viaFlexible = predictTiled(in, through(flexible));
        ASSERT_TRUE(viaFlexible.has_value());
        EXPECT_TRUE(*viaFlexible == in) << w << "x" << h;
    }
}

TEST(PredictTiled, CoreBoundariesLieAtMultiplesOf448) {
    // The model paints each tile with its window's mean colour, so a change of
    // colour marks a change of tile.
    auto model = testModel("TileMean.onnx");
    ASSERT_TRUE(model);
    const int w = 1000, h = 1000;
    // Even windows that overlap heavily get different colours: 416 to 928 and 488 to 1000 lie 72
    // pixels apart, which moves the mean red by about 72 * 255 / 999 = 18.
    auto out = predictTiled(gradient(w, h), through(model));
    ASSERT_TRUE(out.has_value());
    std::map<std::pair<int, int>, std::array<std::uint8_t, 3>> colourOfCore;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Cores are counted from the bottom while rows are stored from the top. With 1000 rows
            // the uppermost core holds rows 0 to 103, that is 999 down to 896 counted upwards.
            const int up = h - 1 - row;
            const std::uint8_t* p = out->row(row) + 4 * x;
            const std::array<std::uint8_t, 3> colour{p[0], p[1], p[2]};
            // emplace stores a colour only for the first pixel met in a core. Later pixels get
            // that entry back and are compared with it.
            const auto [it, inserted] = colourOfCore.emplace(std::pair{x / 448, up / 448}, colour);
            ASSERT_EQ(it->second, colour) << "pixel " << x << "," << up << " is not of its core's colour";
        }
    ASSERT_EQ(colourOfCore.size(), 9u);
    // One colour per core would also hold if the whole picture had a single colour. Nine distinct
    // colours show that each core came from its own window.
    std::set<std::array<std::uint8_t, 3>> distinct;
    for (const auto& [core, colour] : colourOfCore) distinct.insert(colour);
    EXPECT_EQ(distinct.size(), 9u);
}

TEST(PredictTiled, CancellationBetweenTilesEndsTheCall) {
    CancellationToken token;
    int predictions = 0;
    const ModelTilePrediction cancelOnSecond = [&](const Bitmap& tile) -> std::expected<Bitmap, ModelRunError> {
        // The second prediction still returns its tile, so the call has to notice the token by
        // itself before the third of the six tiles.
        if (++predictions == 2) token.cancel();
        return tile;
    };
    const auto stopped = predictTiled(noiseTile(1000, 600), cancelOnSecond, token);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(isCancelled(stopped.error()));
    EXPECT_EQ(predictions, 2);

    // The token stays cancelled, so this call must end before its only prediction.
    predictions = 0;
    const auto before = predictTiled(noiseTile(300, 200), cancelOnSecond, token);
    ASSERT_FALSE(before);
    EXPECT_TRUE(isCancelled(before.error()));
    EXPECT_EQ(predictions, 0);
}

TEST(PredictTiled, ErrorsEndTheCall) {
    const MLError boom{MLError::Kind::predictionFailed, QStringLiteral("boom")};
    int predictions = 0;
    auto failing = predictTiled(noiseTile(1000, 600), [&](const Bitmap&) -> std::expected<Bitmap, ModelRunError> {
        ++predictions;
        return std::unexpected(boom);
    });
    ASSERT_FALSE(failing.has_value());
    // The error given by the prediction has to come out unchanged, and after one of the six tiles.
    // std::get throws if the variant holds the other kind of error.
    EXPECT_EQ(std::get<MLError>(failing.error()), boom);
    EXPECT_EQ(predictions, 1);

    struct Case {
        const char* model;
        int w, h;
        CoreMLImageBridgeError error;
    };
    const Case cases[] = {
        {"HalfSize.onnx", 600, 300, CoreMLImageBridgeError::predictionFailed},        // tile of the wrong size
        {"Float16Output.onnx", 600, 300, CoreMLImageBridgeError::pixelBufferFailed},  // output not float32
        {"Identity.onnx", 1, 300, CoreMLImageBridgeError::pixelBufferFailed},         // image too small
    };
    for (const Case& c : cases) {
        auto model = testModel(c.model);
        ASSERT_TRUE(model);
        auto r = predictTiled(noiseTile(c.w, c.h), through(model));
        ASSERT_FALSE(r.has_value()) << c.model;
        // Asserted first because std::get on the next line throws when the variant holds an
        // MLError.
        ASSERT_TRUE(std::holds_alternative<CoreMLImageBridgeError>(r.error())) << c.model;
        EXPECT_EQ(std::get<CoreMLImageBridgeError>(r.error()), c.error) << c.model;
    }
}

TEST(PredictTiled, ByteRangeOutputIsDetectedAndDividedBack) {
    auto model = testModel("ByteRange.onnx");
    ASSERT_TRUE(model);
    const Bitmap in = noiseTile(600, 300);
    auto out = predictTiled(in, through(model));
    ASSERT_TRUE(out.has_value());
    // x·255/255 may land a hair under x and truncate to x − 1, never further.
    for (int i = 0; i < in.byteCount(); ++i) ASSERT_LE(in.bits()[i] - out->bits()[i], 1);
}
