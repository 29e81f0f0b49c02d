// Colourisation: Lab reference values, recombination rules (bilinear a/b, the
// ±1000 gate, non-finite values), real runs of tiny constant-a/b models, the log
// lines, and the run/cache locking with the deferred release.
#include "Restoration/Colorize.h"
#include "Restoration/ColorizeLab.h"

#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace quill;

namespace {

// The ramp runs from 0 in the first column to 255 in the last. The width must be at least 2,
// because the step divides by w - 1.
Bitmap greyRamp(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.mutableRow(y) + 4 * x;
            p[0] = p[1] = p[2] = std::uint8_t((x * 255) / (w - 1));
            p[3] = 255;
        }
    return b;
}

// Compares all four channels over the size of a, so b must be at least as large. Callers that
// expect a grey result allow 1 level for rounding.
int largestDifference(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i) worst = std::max(worst, std::abs(a.row(y)[i] - b.row(y)[i]));
    return worst;
}

// The tensor stores the whole a plane first and the b plane after it, so the first side * side
// values are a and the rest are b.
MLTensor constantAB(float a, float b, int side = CoreMLColorizeResolver::kSide) {
    std::vector<float> values(std::size_t(2) * side * side);
    std::fill(values.begin(), values.begin() + std::ptrdiff_t(side) * side, a);
    std::fill(values.begin() + std::ptrdiff_t(side) * side, values.end(), b);
    return *MLTensor::fromFloats({1, 2, side, side}, values);
}

// Gives each test an empty temporary resources directory and no loaded model. The resolver is used
// through static calls, so its cached model and run hook would otherwise carry over from one test
// to the next.
class Colorize : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(resources_.path());
        CoreMLColorizeResolver::releaseCachedModel();
        // Cleared after the release, because dropping a loaded model writes a log line that the
        // tests would count.
        log_.clear();
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, so the hook must be gone before
        // another test can trigger it.
        CoreMLColorizeResolver::setRunHookForTesting({});
        CoreMLColorizeResolver::releaseCachedModel();
        setApplicationResourcesDirectory({});
    }
    void install(const char* model) {
        const QString path = resources_.path() + QStringLiteral("/DDColor.onnx");
        // QFile::copy does not overwrite an existing file, so a model installed earlier in the
        // same test has to be removed first.
        QFile::remove(path);
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model) + QStringLiteral(".onnx"), path));
        // Without the release the next run could use the model loaded from the previous file. The
        // log is cleared afterwards so that it starts with the next run.
        CoreMLColorizeResolver::releaseCachedModel();
        log_.clear();
    }

    test::IsolatedEnvironment environment_;
    test::TempDir resources_;
    test::LogRecorder log_{"Colorize"};
};

}  // namespace

TEST(ColorizeLab, ReferenceValues) {
    EXPECT_NEAR(colorizeLab::lightness(1, 0, 0), 53.24, 0.01);
    EXPECT_NEAR(colorizeLab::lightness(0, 1, 0), 87.73, 0.01);
    EXPECT_NEAR(colorizeLab::lightness(1, 1, 1), 100.0, 0.01);
    EXPECT_NEAR(colorizeLab::lightness(0, 0, 0), 0.0, 0.001);
    float rgb[3];
    colorizeLab::labToSRGB(53.24f, 80.09f, 67.20f, rgb);  // sRGB red
    EXPECT_NEAR(rgb[0], 1.0, 0.002);
    EXPECT_NEAR(rgb[1], 0.0, 0.01);
    EXPECT_NEAR(rgb[2], 0.0, 0.01);
    // With a and b at 0, converting a grey to lightness and back must return the same value in all
    // three channels.
    for (const float v : {0.02f, 0.2f, 0.5f, 0.9f}) {
        colorizeLab::labToSRGB(colorizeLab::lightness(v, v, v), 0, 0, rgb);
        for (const float c : rgb) EXPECT_NEAR(c, v, 0.001) << v;
    }
}

