// The deblur service: which model file serves which choice, the one-pass and
// tiled passes, the size cap, scaling back, failures and cancellation, with tiny
// models that invert the picture.
#include "Restoration/DeblurService.h"

#include "ModelBakeFixtures.h"
#include "Platform/Imaging/FilterTrace.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

// Drops the cached models before and after each test. Tests install different files under the same
// model name, so a model kept from an earlier test could otherwise answer for the new file.
class Deblur : public ::testing::Test {
protected:
    void SetUp() override { DeblurService::releaseCachedModels(); }
    void TearDown() override { DeblurService::releaseCachedModels(); }
    // As a member it is built before SetUp and destroyed after TearDown, so the cache is cleared
    // both times while the resources still exist.
    ModelResources resources_;
};

// What one run left behind: the result, empty if the run failed, and the progress values in the
// order they were reported.
struct DeblurRun {
    std::optional<DeblurResult> result;
    std::vector<double> progress;
};

// Runs the service and keeps each progress report. A failure is recorded with its description but
// does not end the test, since a fatal assertion cannot be used in a function that returns a
// value; callers therefore assert run.result themselves.
DeblurRun deblurRecording(const Image& image, DeblurModelID model, int maxSide = DeblurService::kMaxInputSide) {
    DeblurRun run;
    auto result = DeblurService::deblur(image, model, [&](double p) { run.progress.push_back(p); }, {}, maxSide);
    EXPECT_TRUE(result.has_value()) << (result ? "" : describeDeblurError(result.error()).toStdString());
    if (result) run.result = *result;
    return run;
}

}  // namespace

TEST_F(Deblur, EachChoiceFindsItsOwnFiles) {
    struct Case {
        const char* name;
        std::vector<const char*> installed;
        bool gopro, reds;
        DeblurModelID first;
    };
    // The plain name "Deblur" serves gopro only, never reds. With nothing installed gopro is still
    // named as the first choice, although it is not available.
    const Case cases[] = {
        {"nothing", {}, false, false, DeblurModelID::gopro},
        {"plain Deblur", {"Deblur"}, true, false, DeblurModelID::gopro},
        {"REDS only", {"Deblur_REDS"}, false, true, DeblurModelID::reds},
        {"all", {"Deblur_GoPro", "Deblur", "Deblur_REDS"}, true, true, DeblurModelID::gopro},
    };
    for (const Case& c : cases) {
        // Each row starts with no files. The last row leaves all three in place, which the check
        // after the loop needs to show which of the two gopro names wins.
        for (const char* n : {"Deblur_GoPro", "Deblur", "Deblur_REDS"}) resources_.remove(QLatin1String(n));
        for (const char* n : c.installed) resources_.install(QLatin1String(n), "DeblurFixed512.onnx");
        EXPECT_EQ(DeblurService::isAvailable(DeblurModelID::gopro), c.gopro) << c.name;
        EXPECT_EQ(DeblurService::isAvailable(DeblurModelID::reds), c.reds) << c.name;
        EXPECT_EQ(DeblurService::firstAvailable(), c.first) << c.name;
    }
    // "Deblur_GoPro" comes before "Deblur".
    EXPECT_TRUE(DeblurService::modelURL(DeblurModelID::gopro)->endsWith(QStringLiteral("/Deblur_GoPro.onnx")));
}

TEST_F(Deblur, MissingModelOrThinPictureReturnsTheInputAsSkipped) {
    resources_.install("Deblur_GoPro", "DeblurFixed512.onnx");
    struct Case {
        DeblurModelID model;
        int w, h;
    };
    // The first case lacks a file for its model. The second has one, but its picture is a single
    // pixel wide.
    for (const Case c : {Case{DeblurModelID::reds, 40, 30}, Case{DeblurModelID::gopro, 1, 300}}) {
        const Bitmap pixels = gradientBitmap(c.w, c.h);
        // Moved off the origin, so the extent check below shows that a skipped picture is still
        // brought back to (0, 0).
        const DeblurRun run = deblurRecording(Image::fromBitmap(pixels).translated(7, 9), c.model);
        ASSERT_TRUE(run.result);
        EXPECT_TRUE(run.result->modelSkipped);
        EXPECT_EQ(run.result->image.extent(), (Rect{0, 0, double(c.w), double(c.h)}));
        EXPECT_EQ(render(run.result->image), pixels);
        // A skipped run reports nothing at all, not even the 0 and 1 that a single prediction
        // gives.
        EXPECT_TRUE(run.progress.empty());
    }
}

