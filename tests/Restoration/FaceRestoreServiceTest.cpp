// Face restoration: the model choice, the detection copy, crop rectangles, the
// pass with stub restorers (counts, unavailability, failures, cancellation) and
// the real restorer on the tiny tint models.
#include "Restoration/CoreMLFaceCropRestorer.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/FaceRestoreModels.h"
#include "Restoration/FaceRestoreService.h"
#include "Restoration/ModelImageResampling.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/PersonDetection.h"

#include "Platform/Imaging/RenderContext.h"
#include "Render/RenderTestSupport.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <set>

#include <gtest/gtest.h>

using namespace quill;

namespace {

class RecordingDetector : public FaceDetecting {
public:
    std::vector<DetectedFace> faces;
    mutable std::vector<Rect> searched;
    std::expected<std::vector<DetectedFace>, FaceDetectionError> detectFaces(const Image& image) const override {
        searched.push_back(image.extent());
        return faces;
    }
};

Image grey(double x, double y, double w, double h) { return Image::constantSRGBColor(0.4, 0.5, 0.6).cropped({x, y, w, h}); }

struct CountingLoader {
    int loads = 0;
    int restores = 0;
    std::function<void(int)> onRestore;  // called with the restore's index (from 0)
    bool loadable = true;
    std::set<int> failing;

    FaceRestoreService::RestorerLoader loader() {
        return [this](FaceRestoreModelID) -> std::optional<FaceRestoreService::CropRestorer> {
            ++loads;
            if (!loadable) return std::nullopt;
            return [this](const Image& crop) -> std::expected<Image, ModelRunError> {
                const int index = restores++;
                if (onRestore) onRestore(index);
                if (failing.contains(index)) return std::unexpected(CoreMLImageBridgeError::predictionFailed);
                return crop;
            };
        };
    }
};

class FaceModels : public ::testing::Test {
protected:
    void SetUp() override { setApplicationResourcesDirectory(resources_.path()); }
    void TearDown() override { setApplicationResourcesDirectory({}); }
    void install(const QString& name, const char* model = "FaceTint512.onnx") {
        const QString path = resources_.path() + QLatin1Char('/') + name + QStringLiteral(".onnx");
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path));
    }
    test::IsolatedEnvironment environment_;
    test::TempDir resources_;
};

}  // namespace

TEST_F(FaceModels, ChoiceFollowsInstalledModelsAndThePreferredOrder) {
    EXPECT_TRUE(availableFaceRestoreModels().empty());
    EXPECT_EQ(preferredAvailableFaceRestoreModel(), FaceRestoreModelID::gfpgan14);

    install("GFPGANCleanv1");  // the third name of gfpgan12
    install("GFPGANv1.4");
    EXPECT_EQ(availableFaceRestoreModels(), (std::vector{FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan14}));
    ASSERT_TRUE(UserDefaults::standard().set(kFaceRestoreModelDefaultsKey, QStringLiteral("gfpgan13")));
    EXPECT_EQ(loadSavedFaceRestoreModel(), FaceRestoreModelID::gfpgan14);
    EXPECT_EQ(UserDefaults::standard().string(kFaceRestoreModelDefaultsKey), QStringLiteral("gfpgan13"));
    EXPECT_TRUE(saveFaceRestoreModel(FaceRestoreModelID::gfpgan12));
    EXPECT_EQ(loadSavedFaceRestoreModel(), FaceRestoreModelID::gfpgan12);
    ASSERT_TRUE(UserDefaults::standard().set(kFaceRestoreModelDefaultsKey, QStringLiteral("gfpgan99")));
    EXPECT_EQ(loadSavedFaceRestoreModel(), FaceRestoreModelID::gfpgan14);
    EXPECT_TRUE(faceRestoreModelURL(FaceRestoreModelID::gfpgan12)->endsWith(QStringLiteral("GFPGANCleanv1.onnx")));
}

TEST(FaceRestoreService, DetectsOnACopyOfAtMost8192PixelsAndScalesTheFacesBack) {
    auto detector = std::make_shared<RecordingDetector>();
    detector->faces = {{{100.2, 50.5, 200, 300}}};
    const FaceRestoreService service(detector, FaceRestoreModelID::gfpgan14);
    const auto faces = service.detectFaces(grey(10, 20, 10000, 6000));
    ASSERT_TRUE(faces);
    ASSERT_EQ(detector->searched.size(), 1u);
    const Rect s = detector->searched.front();
    EXPECT_NEAR(s.width, 8192, 1e-3);
    EXPECT_NEAR(s.height, 4915.2, 1e-3);
    // sx = sy = 10000 / 8192; x = 10 + (100.2 − 8.192) × sx = 122.31…, width 244.14…
    const double k = 10000.0 / 8192, x0 = 10 * 0.8192, y0 = 20 * 0.8192;
    const Rect exact{10 + (100.2 - x0) * k, 20 + (50.5 - y0) * k, 200 * k, 300 * k};
    ASSERT_EQ(faces->size(), 1u);
    EXPECT_EQ(faces->front(), exact.integral());

    detector->searched.clear();
    ASSERT_TRUE(service.detectFaces(grey(0, 0, 800, 600)));
    EXPECT_EQ(detector->searched.front(), (Rect{0, 0, 800, 600}));  // small images are searched as they are
}

