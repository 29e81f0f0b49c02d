/*
 * Tests the restore panel's queries and the two partial resets, resetInpaint and resetRestore, on
 * a CommandEditor whose operations are recorded rather than run. The helpers put bakes on the
 * canvas together with a before and after snapshot in the undo history, because the resets work
 * from that history: they find the newest entry of their kind and return to its before snapshot.
 * When a restore is removed while a denoise result is committed, the reset instead asks the
 * operations for a new restore run, which the tests read back from restoreRuns. Table-driven tests
 * build a new editor for each row, so no flag or history entry carries over.
 */
#include "EditorCommandTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quill;
using namespace quill::test;

namespace {

Image pixels(int width, int height, std::uint8_t value) {
    Bitmap bitmap = *Bitmap::allocateForOverwrite(width, height);
    std::fill(bitmap.mutableBits(), bitmap.mutableBits() + bitmap.byteCount(), value);
    return Image::fromBitmap(bitmap);
}

// Commits a bake the way the editor operations do and returns its new image.
Image bake(EditorViewModel& editor, AIPixelBakeKind kind, std::uint8_t value,
           const std::function<void(EditorViewModel&)>& setFlags) {
    // Must be taken before setFlags and presentWorkingImage, since it is the state a reset or undo
    // returns to. It also carries the live adjustments, which the after snapshot leaves empty;
    // that is how resetRestore can bring back the exposure that was set when the bake began.
    EditorPixelSnapshot before{*editor.fullCIImage(), editor.captureBakeFlags(), editor.adjustments(), std::nullopt};
    setFlags(editor);
    editor.presentWorkingImage(pixels(30, 20, value));
    // Captured only once both the flags and the new pixels are in place, so a redo brings them
    // back together.
    EditorPixelSnapshot after{*editor.fullCIImage(), editor.captureBakeFlags(), std::nullopt, std::nullopt};
    editor.pushPixelBakeUndo(kind, before, after);
    return *editor.fullCIImage();
}

Image inpaint(EditorViewModel& editor, std::uint8_t value) {
    return bake(editor, AIPixelBakeKind::inpaint, value, [](EditorViewModel& e) { e.setInpaintApplied(true); });
}

Image restore(EditorViewModel& editor, std::uint8_t value, DenoiseSettings denoise = {}) {
    // The fingerprint is recorded as part of the flags, as a finished run would do, so the reset
    // has one to clear. The denoise settings are captured by value because the lambda is passed on
    // as a std::function.
    return bake(editor, AIPixelBakeKind::restore, value, [denoise](EditorViewModel& e) {
        e.setFaceRestoreApplied(true);
        e.setCommittedDenoise(denoise);
        e.setRestoreBakeOnCanvas(true);
        e.setLastAppliedRestoreFingerprint(e.restoreFingerprint());
    });
}

bool shows(const EditorViewModel& editor, const Image& image) { return editor.fullCIImage()->isSameAs(image); }

// ---- queries ----

TEST(EditorRestoreQueries, HasRestoreResult) {
    struct Case {
        const char* name;
        std::function<void(CommandEditor&)> setup;
        bool expected;
    };
    // A wavelet denoise by itself does not count as a restore result, but a neural one does.
    // Otherwise an applied upscale, restored faces or a restore entry in the undo history is
    // enough.
    const std::vector<Case> cases = {
        {"nothing", [](CommandEditor&) {}, false},
        {"neural denoise baked", [](CommandEditor& c) { c.editor->setCommittedDenoise({DenoiseBakeMethod::neural, 8}); },
         true},
        {"wavelet baked alone", [](CommandEditor& c) { c.editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 8}); },
         false},
        {"wavelet with an upscale",
         [](CommandEditor& c) {
             // The same wavelet settings as in the row before; the scale of 2 alone turns the
             // answer to true.
             c.editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 8});
             c.editor->setSuperResScale(2);
         },
         true},
        {"faces restored", [](CommandEditor& c) { c.editor->setFaceRestoreApplied(true); }, true},
        {"a restore in the history", [](CommandEditor& c) { restore(*c.editor, 40); c.editor->setFaceRestoreApplied(false); },
         true},
        {"a denoise in the history hides a restore entry",
         [](CommandEditor& c) {
             // The history holds a restore and then a newer denoise. With the face flag cleared,
             // only the older restore entry could make the answer true, and the denoise on top of
             // it prevents that.
             restore(*c.editor, 40);
             bake(*c.editor, AIPixelBakeKind::denoise, 50, [](EditorViewModel& e) { e.setFaceRestoreApplied(false); });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        c.setup(e);
        EXPECT_EQ(e.editor->hasRestoreResult(), c.expected);
    }
}