TEST(ColorizeCompose, GreyRoundTripsAndUnusableABCountsAsZero) {
    const Bitmap grey = greyRamp(300, 200);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, infinity and values of 1000 or more in size count as 0, so each round must give back
    // the grey photo. -1000 lies exactly on the limit and is already rejected.
    for (const float v : {0.0f, nan, inf, 5000.0f, -1000.0f}) {
        auto out = composeColorized(grey, constantAB(v, v), CoreMLColorizeResolver::kSide);
        ASSERT_TRUE(out.has_value()) << v;
        EXPECT_LE(largestDifference(*out, grey), 1) << v;
    }
    // Just inside the gate the colour is kept.
    auto red = composeColorized(grey, constantAB(999.0f, 0.0f), CoreMLColorizeResolver::kSide);
    ASSERT_TRUE(red.has_value());
    // Column 150 of the ramp is 150 * 255 / 299 = 127 after truncation, so red has to rise above
    // 177. This shows that 999 is used and not replaced by 0.
    EXPECT_GT(red->row(0)[4 * 150 + 0], grey.row(0)[4 * 150 + 0] + 50);

    // Float16 and float64 planes are read by their type.
    auto half = MLTensor::make(MLElementType::float16, {1, 2, 512, 512});
    auto wide = MLTensor::make(MLElementType::float64, {1, 2, 512, 512});
    // Only acceptance of the element type is checked here, not the resulting colours.
    EXPECT_TRUE(composeColorized(grey, *half, 512).has_value());
    EXPECT_TRUE(composeColorized(grey, *wide, 512).has_value());

    // Wrong shapes and sizes under 2 × 2.
    EXPECT_EQ(composeColorized(grey, constantAB(0, 0, 256), 512).error(), ColorizeError::inferenceFailed);
    EXPECT_EQ(composeColorized(grey, *MLTensor::make(MLElementType::float32, {1, 3, 512, 512}), 512).error(),
              ColorizeError::inferenceFailed);
    // The photo is wide enough but only one row high, so the size limit applies to each side
    // separately.
    EXPECT_EQ(composeColorized(greyRamp(2, 1), constantAB(0, 0), 512).error(), ColorizeError::inferenceFailed);
}

