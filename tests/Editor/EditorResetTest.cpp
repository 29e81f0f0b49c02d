/*
 * Checks how an editor drops baked results in three ways: resetAllEdits, discardInpaintBake and
 * resetAdjustments. Each test builds a ResetEditor, sets bake flags and working images directly
 * instead of running an AI operation, calls the reset and then compares image, flags, undo stack
 * and status message. The disk cache is the second thing watched: entries are found by the photo's
 * path plus the recipe of the bakes applied at that moment, so a recipe must be read before a
 * reset changes it. Bakes and adjustments are separate state, and the tests pin down which of the
 * two each reset leaves alone.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Inpainting/AIBakeDiskCache.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

// Writes the same value into every byte, alpha included, so two images made with different values
// differ in each pixel and a test can tell which one is on the canvas.
Image pixels(int width, int height, std::uint8_t value) {
    Bitmap bitmap = *Bitmap::allocateForOverwrite(width, height);
    std::fill(bitmap.mutableBits(), bitmap.mutableBits() + bitmap.byteCount(), value);
    return Image::fromBitmap(bitmap);
}

// The environment is declared first, so it is built before the editor and destroyed after it. The
// services hold a lambda that captures this, so an instance has to stay where it was constructed
// and must not be copied or moved.
struct ResetEditor {
    IsolatedEnvironment environment;
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<FakeEditorOperations> operations = std::make_shared<FakeEditorOperations>();
    std::shared_ptr<EditorViewModel> editor;
    QString path;

    ResetEditor() {
        EditorServices services;
        services.operations = operations;
        // Reads the member at each call and does not copy it now, so a test can set activeProfile
        // after the editor exists and the next reset sees it.
        services.activeProfile = [this] { return activeProfile; };
        editor = EditorViewModel::create(services);
        path = QDir(environment.root()).filePath(QStringLiteral("photo.jpg"));
        EditorViewModel::LoadRequest load;
        load.image = QImage(16, 12, QImage::Format_RGBA8888);
        load.image.fill(Qt::gray);
        editor->loadImage(load);
        editor->setSourceImageURL(path);
    }
    // A restore result, then an inpainting on top of it (its before image kept).
    void restoreThenInpaint(bool keepPreInpaint) {
        // The order matters: the restored image must be on the canvas when it is captured below,
        // because the second presentWorkingImage replaces it. Taken later, the capture would hold
        // the 120 image and not the 80 one.
        editor->presentWorkingImage(pixels(16, 12, 80));
        editor->setFaceRestoreApplied(true);
        editor->setRestoreBakeOnCanvas(true);
        const Image restored = *editor->fullCIImage();
        editor->presentWorkingImage(pixels(16, 12, 120));
        editor->setInpaintApplied(true);
        // This image is what discardInpaintBake can go back to; without it the discard has to fall
        // back to a full reset.
        if (keepPreInpaint) editor->setPreInpaintFullCI(restored);
        editor->setInpaintFullCI(*editor->fullCIImage());
        editor->setLastAIPixelBake(AIPixelBakeKind::inpaint);
        // Stored last, once the flags and the inpainted image are in place, so that the entry
        // belongs to the state cachedNow asks about.
        editor->storeBakeInCache();
    }
    // Builds the recipe afresh on each call, so the answer is about the bakes applied now and not
    // about an entry stored for an earlier state.
    bool cachedNow() const { return AIBakeDiskCache::lookup(path, editor->appliedBakeRecipe()).has_value(); }
};

// The scale choice and the adjustments are settings and must survive, while the flags set from
// restoreThenInpaint onwards describe results already in the pixels and must go. The imported
// image is captured first as the reference to return to.
TEST(EditorResetAllEdits, RemovesEveryBakeAndKeepsTheAdjustmentsEachTime) {
    ResetEditor r;
    const Image imported = *r.editor->importedFullCI();
    EditAdjustments a;
    a.rotationDegrees = 90;
    a.look = PhotoLook::sepia;
    r.editor->setAdjustments(a);
    r.editor->setRestoreScaleChoice(2);
    r.restoreThenInpaint(true);
    r.editor->setSuperResScale(2);
    r.editor->setCommittedDenoise({DenoiseBakeMethod::neural, 20});
    r.editor->setDenoiseBakeApplied(true);
    r.editor->pushAdjustmentUndo(EditAdjustments{});
    // The second pass starts from an editor that is already reset, which shows that a repeated
    // reset leaves the same state and still reports it.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        r.editor->resetAllEdits();
        EXPECT_EQ(r.editor->adjustments(), a);
        EXPECT_EQ(r.editor->restoreScaleChoice(), 2);
        EXPECT_FALSE(r.editor->hasAnyPixelBake());
        EXPECT_FALSE(r.editor->restoreBakeOnCanvas());
        EXPECT_FALSE(r.editor->preInpaintFullCI());
        EXPECT_EQ(r.editor->committedDenoise(), DenoiseSettings{});
        EXPECT_TRUE(r.editor->undoStack().empty());
        EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(imported));
        EXPECT_FALSE(r.editor->inpaintMaskVisible());
        EXPECT_EQ(r.editor->statusMessage(), StatusMessage("status.reset"));
        // Still 16 wide and 12 high although the kept adjustments rotate by 90 degrees: the
        // original is not replaced by a rotated copy.
        EXPECT_EQ(r.editor->originalImage().size(), QSize(16, 12));
        EXPECT_TRUE(r.editor->hasUnsavedChanges());  // the bakes are gone from the photo's clean state
    }
}

TEST(EditorDiscardInpaintBake, WithoutAnInpaintingNothingChanges) {
    ResetEditor r;
    // A message other than status.reset acts as a marker: if the discard did any work, it would be
    // overwritten.
    r.editor->setStatusMessage(StatusMessage("status.inpaintDone"));
    r.editor->discardInpaintBake();
    EXPECT_EQ(r.editor->statusMessage(), StatusMessage("status.inpaintDone"));
}

TEST(EditorDiscardInpaintBake, GoesBackToTheImageBeforeItAndReStoresWhatRemains) {
    ResetEditor r;
    r.restoreThenInpaint(true);
    const Image restored = *r.editor->preInpaintFullCI();
    ASSERT_TRUE(r.cachedNow());
    AIBakeDiskCache::invalidate(r.path);  // what remains must be stored by the discard itself
    r.editor->discardInpaintBake();
    EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(restored));
    EXPECT_FALSE(r.editor->inpaintApplied());
    EXPECT_TRUE(r.editor->faceRestoreApplied());
    EXPECT_EQ(r.editor->lastAIPixelBake(), AIPixelBakeKind::restore);
    EXPECT_EQ(r.editor->statusMessage(), StatusMessage("status.reset"));
    EXPECT_TRUE(r.editor->preInpaintFullCI());  // kept for a later redo of the inpainting
    EXPECT_TRUE(r.cachedNow());                 // the restored image, stored again
}

TEST(EditorDiscardInpaintBake, WithoutTheImageBeforeItResetsEverythingAndEmptiesThePhotosCache) {
    ResetEditor r;
    r.editor->presentWorkingImage(pixels(16, 12, 120));
    r.editor->setInpaintApplied(true);
    r.editor->storeBakeInCache();
    // Saved before the discard, since afterwards appliedBakeRecipe describes an editor without
    // bakes and could no longer find the inpainted entry.
    const AIBakeDiskCache::Recipe inpainted = r.editor->appliedBakeRecipe();
    ASSERT_TRUE(r.cachedNow());
    r.editor->discardInpaintBake();
    EXPECT_FALSE(r.editor->hasAnyPixelBake());
    EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(*r.editor->importedFullCI()));
    EXPECT_FALSE(AIBakeDiskCache::lookup(r.path, inpainted).has_value());
}

TEST(EditorResetAdjustments, RecordsOneEntryKeepsTheProfilesLockAndBakes) {
    ResetEditor r;
    // With nothing to change, no undo entry is recorded, yet the user still gets the reset
    // message.
    r.editor->resetAdjustments();
    EXPECT_TRUE(r.editor->undoStack().empty());
    EXPECT_EQ(r.editor->statusMessage(), StatusMessage("status.reset"));

    EditProfile profile;
    // The reset target is not plain defaults but defaults plus what this crop step locks: exposure
    // 0.8 goes back to its default while the square crop stays.
    profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{CropAspectRatio::square, true}}});
    r.activeProfile = profile;
    EditAdjustments edited;
    edited.exposure = 0.8;
    edited.cropAspect = CropAspectRatio::square;
    r.editor->setAdjustments(edited);
    r.editor->setColorizeApplied(true);
    r.editor->resetAdjustments();
    EditAdjustments expected;
    expected.cropAspect = CropAspectRatio::square;
    EXPECT_EQ(r.editor->adjustments(), expected);
    ASSERT_EQ(r.editor->undoStack().size(), 1u);
    // The entry holds the adjustments from before the reset, so undoing it brings back the 0.8
    // exposure.
    EXPECT_EQ(*r.editor->undoStack().back().adjustmentsValue(), edited);
    EXPECT_TRUE(r.editor->colorizeApplied());
    r.editor->resetAdjustments();  // already at the target: no second entry
    EXPECT_EQ(r.editor->undoStack().size(), 1u);
}

}  // namespace
