// The denoise bake: strengths, both methods, the neural model's inputs, the
// border frame, fallbacks and cancellation, with tiny models standing in for
// the real network.
#include "Restoration/DenoiseBakeService.h"

#include "ModelBakeFixtures.h"
#include "Platform/Imaging/FilterTrace.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;
using namespace quill::test;

namespace {

class DenoiseBake : public ::testing::Test {
protected:
    void SetUp() override { DenoiseBakeService::releaseCachedModel(); }
    void TearDown() override { DenoiseBakeService::releaseCachedModel(); }
    ModelResources resources_;
};

// True for pixels in the outer border of the given width. For a picture 70 wide and an inset of 8
// these are columns 0 to 7 and 62 to 69, and rows likewise.
bool inFrame(int x, int row, int w, int h, int inset = 8) {
    return x < inset || row < inset || x >= w - inset || row >= h - inset;
}

}  // namespace

TEST(DenoiseBakeStrength, DefaultsPerMethodAndClampsTo0To35) {
    struct Case {
        std::optional<double> given;
        DenoiseBakeMethod method;
        double expected;
    };
    // A missing strength takes the default of its method, 10 or 4. Given values are clamped, so 50
    // becomes 35 and −3 becomes 0, while 0.5 passes unchanged and is not raised to 1. NaN ends as
    // 0.
    const Case cases[] = {
        {std::nullopt, DenoiseBakeMethod::neural, 10}, {std::nullopt, DenoiseBakeMethod::wavelet, 4},
        {50, DenoiseBakeMethod::neural, 35},           {50, DenoiseBakeMethod::wavelet, 35},
        {-3, DenoiseBakeMethod::wavelet, 0},           {0.5, DenoiseBakeMethod::neural, 0.5},
        {std::nan(""), DenoiseBakeMethod::neural, 0},
    };
    // The comparison is exact, and a missing strength is printed as −1 in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(DenoiseBakeService::effectiveStrength(c.given, c.method), c.expected)
            << c.given.value_or(-1) << " " << rawValue(c.method).toStdString();
}

TEST(DenoiseBakeMethodTitle, IsLocalised) {
    EXPECT_EQ(title(DenoiseBakeMethod::wavelet), QStringLiteral("Wavelet"));
    EXPECT_EQ(title(DenoiseBakeMethod::neural), QStringLiteral("Neural"));
}

TEST(DenoiseBakeNoiseMap, HoldsStrengthOver255Everywhere) {
    const MLTensor map = DenoiseBakeService::makeNoiseMap(10.0f);
    ASSERT_EQ(map.shape(), (std::vector<std::int64_t>{1, 1, 512, 512}));
    const float* v = map.floats();
    ASSERT_NE(v, nullptr);
    // A fatal check ends the loop at the first wrong value; otherwise a bad map could print up to
    // 512 × 512 = 262144 failures.
    for (std::int64_t i = 0; i < map.elementCount(); ++i) ASSERT_EQ(v[i], 10.0f / 255.0f) << i;
    EXPECT_NEAR(v[0], 0.0392, 1e-4);
}

TEST_F(DenoiseBake, WaveletUsesDefaultOrClampedStrengthAndReportsModelSkipped) {
    const Image input = Image::fromBitmap(gradientBitmap(60, 40)).translated(100, 50);
    for (const auto& [given, used] : {std::pair{std::optional<double>{}, 4.0}, std::pair{std::optional(50.0), 35.0}}) {
        // A new trace for each pass, so the record found below belongs to this strength and not to
        // the one before.
        FilterTrace trace;
        auto result = DenoiseBakeService::bake(input, given, DenoiseBakeMethod::wavelet);
        ASSERT_TRUE(result.has_value());
        // The flag is about the model only. It is set for the wavelet method although the picture
        // was filtered, as the trace below shows.
        EXPECT_TRUE(result->modelSkipped);
        EXPECT_EQ(result->image.extent(), (Rect{0, 0, 60, 40}));
        const FilterRecord* record = trace.find("waveletDenoise");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value("strength"), used);
        EXPECT_EQ(record->value("tileSize"), 1024);
    }
}

TEST_F(DenoiseBake, StrengthBelowOneReturnsTheInputAtTheOriginWithoutRunning) {
    // With a model installed, the low strength is the only reason left for the neural method not
    // to run.
    resources_.install("Denoise", "DenoisePlain.onnx");
    const Bitmap pixels = gradientBitmap(30, 20);
    const Image input = Image::fromBitmap(pixels).translated(100, 50);
    for (const auto method : {DenoiseBakeMethod::wavelet, DenoiseBakeMethod::neural}) {
        FilterTrace trace;
        // 0.5 is within the clamping range and stays 0.5, so it is the limit of 1 that stops the
        // run here.
        auto result = DenoiseBakeService::bake(input, 0.5, method);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->modelSkipped);
        EXPECT_EQ(result->image.extent(), (Rect{0, 0, 30, 20}));
        EXPECT_EQ(render(result->image), pixels);
        // The pixels alone could match after a very weak filter; the missing record shows that
        // none was applied.
        EXPECT_EQ(trace.find("waveletDenoise"), nullptr);
    }
}