TEST(ColorizeCompose, ABIsSampledBilinearlyAtPixelCentres) {
    // a rises left to right across the 512 columns: on a photo of 1024 columns,
    // column x samples at (x + 0.5) / 2 − 0.5.
    std::vector<float> values(std::size_t(2) * 512 * 512, 0.0f);
    // Only the a plane is filled and b stays 0. All rows are alike, so the vertical sampling
    // position cannot affect the result.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) values[std::size_t(y) * 512 + std::size_t(x)] = float(x) * 0.1f;
    const auto ab = *MLTensor::fromFloats({1, 2, 512, 512}, values);
    Bitmap mid = *Bitmap::allocate(1024, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 1024; ++x) {
            std::uint8_t* p = mid.mutableRow(y) + 4 * x;
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
    const auto out = composeColorized(mid, ab, 512);
    ASSERT_TRUE(out.has_value());
    const float l = colorizeLab::lightness(128 / 255.f, 128 / 255.f, 128 / 255.f);
    // The columns cover both ends and the interior, because the ends are where the sampling
    // position falls outside the model's columns or has no right neighbour.
    for (const int x : {0, 1, 2, 401, 1023}) {
        // Column 401 samples at 401.5 / 2 - 0.5 = 200.25, between columns 200 and 201, so a is
        // 20.025. Column 1023 lands at 511.25, where both neighbours clamp to 511 and a is 51.1.
        const float sx = (float(x) + 0.5f) / 2.0f - 0.5f;
        const int x0 = std::clamp(int(std::floor(sx)), 0, 511);
        const int x1 = std::min(x0 + 1, 511);
        const float a = (1 - (sx - float(x0))) * float(x0) * 0.1f + (sx - float(x0)) * float(x1) * 0.1f;
        float rgb[3];
        colorizeLab::labToSRGB(l, a, 0, rgb);
        EXPECT_NEAR(out->row(2)[4 * x], rgb[0] * 255.0f, 1.0) << x;
    }
}

TEST_F(Colorize, ConstantModelsColourTheLightnessOfThePhoto) {
    const Bitmap photo = greyRamp(300, 200);
    // Both models must give the same colours, a = 20 and b = -30, and the same log, so one set of
    // expectations serves for the two.
    for (const char* model : {"ColorizeConstant", "ColorizeABNamed"}) {
        install(model);
        auto out = CoreMLColorizeResolver::colorize(photo);
        ASSERT_TRUE(out.has_value()) << model;
        ASSERT_EQ(out->width(), 300);
        ASSERT_EQ(out->height(), 200);
        for (const int x : {40, 150, 260}) {
            const float v = photo.row(0)[4 * x] / 255.0f;
            float rgb[3];
            // The expected colour takes its lightness from the photo's own pixel and only a and b
            // from the model.
            colorizeLab::labToSRGB(colorizeLab::lightness(v, v, v), 20.0f, -30.0f, rgb);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(out->row(100)[4 * x + c], rgb[c] * 255.0f, 1.0) << model << " " << x;
        }
        // The list is compared whole, so the order of the steps matters too. The loading line
        // appears in both rounds because install drops the cached model.
        EXPECT_EQ(log_.lines(), (QStringList{QStringLiteral("DDColor: loading model"), QStringLiteral("DDColor: preparing input"),
                                             QStringLiteral("DDColor: prediction starting"),
                                             QStringLiteral("DDColor: prediction completed"),
                                             QStringLiteral("DDColor: composing output"), QStringLiteral("DDColor: completed")}))
            << model;
    }
    install("ColorizeNeutral");
    auto grey = CoreMLColorizeResolver::colorize(photo);
    ASSERT_TRUE(grey.has_value());
    EXPECT_LE(largestDifference(*grey, photo), 1);
}

TEST_F(Colorize, FailuresAreUnavailableOrInferenceFailed) {
    // Turns a result into an optional error, empty on success, so that an unexpected success fails
    // the comparison. std::get throws if the error holds another alternative, such as a
    // cancellation.
    const auto error = [](const std::expected<Bitmap, ColorizeRunError>& r) {
        return r ? std::optional<ColorizeError>() : std::optional(std::get<ColorizeError>(r.error()));
    };
    EXPECT_FALSE(CoreMLColorizeResolver::isModelAvailable());
    EXPECT_EQ(error(CoreMLColorizeResolver::colorize(greyRamp(40, 30))), ColorizeError::unavailable);
    // With no model file the run ends before the loading line, so nothing at all is logged.
    EXPECT_TRUE(log_.lines().isEmpty());

    QFile garbage(resources_.path() + QStringLiteral("/DDColor.onnx"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a model");
    garbage.close();
    // A file that is not a model still counts as available; the trouble shows only when colorize
    // tries to load it, and it is reported as unavailable too.
    EXPECT_TRUE(CoreMLColorizeResolver::isModelAvailable());
    EXPECT_EQ(error(CoreMLColorizeResolver::colorize(greyRamp(40, 30))), ColorizeError::unavailable);
    ASSERT_EQ(log_.lines().size(), 2);
    EXPECT_EQ(log_.lines()[0], QStringLiteral("DDColor: loading model"));
    EXPECT_TRUE(log_.lines()[1].startsWith(QStringLiteral("DDColor: model load failed: "))) << log_.lines()[1].toStdString();

    install("ColorizeWrongShape");
    EXPECT_EQ(error(CoreMLColorizeResolver::colorize(greyRamp(40, 30))), ColorizeError::inferenceFailed);
    install("ColorizeConstant");
    // Allocated directly, because greyRamp divides by the width minus 1.
    Bitmap thin = *Bitmap::allocate(1, 500);
    EXPECT_EQ(error(CoreMLColorizeResolver::colorize(thin)), ColorizeError::inferenceFailed);
    // install cleared the log, so this covers only the thin photo: it must be turned away before
    // any input is prepared.
    EXPECT_FALSE(log_.lines().contains(QStringLiteral("DDColor: preparing input")));
}

TEST_F(Colorize, ReleaseDuringARunIsDeferredToItsEndAndLoggedOnce) {
    install("ColorizeConstant");
    const QString released = QStringLiteral("DDColor: released model cache under memory pressure");
    // The hook is called while a run is active, which is the moment when a release has to be put
    // off. Waiting for the run to end here would block the run itself.
    CoreMLColorizeResolver::setRunHookForTesting([&] {
        CoreMLColorizeResolver::releaseCachedModel();  // returns at once: a run is active
        CoreMLColorizeResolver::releaseCachedModel();
        EXPECT_FALSE(log_.lines().contains(released));
    });
    ASSERT_TRUE(CoreMLColorizeResolver::colorize(greyRamp(40, 30)).has_value());
    // Two requests during one run lead to a single release. As the last line of the log, it comes
    // after the lines of the run itself.
    EXPECT_EQ(log_.lines().count(released), 1);
    EXPECT_EQ(log_.lines().last(), released);

    // The next colourisation loads again; a release between runs happens at once.
    CoreMLColorizeResolver::setRunHookForTesting({});
    log_.clear();
    ASSERT_TRUE(CoreMLColorizeResolver::colorize(greyRamp(40, 30)).has_value());
    EXPECT_EQ(log_.lines().count(QStringLiteral("DDColor: loading model")), 1);
    CoreMLColorizeResolver::releaseCachedModel();
    // The second call finds no model to drop and logs nothing, so the count stays at 1.
    CoreMLColorizeResolver::releaseCachedModel();
    EXPECT_EQ(log_.lines().count(released), 1);
}

TEST_F(Colorize, RunsAreSerialised) {
    install("ColorizeConstant");
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    // Each run stays in the hook for 40 milliseconds, long enough for the other threads to enter
    // as well if nothing kept them out.
    CoreMLColorizeResolver::setRunHookForTesting([&] {
        const int now = ++active;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        --active;
    });
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            if (CoreMLColorizeResolver::colorize(greyRamp(40, 30))) ++succeeded;
        });
    // The threads and the hook use the counters by reference, so the threads must be joined before
    // the counters are read or go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded, 3);
    EXPECT_EQ(most, 1);
    // The run that goes first loads the model and the other two reuse it, which shows that waiting
    // runs do not each start a load.
    EXPECT_EQ(log_.lines().count(QStringLiteral("DDColor: loading model")), 1);
}

TEST(ColorizeLab, CubeRootMatchesTheLibrary) {
    float worst = 0;
    // The error is divided by the true root, so small and large inputs are judged alike. The limit
    // of 3e-7 is about two and a half times the float epsilon.
    for (float t = 0.008f; t <= 1.0f; t += 0.000123f)
        worst = std::max(worst, std::abs(colorizeLab::cubeRoot(t) - std::cbrt(t)) / std::cbrt(t));
    EXPECT_LT(worst, 3e-7f);
}
