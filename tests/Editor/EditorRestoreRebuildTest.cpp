/*
 * Checks what a restore run does with the bakes that come after it: inpaint, colourise, the deblur
 * tool and the cut-out. A run started by a denoise change rebuilds them on its new pixels under
 * one undo entry, while a settings run drops them and replays the pending ones as operations of
 * their own. The fakes log the stages they run, and a gate can hold the inpaint so that a test can
 * cancel or switch the photo midway. A rebuild that fails or is abandoned must commit nothing.
 */
#include "RestoreRunTestSupport.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

using Trigger = RestoreRunTrigger;

// A mask of the photo's size; painted: a disc in its middle.
std::shared_ptr<InpaintMaskCanvas> mask(bool painted) {
    auto canvas = InpaintMaskCanvas::create(RestoreEditor::kWidth, RestoreEditor::kHeight);
    if (painted) {
        // The photo is 40 × 32, as the 80 × 64 at ×2 shows, so 20, 16 is its centre.
        canvas->stamp(false, 20, 16, 5);
        canvas->setHasPaint(true);
    }
    return canvas;
}

// The photo carries every later bake: inpaint (with its mask), colourise, the
// deblur tool and a cut-out.
void applyLaterBakes(RestoreEditor& r) {
    // Sets the flags and the mask but no kept images, so a run has to produce those itself, and
    // after an undo they are absent again.
    EditorViewModel& e = *r.editor;
    e.setInpaintMaskCanvas(mask(true));
    e.updateHasInpaintMask();
    e.setInpaintApplied(true);
    e.setColorizeApplied(true);
    e.setToolDeblurApplied(true);
    e.setDeblurBakeApplied(true);
    e.setBackgroundRemoved(true);
}

}  // namespace

TEST(EditorRestoreRebuild, LaterBakesRunAgainInOrderUnderOneUndoEntry) {
    RestoreEditor r;
    applyLaterBakes(r);
    r.editor->setRestoreScaleChoice(2);
    // Holding the old canvas keeps its address from being reused, so the pointer comparison after
    // the undo cannot match another canvas by chance.
    const auto canvasBefore = r.editor->inpaintMaskCanvas();
    EXPECT_EQ(r.run(restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10)),
              RestoreRunOutcome::committed);
    EXPECT_EQ(r.fakes->calls(), (std::vector<std::string>{"denoise(neural)", "upscale", "inpaint", "colorize",
                                                          "deblur", "cutout"}));
    // Each bake worked on the output of the one before, at the new size.
    ASSERT_TRUE(r.editor->inpaintFullCI() && r.editor->colorizeFullCI() && r.editor->deblurFullCI() &&
                r.editor->cutoutFullCI());
    // The image kept before a bake must be the result of the previous bake; one that started from
    // an older picture would lose what came in between.
    EXPECT_TRUE(r.editor->preColorizeFullCI()->isSameAs(*r.editor->inpaintFullCI()));
    EXPECT_TRUE(r.editor->preDeblurFullCI()->isSameAs(*r.editor->colorizeFullCI()));
    EXPECT_TRUE(r.editor->preCutoutFullCI()->isSameAs(*r.editor->deblurFullCI()));
    EXPECT_EQ(r.workingSize(), QSize(80, 64));
    EXPECT_EQ(r.pixel(0, 0)[3], 0);  // cut out
    EXPECT_EQ(r.editor->inpaintMaskCanvas()->width(), 80);  // the mask follows the upscale
    EXPECT_TRUE(r.editor->inpaintApplied() && r.editor->colorizeApplied() && r.editor->backgroundRemoved());
    EXPECT_TRUE(r.editor->toolDeblurApplied() && r.editor->deblurBakeApplied());

    ASSERT_EQ(r.editor->undoStack().size(), 1u);
    r.editor->undo();
    EXPECT_EQ(r.workingSize(), QSize(RestoreEditor::kWidth, RestoreEditor::kHeight));
    EXPECT_EQ(r.pixel(0, 0), RestoreEditor::kPhoto);
    EXPECT_EQ(r.editor->inpaintMaskCanvas(), canvasBefore);  // the very canvas object
    EXPECT_FALSE(r.editor->denoiseBakeApplied());
    EXPECT_EQ(r.editor->superResScale(), 1);
    EXPECT_FALSE(r.editor->preColorizeFullCI());  // the kept images as they were before the run
    EXPECT_TRUE(r.editor->colorizeApplied() && r.editor->backgroundRemoved());
}