// The flexible stand-in fails on sides that are not multiples of 16, so a
// successful one-pass run shows the padding; the progress shows how many
// predictions ran.
TEST_F(Deblur, FlexibleModelsRunWholeUpTo2048PaddedTo16ElseTiled) {
    struct Case {
        const char* model;
        int w, h;
        std::vector<double> progress;
    };
    // In the first row 2048 is exactly the limit and 1000 has to be padded to 1008, the next
    // multiple of 16. One pixel more in width brings tiling: five predictions, each reporting a
    // fifth, and then a closing 1. One pass reports just 0 and 1.
    const Case cases[] = {
        {"DeblurFlexible16.onnx", 2048, 1000, {0, 1}},
        {"DeblurFlexible16.onnx", 2049, 100, {0.2, 0.4, 0.6, 0.8, 1, 1}},
        {"DeblurFixed512.onnx", 300, 200, {0, 1}},
    };
    for (const Case& c : cases) {
        // The rows install different files under one name, so the model loaded for the row before
        // has to be dropped first.
        DeblurService::releaseCachedModels();
        resources_.install("Deblur_REDS", c.model);
        const Bitmap pixels = gradientBitmap(c.w, c.h);
        const DeblurRun run = deblurRecording(Image::fromBitmap(pixels), DeblurModelID::reds);
        ASSERT_TRUE(run.result) << c.model << " " << c.w;
        EXPECT_FALSE(run.result->modelSkipped);
        EXPECT_EQ(run.result->image.extent(), (Rect{0, 0, double(c.w), double(c.h)}));
        EXPECT_LE(maxDifference(render(run.result->image), pixels, everywhere, inverted), 1) << c.w;
        ASSERT_EQ(run.progress.size(), c.progress.size()) << c.w;
        for (std::size_t i = 0; i < c.progress.size(); ++i) EXPECT_DOUBLE_EQ(run.progress[i], c.progress[i]) << c.w;
    }
    // Unpadded, the stand-in refuses the picture.
    const auto model = DeblurService::loadModel(DeblurModelID::reds);
    ASSERT_TRUE(model);
    EXPECT_FALSE(DeblurService::predictTile(gradientBitmap(2048, 1000), **model, "image", "output"));
}

TEST_F(Deblur, LargePicturesRunAtTheCapAndComeBackAtFullSize) {
    resources_.install("Deblur_GoPro", "DeblurFixed512.onnx");
    // A flat picture stays flat when resampled, so after the inversion any difference above 1
    // would not come from the scaling.
    const Bitmap pixels = flatBitmap(1000, 500, 60);
    FilterTrace trace;
    // Capped to 512 × 256 the picture fits one prediction; uncapped it would take 3 × 2.
    const DeblurRun run = deblurRecording(Image::fromBitmap(pixels), DeblurModelID::gopro, 512);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.progress, (std::vector<double>{0, 1}));
    EXPECT_EQ(run.result->image.extent(), (Rect{0, 0, 1000, 500}));
    // Reduced to the cap on the way in, enlarged back by the inverse on the way out.
    std::vector<double> scales;
    // Other filters may be recorded too, so only the scaling steps are collected, in the order
    // they were made.
    for (const FilterRecord& r : trace.records())
        if (r.name == "lanczosScale") scales.push_back(r.value("scale"));
    // Exactly two steps are expected: 512 / 1000 = 0.512 on the way in and 1000 / 512 = 1.953125
    // on the way out.
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_NEAR(scales.front(), 512.0 / 1000, 1e-6);
    EXPECT_NEAR(scales.back(), 1000.0 / 512, 1e-9);
    EXPECT_LE(maxDifference(render(run.result->image), pixels, everywhere, inverted), 1);
}

