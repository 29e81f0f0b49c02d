/*
 * Drives a real EditorViewModel through edits, bakes, undo and redo, and checks what comes back:
 * adjustments, bake flags, the identity of the working image and the contents of the disk cache.
 * UndoEditor supplies a fresh model with a 16×12 picture, a source path and faked operations, and
 * its bake() commits a finished result without running a model. The two snapshots of a bake have
 * to be taken on either side of the change, because an entry steps between exactly those two
 * states. Several tests put the model in a state the expected result can't be confused with, so
 * that a pass shows where the value came from.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Inpainting/AIBakeDiskCache.h"

#include <QDir>

#include <gtest/gtest.h>

#include <set>

using namespace quill;
using namespace quill::test;

namespace {

// Fills the whole byteCount(), so the contents don't depend on what the allocation left there.
// Each call makes a new image, which the identity checks tell apart from earlier ones even when
// the bytes are equal.
Image pixels(int width, int height, std::uint8_t value) {
    Bitmap bitmap = *Bitmap::allocateForOverwrite(width, height);
    std::fill(bitmap.mutableBits(), bitmap.mutableBits() + bitmap.byteCount(), value);
    return Image::fromBitmap(bitmap);
}

// The other fields keep their defaults, so whole-struct comparisons in the tests come down to the
// exposure.
EditAdjustments exposure(double value) {
    EditAdjustments a;
    a.exposure = value;
    return a;
}

EditProfile squareLock() {
    EditProfile profile;
    profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{CropAspectRatio::square, true}}});
    return profile;
}

// Members are destroyed in reverse order, so the editor goes before the profile its callback reads
// and before the isolated environment. The callback holds this object's address, so an UndoEditor
// must stay where it was built and not be copied or moved.
struct UndoEditor {
    IsolatedEnvironment environment;
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<EditorViewModel> editor;
    QString path;

    UndoEditor() {
        EditorServices services;
        services.operations = std::make_shared<FakeEditorOperations>();
        // Read at the time of the call, so a test can set activeProfile after the editor exists
        // and the next lookup sees it.
        services.activeProfile = [this] { return activeProfile; };
        editor = EditorViewModel::create(services);
        // No picture is written here; the path is what cached() passes to the bake cache to find
        // this photo's entries.
        path = QDir(environment.root()).filePath(QStringLiteral("photo.jpg"));
        EditorViewModel::LoadRequest load;
        load.image = QImage(16, 12, QImage::Format_RGBA8888);
        load.image.fill(Qt::gray);
        editor->loadImage(load);
        editor->setSourceImageURL(path);
    }
    // Commits a bake the way the editor operations do: the new working image and
    // flags, then one entry holding both sides.
    void bake(AIPixelBakeKind kind, std::uint8_t value, const std::function<void(EditorViewModel&)>& setFlags,
              std::optional<DownstreamBakeSnapshots> downstream = std::nullopt) {
        // The empty third field is the adjustments side: an entry made here carries none, unlike
        // the restore entry that a later test builds by hand.
        EditorPixelSnapshot before{*editor->fullCIImage(), editor->captureBakeFlags(), std::nullopt, downstream};
        setFlags(*editor);
        editor->presentWorkingImage(pixels(16, 12, value));
        // Captured after both the flags and the image have changed; taken any earlier, redo would
        // bring back a half-applied bake.
        EditorPixelSnapshot after{*editor->fullCIImage(), editor->captureBakeFlags(), std::nullopt, downstream};
        editor->pushPixelBakeUndo(kind, before, after);
    }
    void colorize(std::uint8_t value = 90) {
        bake(AIPixelBakeKind::colorize, value, [](EditorViewModel& e) { e.setColorizeApplied(true); });
    }
    // Asks the disk cache itself instead of the model, so the answer doesn't depend on the model's
    // flags.
    bool cached(const AIBakeDiskCache::Recipe& recipe) const { return AIBakeDiskCache::lookup(path, recipe).has_value(); }
};

TEST(EditorUndo, RedoNeverGrowsTheHistoryPastFiftyAndEveryPushEmptiesIt) {
    UndoEditor u;
    // Fifty-one pushes, one over the limit of 50, with exposures 0.00 to 0.50. The entry for 0.00
    // drops off the front, leaving 0.01 first and 0.50 last. Dividing by 100.0 gives the same
    // doubles as the literals, so the exact comparisons hold.
    for (int i = 0; i <= 50; ++i) u.editor->pushAdjustmentUndo(exposure(i / 100.0));
    ASSERT_EQ(u.editor->undoStack().size(), 50u);
    EXPECT_EQ(u.editor->undoStack().front().adjustmentsValue()->exposure, 0.01);  // the oldest is gone
    EXPECT_EQ(u.editor->undoStack().back().adjustmentsValue()->exposure, 0.5);

    // Two steps move two entries across: 48 stay for undo and 2 wait for redo. Redoing both lands
    // on 50 again, so the limit discards nothing on the way back.
    u.editor->undo();
    u.editor->undo();
    EXPECT_EQ(u.editor->redoStack().size(), 2u);
    u.editor->redo();
    u.editor->redo();
    EXPECT_EQ(u.editor->undoStack().size(), 50u);  // redo brings back, never beyond
    // Leaves one entry to redo, which the bake pushed next has to clear. The same is then repeated
    // with an adjustment push, because the two kinds of entry are pushed through different
    // methods.
    u.editor->undo();
    u.colorize();
    EXPECT_TRUE(u.editor->redoStack().empty());
    u.editor->undo();
    EXPECT_EQ(u.editor->redoStack().size(), 1u);
    u.editor->pushAdjustmentUndo(exposure(2));
    EXPECT_TRUE(u.editor->redoStack().empty());
}

TEST(EditorUndo, ADragUndoesToItsStartInOneStepAlsoWhileItRuns) {
    // The second pass skips the commit, so undo meets a drag that is still open and has to close
    // it itself.
    for (const bool endDragFirst : {true, false}) {
        SCOPED_TRACE(endDragFirst ? "after the drag" : "during the drag");
        UndoEditor u;
        const EditAdjustments start = exposure(0.1);
        u.editor->setAdjustments(start);
        u.editor->setGestureBaseline(start);
        for (double v : {0.2, 0.3, 0.4}) {
            // Registering comes before the new value is set, as it concerns the value about to be
            // replaced. With a baseline set it adds no entry, or the three moves would leave three
            // undo steps.
            u.editor->registerAdjustmentUndo();
            u.editor->setAdjustments(exposure(v));
        }
        EXPECT_TRUE(u.editor->undoStack().empty());
        if (endDragFirst) u.editor->commitAdjustmentGesture();
        u.editor->undo();
        EXPECT_EQ(u.editor->adjustments(), start);
        EXPECT_TRUE(u.editor->undoStack().empty());
        // A baseline left behind would make the next drag undo to this one's start.
        EXPECT_FALSE(u.editor->gestureBaseline());
        u.editor->redo();
        // Redo goes straight to the last value, 0.4; the intermediate 0.2 and 0.3 were not
        // recorded.
        EXPECT_EQ(u.editor->adjustments(), exposure(0.4));
    }
}

TEST(EditorUndo, AdjustmentsComeBackWithTheProfilesLockedAspect) {
    UndoEditor u;
    EditAdjustments before = exposure(0.2);
    // Both sides hold 3:2, so a square aspect after undo or redo can't have come from the entry.
    before.cropAspect = CropAspectRatio::ratio3x2;
    EditAdjustments after = exposure(0.7);
    after.cropAspect = CropAspectRatio::ratio3x2;
    u.editor->setAdjustments(before);
    u.editor->registerAdjustmentUndo();
    u.editor->setAdjustments(after);
    // The profile becomes active after the entry was recorded. Stepping therefore has to consult
    // the profile of the moment: exposure comes from the history, the aspect from the lock.
    u.activeProfile = squareLock();
    u.editor->undo();
    EXPECT_EQ(u.editor->adjustments().exposure, 0.2);
    EXPECT_EQ(u.editor->adjustments().cropAspect, CropAspectRatio::square);
    u.editor->redo();
    EXPECT_EQ(u.editor->adjustments().exposure, 0.7);
    EXPECT_EQ(u.editor->adjustments().cropAspect, CropAspectRatio::square);
}

TEST(EditorUndo, IgnoredWhileAnOperationRuns) {
    UndoEditor u;
    // Pushing records 0.3 without applying it, so the live adjustments are still the defaults. Had
    // undo run, the exposure would read 0.3 and the stack would be empty.
    u.editor->pushAdjustmentUndo(exposure(0.3));
    u.editor->setIsProcessing(true);
    u.editor->undo();
    EXPECT_EQ(u.editor->undoStack().size(), 1u);
    EXPECT_EQ(u.editor->adjustments(), EditAdjustments{});
}

TEST(EditorUndo, UndoingTheOnlyBakeEmptiesThePhotosCacheAndRedoStoresItAgain) {
    UndoEditor u;
    const Image imported = *u.editor->fullCIImage();
    u.colorize();
    const Image colorized = *u.editor->fullCIImage();
    // bake() does not write to the disk cache, so the result is stored explicitly here.
    u.editor->storeBakeInCache();
    // Taken while the colourisation is applied, since the recipe describes the applied bakes;
    // after the undo it would describe another state. The assertion below makes the later absence
    // meaningful.
    const AIBakeDiskCache::Recipe colorizedRecipe = u.editor->appliedBakeRecipe();
    ASSERT_TRUE(u.cached(colorizedRecipe));

    u.editor->undo();
    // Compares identity, not pixels: undo must hand back the very image that was loaded.
    EXPECT_TRUE(u.editor->fullCIImage()->isSameAs(imported));
    EXPECT_FALSE(u.editor->colorizeApplied());
    EXPECT_FALSE(u.editor->lastAIPixelBake());
    EXPECT_EQ(u.editor->statusMessage(), StatusMessage("status.reset"));
    EXPECT_FALSE(u.cached(colorizedRecipe));

    // Clears the message undo left, so that the check after redo shows redo posts none of its own.
    u.editor->setStatusMessage(std::nullopt);
    u.editor->redo();
    EXPECT_TRUE(u.editor->fullCIImage()->isSameAs(colorized));
    EXPECT_TRUE(u.editor->colorizeApplied());
    EXPECT_EQ(u.editor->lastAIPixelBake(), AIPixelBakeKind::colorize);
    EXPECT_FALSE(u.editor->statusMessage());
    EXPECT_TRUE(u.cached(colorizedRecipe));
}

TEST(EditorUndo, TheMostRecentBakeLeftAfterAnUndo) {
    using K = AIPixelBakeKind;
    // The flags are set directly and no entry is pushed, so `expected` follows from the flags and
    // the undone kind alone.
    struct Case {
        const char* name;
        K undone;
        std::function<void(EditorViewModel&)> flags;
        std::optional<K> expected;
    };
    const Case cases[] = {
        {"nothing left", K::colorize, [](EditorViewModel&) {}, std::nullopt},
        {"inpaint under a colourisation", K::colorize, [](EditorViewModel& e) { e.setInpaintApplied(true); }, K::inpaint},
        {"restore on the canvas first", K::inpaint,
         [](EditorViewModel& e) {
             // Two bakes remain here, and restore is reported ahead of the colourisation.
             e.setRestoreBakeOnCanvas(true);
             e.setColorizeApplied(true);
         },
         K::restore},
        {"a denoise undo never yields restore", K::denoise,
         [](EditorViewModel& e) {
             // Restore is on the canvas as in the row above, yet with denoise undone it is passed
             // over and the deblur is reported.
             e.setRestoreBakeOnCanvas(true);
             e.setDeblurBakeApplied(true);
         },
         K::deblur},
        {"the undone kind is left out", K::inpaint, [](EditorViewModel& e) { e.setInpaintApplied(true); }, std::nullopt},
        {"cut-out last", K::restore, [](EditorViewModel& e) { e.setBackgroundRemoved(true); }, K::cutout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UndoEditor u;
        c.flags(*u.editor);
        EXPECT_EQ(u.editor->remainingPixelBakeKind(c.undone), c.expected);
    }

    // The same rule through real history: an inpaint, then a colourisation. Undoing the second
    // leaves the first as the latest bake.
    UndoEditor u;
    u.bake(AIPixelBakeKind::inpaint, 50, [](EditorViewModel& e) { e.setInpaintApplied(true); });
    u.colorize();
    u.editor->undo();
    EXPECT_EQ(u.editor->lastAIPixelBake(), AIPixelBakeKind::inpaint);
    EXPECT_TRUE(u.editor->inpaintApplied());
}

TEST(EditorUndo, UndoingABakeDropsItsImagesAndPendingReplay) {
    struct Case {
        const char* name;
        AIPixelBakeKind kind;
        std::function<void(EditorViewModel&)> apply;
        // True while at least one of the kind's leftovers remains, so a false result after the
        // undo means that none is left.
        std::function<bool(const EditorViewModel&)> imagesKept;
    };
    // The lambdas below capture this by reference, so it has to be declared before them and
    // outlive the loop.
    const Image other = pixels(16, 12, 7);
    const Case cases[] = {
        {"colourisation", AIPixelBakeKind::colorize,
         [&](EditorViewModel& e) {
             e.setColorizeApplied(true);
             e.setPreColorizeFullCI(other);
             e.setColorizeFullCI(other);
             e.setPendingColorizeBakeFromSidecar(true);
         },
         [](const EditorViewModel& e) {
             return e.preColorizeFullCI() || e.colorizeFullCI() || e.pendingColorizeBakeFromSidecar();
         }},
        {"background removal", AIPixelBakeKind::cutout,
         [&](EditorViewModel& e) {
             e.setBackgroundRemoved(true);
             e.setPreCutoutFullCI(other);
             e.setCutoutFullCI(other);
         },
         [](const EditorViewModel& e) { return e.preCutoutFullCI() || e.cutoutFullCI(); }},
        {"the deblur tool", AIPixelBakeKind::deblur,
         [&](EditorViewModel& e) {
             e.setToolDeblurApplied(true);
             e.setDeblurBakeApplied(true);
             e.setPreDeblurFullCI(other);
             e.setDeblurFullCI(other);
             e.setPendingDeblurBakeFromSidecar(true);
         },
         [](const EditorViewModel& e) {
             return e.preDeblurFullCI() || e.deblurFullCI() || e.pendingDeblurBakeFromSidecar();
         }},
        {"inpainting", AIPixelBakeKind::inpaint,
         [&](EditorViewModel& e) {
             e.setInpaintApplied(true);
             e.setPreInpaintFullCI(other);
             e.setInpaintFullCI(other);
             e.setInpaintLastEngine(LaMaInpaintService::Engine::coreML);
         },
         [](const EditorViewModel& e) { return e.preInpaintFullCI() || e.inpaintFullCI() || e.inpaintLastEngine(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UndoEditor u;
        // `apply` runs between the two snapshots, so its flags are in the after side and missing
        // from the before side.
        u.bake(c.kind, 60, c.apply);
        ASSERT_TRUE(c.imagesKept(*u.editor));
        u.editor->undo();
        EXPECT_FALSE(c.imagesKept(*u.editor));
        EXPECT_FALSE(u.editor->hasAnyPixelBake());
    }
}

TEST(EditorUndo, TheLaterBakesCanvasIsReplacedOnlyWhenItIsAnotherObject) {
    UndoEditor u;
    auto painted = InpaintMaskCanvas::create(16, 12, std::vector<std::uint8_t>(16 * 12, 255));
    u.editor->setInpaintMaskCanvas(painted);
    // Serves as a marker: it stays unknown if the canvas is kept, and turns into mirrorCanvas when
    // another canvas takes its place.
    u.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::unknown);
    DownstreamBakeSnapshots same;
    same.inpaintMask = painted;
    // Visibility is written back even though the canvas itself is the same object.
    same.inpaintMaskVisible = false;
    u.editor->restoreDownstreamSnapshots(same);
    EXPECT_EQ(u.editor->inpaintMaskCanvas(), painted);
    EXPECT_EQ(u.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::unknown);
    EXPECT_FALSE(u.editor->inpaintMaskVisible());

    DownstreamBakeSnapshots other;
    // Created without bytes, this canvas has nothing painted, so hasInpaintMask() is false
    // although a canvas is present.
    other.inpaintMask = InpaintMaskCanvas::create(16, 12);
    u.editor->restoreDownstreamSnapshots(other);
    EXPECT_EQ(u.editor->inpaintMaskCanvas(), other.inpaintMask);
    EXPECT_EQ(u.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::mirrorCanvas);
    EXPECT_FALSE(u.editor->hasInpaintMask());

    // No canvas and none in the snapshot count as the same.
    u.editor->setInpaintMaskCanvas(nullptr);
    // Puts the marker back, as the swap above left mirrorCanvas.
    u.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::unknown);
    u.editor->restoreDownstreamSnapshots(DownstreamBakeSnapshots{});
    EXPECT_EQ(u.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::unknown);
}

TEST(EditorUndo, UndoingARestoreWritesBackItsSideAndItsDenoise) {
    UndoEditor u;
    EditAdjustments live = exposure(0.25);
    // Differs from `live`, so the 0.25 expected after undo can only come from the entry's before
    // side and not from adjustments that were simply left alone.
    u.editor->setAdjustments(exposure(0.9));
    EditorPixelSnapshot before{*u.editor->fullCIImage(), u.editor->captureBakeFlags(), live, std::nullopt};
    u.editor->setFaceRestoreApplied(true);
    u.editor->setDenoiseBakeApplied(true);
    u.editor->setCommittedDenoise({DenoiseBakeMethod::neural, 18});
    u.editor->setAppliedRestoreConfiguration(restoreConfiguration(2));
    u.editor->setSuperResScale(2);
    u.editor->setRestoreBakeOnCanvas(true);
    // Twice 16×12 in each direction, in keeping with the scale of 2 set above.
    u.editor->presentWorkingImage(pixels(32, 24, 70));
    EditorPixelSnapshot after{*u.editor->fullCIImage(), u.editor->captureBakeFlags(), std::nullopt, std::nullopt};
    u.editor->pushPixelBakeUndo(AIPixelBakeKind::restore, before, after);
    // Set after the push, so undo has a fingerprint to clear.
    u.editor->setLastAppliedRestoreFingerprint(u.editor->restoreFingerprint());

    u.editor->undo();
    EXPECT_EQ(u.editor->adjustments(), live);
    EXPECT_EQ(u.editor->superResScale(), 1);
    EXPECT_EQ(u.editor->committedDenoise(), DenoiseSettings{});
    // The strength follows the committed denoise: 18 with the bake, back to the default 10 without
    // it.
    EXPECT_EQ(u.editor->neuralDenoiseStrength(), 10);
    EXPECT_FALSE(u.editor->restoreBakeOnCanvas());
    EXPECT_FALSE(u.editor->lastAppliedRestoreFingerprint());
    EXPECT_EQ(u.editor->workingImagePixelSize(), QSize(16, 12));

    u.editor->redo();
    EXPECT_EQ(u.editor->adjustments(), live);  // the after side records no adjustments
    EXPECT_EQ(u.editor->superResScale(), 2);
    EXPECT_EQ(u.editor->neuralDenoiseStrength(), 18);
    EXPECT_EQ(u.editor->denoiseEngineLabel(), title(DenoiseBakeMethod::neural));
    EXPECT_TRUE(u.editor->restoreBakeOnCanvas());
    EXPECT_EQ(u.editor->lastAppliedRestoreFingerprint(),
              u.editor->restoreFingerprint(DenoiseSettings{DenoiseBakeMethod::neural, 18}, restoreConfiguration(2)));
}

// Entries hold image handles, never copies: twenty bakes keep the imported image
// and the twenty results alive, and stepping through the history makes no new one.
TEST(EditorUndo, TwentyBakesHoldTwentyOneImagesAndStayEightBit) {
    UndoEditor u;
    u.editor->setSourceImageURL(std::nullopt);  // no cache work at each step
    // Weak pointers, so this list doesn't itself keep an image alive and mask one that the history
    // dropped.
    std::vector<std::weak_ptr<const imaging::ImageNode>> made{u.editor->fullCIImage()->node()};
    for (int i = 0; i < 20; ++i) {
        u.colorize(std::uint8_t(100 + i));
        made.push_back(u.editor->fullCIImage()->node());
    }
    for (int i = 0; i < 20; ++i) u.editor->undo();
    for (int i = 0; i < 20; ++i) u.editor->redo();

    std::set<const imaging::ImageNode*> held;
    const auto hold = [&](const Image& image) {
        held.insert(image.node().get());
        EXPECT_NE(image.backingBitmap(), nullptr);  // stored as 8-bit pixels, not float
    };
    // The 20 entries have 40 sides, but the after image of one bake is the before image of the
    // next. That leaves the imported image and 20 results, 21 distinct nodes; the working image is
    // the last result and adds none.
    for (const auto& entry : u.editor->undoStack()) {
        hold(entry.pixelBakeValue()->before.image);
        hold(entry.pixelBakeValue()->after.image);
    }
    hold(*u.editor->fullCIImage());
    EXPECT_EQ(held.size(), 21u);
    // An expired pointer locks to null, which is not in the set, so an image that was freed fails
    // here as well as one that was replaced.
    for (const auto& node : made) EXPECT_TRUE(held.count(node.lock().get())) << "a stored image was replaced";
}

}  // namespace