TEST(FaceRestoreService, CropRectangles) {
    struct Case {
        const char* name;
        Rect face, extent;
        Rect crop;
    };
    const Case cases[] = {
        {"grown 35 % on each side", {100, 100, 100, 60}, {0, 0, 1000, 1000}, {65, 79, 170, 102}},
        {"clipped at the left edge", {5, 100, 100, 100}, {0, 0, 1000, 1000}, {0, 65, 140, 170}},
        {"rounded outwards, inside the rounded extent", {10.5, 10.5, 20, 20}, {0.5, 0.5, 40, 40}, {3, 3, 35, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaceRestoreService::cropRect(c.face, c.extent), c.crop);
    }
}

TEST(FaceRestoreService, PassOutcomes) {
    auto detector = std::make_shared<RecordingDetector>();
    const Image image = grey(0, 0, 400, 300);
    {  // an empty list given: no detection, no loading; unavailability says whether a file exists
        CountingLoader l;
        const FaceRestoreService service(detector, FaceRestoreModelID::gfpgan14, l.loader());
        const auto pass = service.restoreFaces(image, std::vector<Rect>{});
        ASSERT_TRUE(pass);
        EXPECT_TRUE(pass->crops.empty());
        EXPECT_EQ(pass->faceCount, 0);
        EXPECT_EQ(pass->modelUnavailable, !service.isModelAvailable());
        EXPECT_EQ(l.loads, 0);
        EXPECT_TRUE(detector->searched.empty());
    }
    {  // faces but no model: (no crops, n, true)
        CountingLoader l;
        l.loadable = false;
        const auto pass = FaceRestoreService(detector, FaceRestoreModelID::gfpgan14, l.loader())
                              .restoreFaces(image, std::vector<Rect>{{10, 10, 50, 50}, {100, 100, 50, 50}});
        ASSERT_TRUE(pass);
        EXPECT_TRUE(pass->crops.empty());
        EXPECT_EQ(pass->faceCount, 2);
        EXPECT_TRUE(pass->modelUnavailable);
    }
    {  // a loaded model whose faces are all too small is not reported unavailable
        CountingLoader l;
        const auto pass = FaceRestoreService(detector, FaceRestoreModelID::gfpgan14, l.loader())
                              .restoreFaces(image, std::vector<Rect>{{10, 10, 5, 5}});
        ASSERT_TRUE(pass);
        EXPECT_TRUE(pass->crops.empty());
        EXPECT_EQ(pass->faceCount, 1);
        EXPECT_FALSE(pass->modelUnavailable);
        EXPECT_EQ(l.loads, 1);
        EXPECT_EQ(l.restores, 0);
    }
    {  // detected faces, one failing face left out, the others in order
        detector->faces = {{{20, 20, 40, 40}}, {{150, 100, 40, 40}}, {{300, 200, 40, 40}}};
        CountingLoader l;
        l.failing = {1};
        const auto pass = FaceRestoreService(detector, FaceRestoreModelID::gfpgan14, l.loader()).restoreFaces(image, {});
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->faceCount, 3);
        ASSERT_EQ(pass->crops.size(), 2u);
        EXPECT_EQ(pass->crops[0].rect, (Rect{6, 6, 68, 68}));
        EXPECT_EQ(pass->crops[1].rect, (Rect{286, 186, 68, 68}));
        EXPECT_EQ(pass->crops[1].crop.extent(), pass->crops[1].rect);
        EXPECT_FALSE(pass->modelUnavailable);
    }
}