// The sizes decide the route. 512 × 256 to 1000 × 500 is one factor, 1.953, for both sides and
// takes the uniform scale; 100 × 100 to 150 × 300 needs 1.5 and 3 and is stretched. 1000.4 / 1000
// = 1.0004 is close enough to 1 for a crop alone.
TEST(DeblurResize, CropsScalesOrStretchesToTheReference) {
    struct Case {
        int w, h;             // the result
        Rect reference;
        const char* filter;   // the resampling recorded, or null for a crop only
        Rect expected;
    };
    const Case cases[] = {
        {512, 256, {0, 0, 1000, 500}, "lanczosScale", {0, 0, 1000, 500}},
        {1000, 500, {0, 0, 1000.4, 500}, nullptr, {0, 0, 1000, 500}},  // within 0.0005 of the same size
        {100, 100, {0, 0, 150, 300}, "affineTransform", {0, 0, 150, 300}},
    };
    for (const Case& c : cases) {
        // Starts away from the origin, while the expected extents all begin at (0, 0).
        const Image p = Image::fromBitmap(flatBitmap(c.w, c.h, 80)).translated(5, 5);
        // Only the extent of the reference matters here, so a plain colour cropped to that
        // rectangle will do.
        const Image reference = Image::constantSRGBColor(0, 0, 0).cropped(c.reference);
        FilterTrace trace;
        const Image out = DeblurService::resizedToMatch(p, reference);
        EXPECT_EQ(out.extent(), c.expected) << c.w;
        // Both names are checked for each row, so a row also fails when the other filter was used,
        // and the crop row fails when either was.
        for (const char* name : {"lanczosScale", "affineTransform"})
            EXPECT_EQ(trace.find(name) != nullptr, c.filter && std::string(c.filter) == name) << c.w << name;
    }
}

TEST_F(Deblur, FailuresAreReportedNotHidden) {
    struct Case {
        const char* name;
        const char* model;  // null: a garbage file
        bool loadError;
    };
    // Only the garbage file fails while loading. The other two load, and the run itself fails
    // because their sizes do not fit, which is a different kind of error.
    for (const Case c : {Case{"garbage file", nullptr, true}, Case{"half-size output", "HalfSize.onnx", false},
                         Case{"fixed 8 × 8 input", "IdentityFixed8.onnx", false}}) {
        DeblurService::releaseCachedModels();
        resources_.remove("Deblur_GoPro");
        if (c.model) {
            resources_.install("Deblur_GoPro", c.model);
        } else {
            // Written under the name the service looks for, so the model counts as present and the
            // failure comes from reading it. The file is closed at the end of this block, which
            // puts the text on disk before the run starts.
            QFile f(QString(applicationResourcesDirectory() + QStringLiteral("/Deblur_GoPro.onnx")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a model");
        }
        auto result = DeblurService::deblur(Image::fromBitmap(gradientBitmap(600, 300)), DeblurModelID::gopro);
        ASSERT_FALSE(result.has_value()) << c.name;
        // The error holds one of several types; the load error must be there for the garbage file
        // and must not be there for the others.
        EXPECT_EQ(std::holds_alternative<ModelLoadError>(result.error()), c.loadError) << c.name;
        EXPECT_FALSE(describeDeblurError(result.error()).isEmpty());
    }
}

TEST_F(Deblur, CancellingWhileTilesRunThrows) {
    resources_.install("Deblur_GoPro", "DeblurFixed512.onnx");
    CancellationToken token;
    int reports = 0;
    // Cancels from inside the progress callback, so the request arrives while the run is under way
    // and not before it starts.
    const auto cancelAtFirstReport = [&](double) {
        ++reports;
        token.cancel();
    };
    // At 1000 × 600 the picture needs several 512-pixel tiles, so work is still left when the
    // first report comes.
    const auto result = DeblurService::deblur(Image::fromBitmap(gradientBitmap(1000, 600)), DeblurModelID::gopro,
                                              cancelAtFirstReport, token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(isCancelled(result.error()));
    // One report means that no further progress was announced after the cancellation.
    EXPECT_EQ(reports, 1);
}

// Only an input fixed at 512 × 512 or one without an image constraint counts as not flexible. A
// fixed 256 × 256 counts as flexible, and so does a range, even when its nominal size is 512 ×
// 512.
TEST(DeblurFlexibleInput, FollowsTheSizeConstraint) {
    struct Case {
        std::optional<MLImageConstraint> constraint;
        bool flexible;
    };
    const auto fixed = [](int w, int h) {
        MLImageConstraint c;
        c.pixelsWide = w, c.pixelsHigh = h;
        return c;
    };
    MLImageConstraint range = fixed(512, 512);
    // Only the type changes and the size stays 512 × 512, so this case differs from the fixed one
    // in nothing else.
    range.sizeType = MLImageSizeConstraintType::range;
    const Case cases[] = {{std::nullopt, false}, {fixed(512, 512), false}, {fixed(256, 256), true}, {range, true}};
    for (const Case& c : cases) {
        MLFeatureDescription input;
        input.imageConstraint = c.constraint;
        EXPECT_EQ(DeblurService::acceptsFlexibleInput(&input), c.flexible);
    }
    // A missing input description is allowed and gives false.
    EXPECT_FALSE(DeblurService::acceptsFlexibleInput(nullptr));
}