// The fingerprint of the last applied settings is compared with the current ones. After scale 2 is
// committed, 2 is refused, 4 is accepted, and going back to 2 would be refused again; so the last
// expectation can be true only because of the selected neural denoise.
TEST(EditorRestoreQueries, TheSameSettingsCannotBeAppliedTwice) {
    CommandEditor e;
    EXPECT_FALSE(e.editor->canApplyRestore());  // faces protected, no upscale, no deblur
    e.editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14));
    EXPECT_FALSE(e.editor->canApplyRestore());  // no faces to restore

    e.editor->setRestoreScaleChoice(2);
    EXPECT_TRUE(e.editor->canApplyRestore());
    e.editor->setLastAppliedRestoreFingerprint(e.editor->restoreFingerprint());  // the run's commit
    EXPECT_FALSE(e.editor->canApplyRestore());
    e.editor->setRestoreScaleChoice(4);
    EXPECT_TRUE(e.editor->canApplyRestore());
    e.editor->setRestoreScaleChoice(2);
    e.editor->setNeuralDenoiseSelected(true);  // a pending denoise is always applicable
    EXPECT_TRUE(e.editor->canApplyRestore());
}

TEST(EditorRestoreQueries, ButtonTitleAndMissingModel) {
    struct Case {
        const char* name;
        std::function<void(CommandEditor&)> setup;
        QString title;
        bool modelMissing;
    };
    // Shared by several rows, which capture it by reference; that works because the table is used
    // up before this function returns.
    const auto neuralPending = [](CommandEditor& c) { c.editor->setNeuralDenoiseSelected(true); };
    const std::vector<Case> cases = {
        {"nothing pending", [](CommandEditor&) {}, QStringLiteral("Restore Faces"), false},
        {"a deblur", [](CommandEditor& c) { c.editor->setDeblurMode(RestoreDeblurMode::gopro); },
         QStringLiteral("Deblur"), false},
        {"neural denoise and a deblur",
         [&](CommandEditor& c) {
             // The title is put together from the pending steps, the denoise first and the deblur
             // after it. The model counts as missing here because nothing sets neuralDenoiseModel
             // in the catalog, unlike in the next row.
             neuralPending(c);
             c.editor->setDeblurMode(RestoreDeblurMode::gopro);
         },
         QStringLiteral("Neural · Apply + Deblur"), true},
        {"neural denoise with its model",
         [&](CommandEditor& c) {
             neuralPending(c);
             c.catalog->neuralDenoiseModel = true;
         },
         QStringLiteral("Neural · Apply"), false},
        {"removing a neural denoise",
         [](CommandEditor& c) {
             // Strength 0 against a committed 8 means taking the denoise out. That needs no model,
             // so none is reported missing.
             c.editor->setCommittedDenoise({DenoiseBakeMethod::neural, 8});
             c.editor->setNeuralDenoiseStrength(0);
         },
         QStringLiteral("Remove Neural Noise Reduction"), false},
        {"a baked neural denoise without its model",
         [](CommandEditor& c) {
             // The chosen strength equals the committed one, so nothing is pending and the title
             // stays at its default. The missing model is still reported, because a neural result
             // is part of the current image.
             c.editor->setCommittedDenoise({DenoiseBakeMethod::neural, 8});
             c.editor->setDenoiseBakeApplied(true);
             c.editor->setNeuralDenoiseStrength(8);
         },
         QStringLiteral("Restore Faces"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        c.setup(e);
        EXPECT_EQ(e.editor->restoreButtonTitle(), c.title);
        EXPECT_EQ(e.editor->isNeuralDenoiseModelMissing(), c.modelMissing);
    }
}

TEST(EditorRestoreQueries, WorkingDimensionsText) {
    CommandEditor e(true, 20, 15);
    EXPECT_EQ(e.editor->workingDimensionsText(), std::nullopt);  // as opened
    e.editor->presentWorkingImage(pixels(40, 30, 9));
    EXPECT_EQ(e.editor->workingDimensionsText(), QStringLiteral("40 \u00D7 30 px"));

    e.editor->setSourceFileInfo(std::nullopt);  // only the original image to compare with
    // The original is 20 × 15. At 21 × 16 each side is off by 1, inside the 1.5 pixel tolerance,
    // so no text appears. At 22 × 15 the width is off by 2, and one side beyond the tolerance is
    // enough to show the size.
    e.editor->presentWorkingImage(pixels(21, 16, 9));
    EXPECT_EQ(e.editor->workingDimensionsText(), std::nullopt);  // within 1.5 pixels
    e.editor->presentWorkingImage(pixels(22, 15, 9));
    EXPECT_EQ(e.editor->workingDimensionsText(), QStringLiteral("22 \u00D7 15 px"));

    CommandEditor empty(false);
    EXPECT_EQ(empty.editor->workingDimensionsText(), std::nullopt);
}

// ---- resets ----

TEST(EditorResets, ResetInpaintTakesOutOneBakeAtATime) {
    CommandEditor e;
    const Image opened = *e.editor->fullCIImage();
    const Image first = inpaint(*e.editor, 60);
    inpaint(*e.editor, 70);
    // The round trip through undo and redo puts the second inpainting back as the newest bake
    // entry, so the reset is tested on a history that was replayed and not only on a freshly
    // pushed one.
    e.editor->undo();
    ASSERT_EQ(e.editor->redoStack().size(), 1u);
    e.editor->redo();
    e.editor->writeAdjustments([](auto& a) { a.exposure = 0.4; });  // a newer entry goes with it

    // Of the three entries, the exposure change and the second inpainting are removed and the
    // first inpainting stays, which leaves a count of 1 and the image with value 60.
    e.editor->resetInpaint();
    EXPECT_TRUE(shows(*e.editor, first));
    EXPECT_EQ(e.undoCount(), 1u);
    EXPECT_TRUE(e.editor->redoStack().empty());
    EXPECT_EQ(e.editor->statusMessage(), StatusMessage("status.reset"));
    EXPECT_TRUE(e.editor->inpaintApplied());  // the first is still applied

    e.editor->resetInpaint();
    EXPECT_TRUE(shows(*e.editor, opened));
    EXPECT_EQ(e.undoCount(), 0u);
    EXPECT_FALSE(e.editor->inpaintApplied());
    EXPECT_EQ(e.editor->lastAIPixelBake(), std::nullopt);

    // Cleared so that a message written by the next call would be noticed.
    e.editor->setStatusMessage(std::nullopt);
    e.editor->resetInpaint();  // nothing left: discardInpaintBake finds no bake either
    EXPECT_EQ(e.editor->statusMessage(), std::nullopt);
}

TEST(EditorResets, ResetRestoreGoesBackBeforeTheNewestRestore) {
    CommandEditor e;
    inpaint(*e.editor, 50);
    const Image inpainted = *e.editor->fullCIImage();
    restore(*e.editor, 80);
    e.editor->writeAdjustments([](auto& a) { a.exposure = 0.3; });

    // The history is inpaint, restore, exposure change. Going back before the restore drops the
    // last two entries, and the before snapshot gives back exposure 0 in place of 0.3.
    e.editor->resetRestore();
    EXPECT_TRUE(shows(*e.editor, inpainted));
    EXPECT_EQ(e.undoCount(), 1u);  // the inpaint entry stays
    EXPECT_EQ(e.editor->adjustments().exposure, 0);  // the live adjustments of the snapshot
    EXPECT_FALSE(e.editor->restoreBakeOnCanvas());
    EXPECT_FALSE(e.editor->faceRestoreApplied());
    EXPECT_EQ(e.editor->lastAppliedRestoreFingerprint(), std::nullopt);
    EXPECT_EQ(e.editor->lastAIPixelBake(), AIPixelBakeKind::inpaint);
    EXPECT_EQ(e.editor->statusMessage(), StatusMessage("status.reset"));
    // No denoise was committed, so the snapshot is enough and no new run is requested.
    EXPECT_TRUE(e.operations->restoreRuns.empty());
}

TEST(EditorResets, ResetRestoreWithADenoiseResultRestoresAgain) {
    struct Case {
        const char* name;
        DenoiseSettings committed;
        bool processing;
        std::optional<DenoiseBakeMethod> method;
        double strength;
        std::size_t runs;
    };
    // A wavelet denoise is passed on to the new run with its strength of 6. A neural one is left
    // out: the request has no method, and its strength is 10 rather than the committed 6. In the
    // last row no run is expected, so its method and strength are not compared.
    const std::vector<Case> cases = {
        {"wavelet kept", {DenoiseBakeMethod::wavelet, 6}, false, DenoiseBakeMethod::wavelet, 6, 1},
        {"neural dropped", {DenoiseBakeMethod::neural, 6}, false, std::nullopt, 10, 1},
        {"not while processing", {DenoiseBakeMethod::wavelet, 6}, true, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        e.editor->setCommittedDenoise(c.committed);
        e.editor->setFaceRestoreApplied(true);
        e.editor->setIsProcessing(c.processing);
        e.editor->resetRestore();
        ASSERT_EQ(e.operations->restoreRuns.size(), c.runs);
        // The reset leaves the flag alone on this path; replacing the image and flags is up to the
        // requested run, which is only recorded here.
        EXPECT_TRUE(e.editor->faceRestoreApplied());  // nothing else happens
        // Also guards the front() below, which needs a non-empty list.
        if (!c.runs) continue;
        const RestoreRunRequest& run = e.operations->restoreRuns.front();
        EXPECT_EQ(run.trigger, RestoreRunTrigger::restoreRemoved);
        EXPECT_EQ(run.denoiseMethod, c.method);
        EXPECT_EQ(run.denoiseStrength, c.strength);
        EXPECT_TRUE(run.scaleFromConfiguration && run.enabledFacesOnly && run.reportsProgress);
        EXPECT_TRUE(e.editor->restoreTask().isFinished());
    }
}

TEST(EditorResets, ResetRestoreWithoutAHistoryEntry) {
    CommandEditor e;
    // Changes the canvas without pushing an undo entry, so there is no before snapshot. The reset
    // then has only the imported image to go back to.
    e.editor->presentWorkingImage(pixels(30, 20, 77));
    e.editor->setFaceRestoreApplied(true);  // a restore result whose entry is gone
    e.editor->resetRestore();
    EXPECT_FALSE(e.editor->faceRestoreApplied());
    EXPECT_TRUE(shows(*e.editor, *e.editor->importedFullCI()));

    e.editor->setStatusMessage(std::nullopt);
    e.editor->resetRestore();  // nothing to reset
    EXPECT_EQ(e.editor->statusMessage(), std::nullopt);
}

}  // namespace