TEST(FaceRestoreService, CropsOfSixteenPixelsAreSkippedSeventeenRestored) {
    struct Case {
        double width, height;
        bool restored;
    };
    // The face fills the image, so the crop is the whole image.
    for (const Case c : {Case{16, 40, false}, Case{40, 16, false}, Case{17, 17, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CountingLoader l;
        const auto pass = FaceRestoreService(nullptr, FaceRestoreModelID::gfpgan14, l.loader())
                              .restoreFaces(grey(0, 0, c.width, c.height), std::vector<Rect>{{0, 0, c.width, c.height}});
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->crops.size(), c.restored ? 1u : 0u);
    }
}

TEST(FaceRestoreService, CancellationIsCheckedBeforeEachFaceAndAfterEachCrop) {
    const std::vector<Rect> faces{{20, 20, 40, 40}, {150, 100, 40, 40}, {300, 200, 40, 40}};
    for (int cancelAt : {-1, 0, 1}) {  // −1: before the pass; k: during the k-th crop
        SCOPED_TRACE(cancelAt);
        CancellationToken token;
        if (cancelAt < 0) token.cancel();
        CountingLoader l;
        l.onRestore = [&](int index) {
            if (index == cancelAt) token.cancel();
        };
        const FaceRestoreService service(nullptr, FaceRestoreModelID::gfpgan14, l.loader());
        const auto pass = service.restoreFaces(grey(0, 0, 400, 300), faces, token);
        ASSERT_FALSE(pass);
        EXPECT_TRUE(isCancelled(pass.error()));
        EXPECT_EQ(l.restores, cancelAt + 1);
    }
}

TEST(FaceRestoreService, DetectionErrorsAreReturned) {
    class Failing : public FaceDetecting {
        std::expected<std::vector<DetectedFace>, FaceDetectionError> detectFaces(const Image&) const override {
            return std::unexpected(FaceDetectionError{FaceDetectionError::Kind::failed, QStringLiteral("broken")});
        }
    };
    CountingLoader l;
    const auto pass = FaceRestoreService(std::make_shared<Failing>(), FaceRestoreModelID::gfpgan14, l.loader())
                          .restoreFaces(grey(0, 0, 100, 100), {});
    ASSERT_FALSE(pass);
    EXPECT_EQ(pass.error().message, QStringLiteral("broken"));
    EXPECT_EQ(l.loads, 0);
}

TEST(ModelImageResampling, FitToSquareAndMapBack) {
    const Image crop = grey(40, 30, 300, 260);
    EXPECT_EQ(fitToSquare(crop, 512).extent(), (Rect{0, 0, 512, 512}));
    EXPECT_TRUE(fitToSquare(grey(5, 5, 1, 40), 512).isSameAs(grey(5, 5, 1, 40)) ||
                fitToSquare(grey(5, 5, 1, 40), 512).extent() == (Rect{5, 5, 1, 40}));
    // A 1024² output goes back onto the 300 × 260 crop at (300/1024, 260/1024).
    const Image output = Image::constantSRGBColor(1, 0, 0).cropped({0, 0, 1024, 1024});
    const Image back = mapBack(output, {40, 30, 300, 260});
    EXPECT_EQ(back.extent(), (Rect{40, 30, 300, 260}));
    EXPECT_EQ(test::renderedPixel(back, 40, 30), (std::array{255, 0, 0}));
    EXPECT_EQ(test::renderedPixel(back, 339, 289), (std::array{255, 0, 0}));
    EXPECT_EQ(downscaled(crop, 1000).extent(), crop.extent());
    EXPECT_EQ(downscaled(crop, 150).extent(), (Rect{20, 15, 150, 130}));
}

TEST(FaceRestoreFeatureNames, AscendingOrder) {
    const auto feature = [](const char* name) {
        MLFeatureDescription f;
        f.name = name;
        return f;
    };
    MLModelDescription d;
    d.inputs = {feature("input"), feature("image")};
    d.outputs = {feature("restored"), feature("mask")};
    EXPECT_EQ(faceRestoreFeatureNames(d), (ModelFeatureNames{"image", "mask"}));
    EXPECT_EQ(faceRestoreFeatureNames({}), (ModelFeatureNames{"image", "output"}));
}

TEST_F(FaceModels, TinyRestorersTintTheFaceAtAnyOutputSize) {
    // A red-free grey photo; the tint models add red: 0.5·v + 0.5 in each red value.
    const Image photo = grey(0, 0, 600, 500);
    for (const char* model : {"FaceTint512.onnx", "FaceTint1024.onnx"}) {
        SCOPED_TRACE(model);
        install("FaceRestoration_v14", model);
        const FaceRestoreService service(nullptr, FaceRestoreModelID::gfpgan14);
        ASSERT_TRUE(service.isModelAvailable());
        const auto pass = service.restoreFaces(photo, std::vector<Rect>{{100, 100, 176.5, 153}});
        ASSERT_TRUE(pass);
        ASSERT_EQ(pass->crops.size(), 1u);
        const RestoredFaceCrop& c = pass->crops.front();
        EXPECT_EQ(c.rect, (Rect{38, 46, 301, 261}));
        EXPECT_EQ(c.crop.extent(), c.rect);
        const auto source = test::renderedPixel(photo, 150, 150);
        const auto restored = test::renderedPixel(c.crop, 150, 150);
        EXPECT_GT(restored[0], source[0] + 30);
        EXPECT_LT(restored[1], source[1]);
        EXPECT_FALSE(pass->modelUnavailable);
    }
}

// The person detector runs beside the face model: the whole pass's box stands (the
// person holding no face is searched on its own, where the fixed model finds one more),
// and a face model that cannot load is an error, given while the detector may still be
// loading (not a wait for a photo that never comes).
TEST_F(FaceModels, DetectionBesideThePersonDetector) {
    install(QString::fromLatin1(kPersonDetectionModelName), "PersonDetectionLeft.onnx");
    releaseCachedPersonDetector();
    install(kFaceDetectionModelName, "FaceDetectionFixed.onnx");
    const auto boxes = modelFaceBoxes(grey(0, 0, 200, 100));
    ASSERT_TRUE(boxes) << boxes.error().message.toStdString();
    ASSERT_FALSE(boxes->empty());
    EXPECT_EQ(boxes->front(), (Rect{0.25, 0, 0.25, 1}));
    QFile broken(resources_.path() + QLatin1Char('/') + QLatin1String(kFaceDetectionModelName) + QStringLiteral(".onnx"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a model");
    broken.close();
    EXPECT_FALSE(modelFaceBoxes(grey(0, 0, 200, 100)));
    releaseCachedPersonDetector();
}

TEST_F(FaceModels, DetectionModelBoxesFollowTheContract) {
    EXPECT_TRUE(modelFaceBoxes(grey(0, 0, 200, 100))->empty());  // not installed: no faces
    install(kFaceDetectionModelName, "FaceDetectionFixed.onnx");
    const auto boxes = modelFaceBoxes(grey(0, 0, 200, 100));
    ASSERT_TRUE(boxes);
    // The model's (0.25, 0.25, 0.25, 0.5) of its square input, where the 2:1 photo fills
    // the middle half of the height: the whole height of the photo.
    EXPECT_EQ(*boxes, (std::vector<Rect>{{0.25, 0, 0.25, 1}}));
    const auto faces = HybridFaceDetector().detectFaces(grey(10, 20, 200, 100));
    ASSERT_TRUE(faces);
    EXPECT_EQ(*faces, (std::vector<DetectedFace>{{{60, 20, 50, 100}}}));

    // A model that finds no face answers with no rows: no faces, not a failure, so
    // the cascade still has its say.
    install(kFaceDetectionModelName, "FaceDetectionNone.onnx");
    const auto none = modelFaceBoxes(grey(0, 0, 200, 100));
    ASSERT_TRUE(none) << none.error().message.toStdString();
    EXPECT_TRUE(none->empty());
    bool fallbackRan = false;
    const HybridFaceDetector detector(modelFaceBoxes, [&]() -> std::optional<HybridFaceDetector::FallbackStage> {
        return [&](const Bitmap&) {
            fallbackRan = true;
            return std::vector<Rect>{{20, 20, 30, 30}};
        };
    });
    const auto fromCascade = detector.detectFaces(grey(0, 0, 200, 100));
    ASSERT_TRUE(fromCascade);
    EXPECT_TRUE(fallbackRan);
    EXPECT_EQ(*fromCascade, (std::vector<DetectedFace>{{{20, 20, 30, 30}}}));

    // The cascade's faces stand only where the model, asked close up, finds a face
    // overlapping them (IoU 0.4 or more), and then as the model's box.
    const Bitmap picture = *RenderContext().renderBitmap(grey(0, 0, 200, 100), {0, 0, 200, 100});
    const std::vector<Rect> candidates{{80, 30, 30, 30}, {30, 20, 40, 60}};
    EXPECT_TRUE(modelConfirmedFaces(picture, candidates).empty());  // FaceDetectionNone
    install(kFaceDetectionModelName, "FaceDetectionFixed.onnx");   // a face left of every picture's centre
    // The first box's close-up (90 × 90 from (50, 0)) puts the face at (72.5, 22.5,
    // 22.5, 45), its centre inside the box but overlapping it by IoU 0.31 only; the
    // second's, clipped to the photo, at (35, 15, 35, 70): IoU 0.76.
    const auto kept = modelConfirmedFaces(picture, candidates);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0].x, 35, 1e-9);
    EXPECT_NEAR(kept[0].y, 15, 1e-9);
    EXPECT_NEAR(kept[0].width, 35, 1e-9);
    EXPECT_NEAR(kept[0].height, 70, 1e-9);
}