// A mask is scaled with the photo whether painted or erased, and keeps its paint flag. With
// inpaint applied but no paint, the inpaint cannot be rebuilt, so the whole run fails and the
// mask, the scale and the undo stack stay as they were, although the same denoise and upscale
// commit in the other two cases.
TEST(EditorRestoreRebuild, AMaskThatCannotFollowTheUpscale) {
    struct Case {
        const char* name;
        bool painted;
        bool inpaintApplied;
        RestoreRunOutcome outcome;
    };
    for (const Case& c : {Case{"erased mask, no inpaint", false, false, RestoreRunOutcome::committed},
                          Case{"painted mask, no inpaint", true, false, RestoreRunOutcome::committed},
                          Case{"inpaint without paint", false, true, RestoreRunOutcome::failed}}) {
        SCOPED_TRACE(c.name);
        RestoreEditor r;
        r.editor->setInpaintMaskCanvas(mask(c.painted));
        r.editor->setInpaintApplied(c.inpaintApplied);
        r.editor->setRestoreScaleChoice(2);
        const auto canvasBefore = r.editor->inpaintMaskCanvas();
        EXPECT_EQ(r.run(restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10)), c.outcome);
        if (c.outcome == RestoreRunOutcome::committed) {
            EXPECT_EQ(r.editor->inpaintMaskCanvas()->width(), 80);
            EXPECT_EQ(r.editor->inpaintMaskCanvas()->hasPaint(), c.painted);
            EXPECT_EQ(r.editor->hasInpaintMask(), c.painted);
        } else {
            EXPECT_EQ(r.status(), "status.surfaceCleanFailed");
            EXPECT_EQ(r.editor->inpaintMaskCanvas(), canvasBefore);
            EXPECT_EQ(r.editor->superResScale(), 1);
            EXPECT_TRUE(r.editor->undoStack().empty());
        }
    }
}

TEST(EditorRestoreRebuild, CancelOrAPhotoSwitchDuringTheRebuildCommitsNothing) {
    for (const bool switchPhoto : {false, true}) {
        SCOPED_TRACE(switchPhoto ? "photo switched" : "cancelled");
        RestoreEditor r;
        applyLaterBakes(r);
        r.fakes->inpaintGate.hold();
        r.editor->startRestore(restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10));
        // The denoise is done and the inpaint is waiting at this point, so the interruption falls
        // in the middle of the rebuild.
        ASSERT_TRUE(waitUntil([&] { return r.fakes->inpaintGate.wasEntered(); }));
        if (switchPhoto) {
            r.load(20, 16);
        } else {
            r.editor->cancelRestore();
        }
        // Taken after the switch or the cancel, so it is the new photo in one round and the old
        // one in the other; the released run must not replace either.
        const Image shown = *r.editor->fullCIImage();
        r.fakes->inpaintGate.release();
        ASSERT_TRUE(waitUntil([&] { return r.editor->restoreTask().isFinished(); }));
        EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(shown));
        EXPECT_FALSE(r.editor->denoiseBakeApplied());
        EXPECT_TRUE(r.editor->undoStack().empty());
        EXPECT_FALSE(r.editor->isProcessing());
        EXPECT_EQ(r.status(), switchPhoto ? QString() : QString("status.restoreCancelled"));
        EXPECT_EQ(r.fakes->calls().back(), "inpaint");  // nothing ran after it
    }
}

// The strength 12 moves from the committed denoise into the adjustments and the bake is cleared in
// the same step; with both in force the photo would be denoised twice. One undo has to bring all
// of it back.
TEST(EditorRestoreRebuild, ABakedWaveletDenoiseBecomesTheLiveOne) {
    RestoreEditor r;
    r.editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 12});
    r.editor->setDenoiseBakeApplied(true);
    const EditAdjustments adjustmentsBefore = r.editor->adjustments();
    r.editor->convertBakedWaveletDenoiseToLive();
    ASSERT_TRUE(waitUntil([&] { return r.editor->restoreTask().isFinished(); }));
    EXPECT_EQ(r.editor->adjustments().liveDenoiseMethod, LiveDenoiseMethod::wavelet);
    EXPECT_EQ(r.editor->adjustments().waveletDenoiseStrength, 12);
    EXPECT_FALSE(r.editor->denoiseBakeApplied());
    EXPECT_FALSE(r.editor->committedDenoise().method);
    EXPECT_TRUE(r.fakes->calls().empty());  // no denoise ran: the live one renders it

    r.editor->undo();
    EXPECT_EQ(r.editor->adjustments(), adjustmentsBefore);
    EXPECT_EQ(r.editor->committedDenoise(), (DenoiseSettings{DenoiseBakeMethod::wavelet, 12}));
    EXPECT_TRUE(r.editor->denoiseBakeApplied());
}

// A settings run drops the later bakes and replays the pending ones through their
// own operations, each with its own undo entry; a cut-out is not replayed.
TEST(EditorRestoreRebuild, ASettingsRunReplaysThePendingLaterBakes) {
    RestoreEditor r;
    r.editor->setColorizeApplied(true);
    r.editor->setBackgroundRemoved(true);
    r.editor->setRestoreScaleChoice(2);
    EXPECT_EQ(r.run(restoreRequest(Trigger::savedSettings)), RestoreRunOutcome::committed);
    EXPECT_EQ(r.fakes->calls(), (std::vector<std::string>{"upscale", "colorize"}));
    EXPECT_TRUE(r.editor->colorizeApplied());
    EXPECT_FALSE(r.editor->backgroundRemoved());
    // The oldest entry comes first: the restore, then the colourise replayed on top of it. After a
    // denoise change the rebuilt bakes share the run's entry instead.
    ASSERT_EQ(r.editor->undoStack().size(), 2u);
    EXPECT_TRUE(r.editor->undoStack()[0].isPixelBake(AIPixelBakeKind::restore));
    EXPECT_TRUE(r.editor->undoStack()[1].isPixelBake(AIPixelBakeKind::colorize));
    EXPECT_EQ(r.workingSize(), QSize(80, 64));
    // Alpha is 255 here, where the rebuild with its cut-out leaves 0 in the same corner.
    EXPECT_EQ(r.pixel(0, 0), (std::array<int, 4>{230, 120, 20, 255}));
}
