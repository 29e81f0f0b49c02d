// One restore run with the project's tiny stand-in models, through the real
// services: neural denoise, face detection and restoration, ×2 super resolution.
#include "EditorTestSupport.h"
#include "Restoration/ModelBakeFixtures.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Platform/L10n.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/SuperResolution.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

// Renders the whole image on each call and returns the first three of the pixel's four bytes,
// leaving out alpha. The x offset is multiplied by 4 because a pixel takes four bytes.
std::array<int, 3> pixelAt(const Image& image, int x, int row) {
    const Bitmap b = render(image);
    const std::uint8_t* p = b.row(row) + 4 * x;
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(EditorRestoreModels, DenoiseFacesAndUpscaleOnAPhotograph) {
    // The models are installed before the editor exists, because loading an image already starts
    // the face count, which needs the detector.
    ModelResources resources;
    resources.install(QStringLiteral("Denoise"), "DenoisePlain.onnx");
    resources.install(QString::fromLatin1(kFaceDetectionModelName), "FaceDetectionFixed.onnx");
    resources.install(QStringLiteral("FaceRestoration_v14"), "FaceTint512.onnx");
    resources.install(QStringLiteral("SuperResolution"), "SR2Tile64.onnx");

    auto editor = EditorViewModel::create();
    const QImage photo(QStringLiteral(QUILL_TEST_FIXTURES "/multiexp/dog.png"));
    ASSERT_FALSE(photo.isNull());
    TempDir folder;
    EditorViewModel::LoadRequest load;
    load.image = photo.convertToFormat(QImage::Format_RGBA8888);
    editor->loadImage(load);
    // The path lies in a temporary folder and serves as the key for the bake cache lookup below;
    // the pixels come from the loaded image, not from this path.
    editor->setSourceImageURL(folder.file(QStringLiteral("dog.png")));
    // Faces are counted in a background task, so the count can be relied on only once that task
    // has finished.
    ASSERT_TRUE(waitUntil([&] { return editor->faceCountTask().isFinished(); }));
    ASSERT_EQ(editor->faceCount(), 1);  // the stand-in detector's one face: (10, 10, 10 × 20)

    editor->selectFaceModel(FaceRestoreModelID::gfpgan14);
    editor->setRestoreScaleChoice(2);
    editor->setEsrganBlend(1.0);
    RestoreRunRequest request;
    request.trigger = RestoreRunTrigger::denoiseChanged;
    request.denoiseMethod = DenoiseBakeMethod::neural;
    request.denoiseStrength = 10;
    // Taken before the run replaces the working image; the pixel checks at the end compare against
    // it.
    const Image before = *editor->fullCIImage();
    // Waits for the coroutine while events are still processed, so the run's asynchronous steps
    // can complete.
    EXPECT_EQ(QCoro::waitFor(editor->runRestore(request)), RestoreRunOutcome::committed);

    EXPECT_EQ(editor->statusMessage()->key, "status.facesComplete");
    EXPECT_TRUE(editor->faceRestoreApplied());
    EXPECT_TRUE(editor->denoiseBakeApplied());
    EXPECT_EQ(editor->superResScale(), 2);
    EXPECT_EQ(editor->srEngineLabel(), L10n::text("engine.realESRGAN"));
    // Twice the photo's 40 × 40 pixels, so a source pixel (x, y) is found near (2x, 2y) in the
    // result.
    EXPECT_EQ(editor->workingImagePixelSize(), QSize(80, 80));
    EXPECT_TRUE(AIBakeDiskCache::lookup(*editor->sourceImageURL(), editor->appliedBakeRecipe()));

    // Away from the border frame and the face the denoise model (1 − x) wrote every
    // pixel; the face, kept from the denoise, came back redder from the face model.
    const Image after = *editor->fullCIImage();
    // Source (28, 14) lies right of the face, which ends at x = 20, and maps to (56, 28). A
    // channel of 200 should come out near 255 − 200 = 55, give or take 12.
    const auto source = pixelAt(before, 28, 14), denoised = pixelAt(after, 56, 28);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(denoised[c], 255 - source[c], 12) << c;
    // Source (15, 20) is inside the face box and maps to (30, 40). Comparing red minus blue
    // measures the tint and not the brightness: a difference of 5 before must be above 45
    // afterwards.
    const auto face = pixelAt(before, 15, 20), restored = pixelAt(after, 30, 40);
    EXPECT_GT(restored[0] - restored[2], face[0] - face[2] + 40);

    CoreMLSuperResolver::releaseCachedModels();
    DenoiseBakeService::releaseCachedModel();
}