// The noise-map model adds the map to the image: a flat grey rises by the strength.
TEST_F(DenoiseBake, NeuralFeedsTheNoiseMapOfTheEffectiveStrength) {
    resources_.install("Denoise", "DenoiseNoiseMap.onnx");
    const Image input = Image::fromBitmap(flatBitmap(40, 30, 100));
    // The map holds strength / 255, which is worth that many byte levels: the default 10 takes
    // grey 100 to 110, 50 is clamped and gives 135, and 20 gives 120.
    for (const auto& [given, used] : {std::pair{std::optional<double>{}, 10}, std::pair{std::optional(50.0), 35},
                                      std::pair{std::optional(20.0), 20}}) {
        auto result = DenoiseBakeService::bake(input, given, DenoiseBakeMethod::neural);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->modelSkipped);
        const Bitmap out = render(result->image);
        // Column 20, row 15 lies well inside the 8-pixel frame, so it shows the model's output and
        // not the kept input.
        const std::uint8_t centre = out.row(15)[4 * 20];
        EXPECT_NEAR(centre, 100 + used, 1) << used;
        EXPECT_EQ(out.row(0)[0], 100);  // the frame keeps the input
    }
}

// A model without "noise_map" gets the image alone; its output (1 − image) fills
// everything but the 8-pixel frame, which keeps the input. An input away from the
// origin comes back at the origin.
TEST_F(DenoiseBake, NeuralKeepsAnEightPixelFrameOfTheInput) {
    resources_.install("Denoise", "DenoisePlain.onnx");
    // At 70 × 45 the picture fits one prediction, which is why the progress below is just 0 and 1.
    const Bitmap pixels = gradientBitmap(70, 45);
    std::vector<double> progress;
    auto result = DenoiseBakeService::bake(Image::fromBitmap(pixels).translated(100, 50), 10.0,
                                           DenoiseBakeMethod::neural, [&](double p) { progress.push_back(p); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->modelSkipped);
    EXPECT_EQ(result->image.extent(), (Rect{0, 0, 70, 45}));
    const Bitmap out = render(result->image);
    // The frame must match the input exactly, with no tolerance, because its pixels have not been
    // through the model.
    EXPECT_EQ(maxDifference(out, pixels, [](int x, int r) { return inFrame(x, r, 70, 45); }), 0);
    // The interior is compared with the inverted input and may differ by 1, since these pixels
    // went to floats and back.
    EXPECT_LE(maxDifference(out, pixels, [](int x, int r) { return !inFrame(x, r, 70, 45); }, inverted), 1);
    EXPECT_EQ(progress, (std::vector<double>{0, 1}));
}

TEST(DenoiseComposeInterior, FramesOnlyOutputsLargerThan24Pixels) {
    struct Case {
        int side;
        bool framed;
    };
    // 24 is the last size without a frame. At 25 the frame takes 8 pixels from each side and
    // leaves an interior 9 pixels wide.
    for (const Case c : {Case{20, false}, Case{24, false}, Case{25, true}, Case{64, true}}) {
        const Bitmap base = flatBitmap(c.side, c.side, 10);
        const Bitmap output = flatBitmap(c.side, c.side, 200);
        const Bitmap out = render(DenoiseBakeService::composeInterior(Image::fromBitmap(output), Image::fromBitmap(base)));
        ASSERT_EQ(out.width(), c.side);
        ASSERT_EQ(out.height(), c.side);
        EXPECT_EQ(out.row(0)[0], c.framed ? 10 : 200) << c.side;
        // Row 8, column 8 is the first interior pixel, so it shows the output with or without a
        // frame. Row 7 in the next check is the last row of the frame.
        EXPECT_EQ(out.row(8)[4 * 8], 200) << c.side;
        EXPECT_EQ(out.row(7)[4 * 8], c.framed ? 10 : 200) << c.side;
        // The in-place form used on model results gives the same pixels.
        Bitmap inPlace = gradientBitmap(c.side, c.side, 200);
        // Rendered before the next call writes the frame into inPlace, because this result is what
        // the changed bitmap is compared with.
        const Bitmap composed = render(DenoiseBakeService::composeInterior(Image::fromBitmap(inPlace), Image::fromBitmap(base)));
        // It reports success for the small sides too, where no frame is kept and the output stays
        // as it was.
        ASSERT_TRUE(DenoiseBakeService::keepInputFrame(inPlace, base));
        EXPECT_EQ(inPlace, composed) << c.side;
    }
    Bitmap translucent = flatBitmap(40, 40, 200);
    // A single pixel that is not opaque is enough to make the in-place form refuse.
    translucent.mutableRow(20)[4 * 20 + 3] = 128;
    const Bitmap before = translucent;  // shares the pixels until one of them is written
    EXPECT_FALSE(DenoiseBakeService::keepInputFrame(translucent, flatBitmap(40, 40, 10)));
    // A refusal must leave the bitmap untouched, with no part of the frame already copied in.
    EXPECT_EQ(translucent, before);
    Bitmap opaque = flatBitmap(40, 40, 200);
    EXPECT_FALSE(DenoiseBakeService::keepInputFrame(opaque, flatBitmap(40, 30, 10)));  // sizes differ
}

// Nothing ran in each of these cases, so the flag says the model was skipped.
TEST_F(DenoiseBake, NeuralWithoutAUsableModelOrPictureReturnsTheInputAsSkipped) {
    struct Case {
        const char* name;
        const char* model;  // null: none installed
        int w, h;
    };
    // The first row has no file. In the others a model is installed, but the picture is too thin
    // or the model's sizes do not fit.
    const Case cases[] = {
        {"no model", nullptr, 40, 30},
        {"one pixel wide", "DenoisePlain.onnx", 1, 300},
        {"output of the wrong size", "HalfSize.onnx", 40, 30},
        {"fixed input of another size", "IdentityFixed8.onnx", 40, 30},
    };
    for (const Case& c : cases) {
        DenoiseBakeService::releaseCachedModel();
        // Both the cached model and the file have to go; with either left, the row without a model
        // could still find the one before.
        resources_.remove("Denoise");
        if (c.model) resources_.install("Denoise", c.model);
        EXPECT_EQ(DenoiseBakeService::isNeuralModelAvailable(), c.model != nullptr) << c.name;
        EXPECT_EQ(DenoiseBakeService::isAvailable(DenoiseBakeMethod::neural), c.model != nullptr) << c.name;
        EXPECT_TRUE(DenoiseBakeService::isAvailable(DenoiseBakeMethod::wavelet)) << c.name;
        const Bitmap pixels = gradientBitmap(c.w, c.h);
        // No strength is given, so the neural default of 10 applies and a strength below 1 cannot
        // be the reason for skipping.
        auto result = DenoiseBakeService::bake(Image::fromBitmap(pixels).translated(3, 4), std::nullopt,
                                               DenoiseBakeMethod::neural);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_TRUE(result->modelSkipped) << c.name;
        EXPECT_EQ(result->image.extent(), (Rect{0, 0, double(c.w), double(c.h)})) << c.name;
        EXPECT_EQ(render(result->image), pixels) << c.name;
    }
}

TEST_F(DenoiseBake, CancellingDuringTheRunEndsCancelledForEitherMethod) {
    resources_.install("Denoise", "DenoisePlain.onnx");
    const Image input = Image::fromBitmap(gradientBitmap(1100, 600));  // 3 × 2 model tiles, 2 wavelet tiles
    for (const auto method : {DenoiseBakeMethod::neural, DenoiseBakeMethod::wavelet}) {
        // Each method gets its own token, as the one used before is already cancelled and would
        // stop the second run before its first report.
        CancellationToken token;
        int reports = 0;
        const auto cancelAtFirstReport = [&](double) {
            ++reports;
            token.cancel();
        };
        const auto result = DenoiseBakeService::bake(input, 10.0, method, cancelAtFirstReport, token);
        ASSERT_FALSE(result) << rawValue(method).toStdString();
        // Both methods end with the same error kind, so a caller can recognise a cancellation
        // without knowing which one ran.
        EXPECT_EQ(result.error().kind, WaveletDenoise::RenderError::Kind::cancelled) << rawValue(method).toStdString();
        EXPECT_EQ(reports, 1) << rawValue(method).toStdString();
    }
}

TEST(DenoiseFeatureNamesRule, SkipsTheNoiseMapWhenChoosingTheImageInput) {
    // Builds feature descriptions that carry just a name, in the order listed.
    const auto named = [](std::initializer_list<const char*> names) {
        std::vector<MLFeatureDescription> features;
        for (const char* n : names) features.emplace_back().name = n;
        return features;
    };
    MLModelDescription withMap;
    // The noise map comes first on purpose: simply taking the first input would pick it as the
    // image.
    withMap.inputs = named({"noise_map", "x"});
    // "y" is expected below although "z" is listed first, so the choice of output does not follow
    // the order of the list.
    withMap.outputs = named({"z", "y"});
    EXPECT_EQ(denoiseFeatureNames(withMap), (DenoiseFeatureNames{"x", "noise_map", "y"}));
    MLModelDescription plain;
    // The outputs stay empty, so the output name falls back to "output", while the one input is
    // used whatever it is called.
    plain.inputs = named({"pixels"});
    EXPECT_EQ(denoiseFeatureNames(plain), (DenoiseFeatureNames{"pixels", std::nullopt, "output"}));
    // With no features at all both names fall back, to "image" and "output", and no noise map is
    // reported.
    EXPECT_EQ(denoiseFeatureNames({}), (DenoiseFeatureNames{"image", std::nullopt, "output"}));
}
