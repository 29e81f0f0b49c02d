/*
 * Checks the state an EditorViewModel keeps and the answers it derives from it, from denoise
 * amounts and face records to the undo and redo stacks. Each test creates its own editor, feeds it
 * through setters and reads the result back through getters, return values or signal counts. The
 * order of the setters is part of several cases: the current adjustments choose a denoise field, a
 * gesture baseline holds back undo entries, and a spy made late ignores earlier changes. Pixel
 * bakes are recorded with small snapshots, as what is asserted is the kind of entry and not its
 * pixels.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

// Differs from default adjustments in the exposure alone, so the exposure can serve as a serial
// number when entries on a stack are compared.
EditAdjustments withExposure(double ev) {
    EditAdjustments a;
    a.exposure = ev;
    return a;
}

// ---- live denoise ----

struct LiveDenoiseCase {
    std::optional<LiveDenoiseMethod> current;  // method of the model's adjustments
    double amount;
    // Expected both as the return value and in the field that was written.
    double stored;
};

TEST(EditorLiveDenoise, StoresTheAmountInTheFieldOfTheCurrentMethod) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Wavelet amounts become whole numbers from 0 to 35, with halves going up: 2.5 gives 3, where
    // rounding to even would give 2. The other amounts keep their fraction and are limited to 0 to
    // 1, so 0.4 stays and 1.7 becomes 1. NaN ends as 0 on both paths.
    const LiveDenoiseCase cases[] = {
        {LiveDenoiseMethod::wavelet, 2.5, 3},
        {LiveDenoiseMethod::wavelet, -0.4, 0},
        {LiveDenoiseMethod::wavelet, 40, 35},
        {LiveDenoiseMethod::wavelet, 7.5, 8},
        {LiveDenoiseMethod::wavelet, nan, 0},
        {LiveDenoiseMethod::smoothing, 1.7, 1},
        {LiveDenoiseMethod::smoothing, -1, 0},
        {std::nullopt, 0.4, 0.4},
        {std::nullopt, nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        auto editor = EditorViewModel::create();
        EditAdjustments current;
        current.liveDenoiseMethod = c.current;
        // The method is looked up in the editor's adjustments, so these must be set before the
        // amount is applied.
        editor->setAdjustments(current);

        EditAdjustments value;  // the value being changed has no method of its own
        const double stored = editor->applyLiveDenoiseAmount(c.amount, value);
        // Also proves that NaN was replaced, because a NaN result would compare unequal to the
        // expected 0.
        EXPECT_EQ(stored, c.stored);
        // An empty optional is unequal to wavelet, so the cases without a method go to the other
        // branch together with smoothing.
        if (c.current == LiveDenoiseMethod::wavelet) {
            EXPECT_EQ(value.waveletDenoiseStrength, c.stored);
            EXPECT_EQ(value.denoise, 0);
            EXPECT_EQ(value.liveDenoiseMethod, std::nullopt);  // the method is read, not written
        } else {
            EXPECT_EQ(value.denoise, c.stored);
            // A missing method becomes smoothing; a smoothing model leaves the value's alone.
            EXPECT_EQ(value.liveDenoiseMethod, c.current ? std::nullopt : std::optional(LiveDenoiseMethod::smoothing));
        }
    }
}

TEST(EditorLiveDenoise, ASmoothingValueKeepsItsMethod) {
    auto editor = EditorViewModel::create();
    EditAdjustments current;
    current.liveDenoiseMethod = LiveDenoiseMethod::smoothing;
    editor->setAdjustments(current);
    EditAdjustments value;
    value.liveDenoiseMethod = LiveDenoiseMethod::wavelet;  // changed elsewhere, not by this call
    // The amount lands in denoise although the value itself says wavelet: the editor's method
    // picks the field.
    editor->applyLiveDenoiseAmount(0.5, value);
    EXPECT_EQ(value.liveDenoiseMethod, LiveDenoiseMethod::wavelet);
    EXPECT_EQ(value.denoise, 0.5);
}

// ---- neural denoise ----

TEST(EditorNeuralDenoise, NeedsApplyUnlessBakedAtThePanelStrength) {
    auto editor = EditorViewModel::create();
    editor->setDenoiseBakeApplied(true);
    editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 10});
    // At 0.5 there is nothing to apply, even though the committed bake has another method and
    // strength.
    editor->setNeuralDenoiseStrength(0.5);
    EXPECT_FALSE(editor->neuralDenoiseNeedsApply());
    editor->setNeuralDenoiseStrength(10);
    EXPECT_TRUE(editor->neuralDenoiseNeedsApply());  // a wavelet bake is not a neural one
    editor->setCommittedDenoise({DenoiseBakeMethod::neural, 10});
    EXPECT_FALSE(editor->neuralDenoiseNeedsApply());
    editor->setNeuralDenoiseStrength(12);
    EXPECT_TRUE(editor->neuralDenoiseNeedsApply());
    // NaN is unequal to the committed 10, so a bare comparison of strengths would ask for an apply
    // here.
    editor->setNeuralDenoiseStrength(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(editor->neuralDenoiseNeedsApply());
}

TEST(EditorNeuralDenoise, SyncResetsThePanelToTheAppliedState) {
    auto editor = EditorViewModel::create();
    editor->setNeuralDenoiseSelected(true);
    editor->setNeuralDenoiseStrength(22);
    // The panel's 22 was never committed, so the sync has to replace it with the committed 14.
    editor->setCommittedDenoise({DenoiseBakeMethod::neural, 14});
    editor->syncNeuralDenoiseSelection();
    EXPECT_FALSE(editor->neuralDenoiseSelected());
    EXPECT_EQ(editor->neuralDenoiseStrength(), 14);

    // A wavelet strength does not carry over to the neural panel, which returns to 10. Keeping 14
    // here makes the two outcomes distinguishable.
    editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 14});
    // Created after the first sync, so the change from true to false made there is not counted.
    QSignalSpy selected(editor.get(), &EditorViewModel::neuralDenoiseSelectedChanged);
    editor->syncNeuralDenoiseSelection();
    EXPECT_EQ(editor->neuralDenoiseStrength(), 10);
    EXPECT_EQ(selected.count(), 0);  // already false
}

// ---- faces and the restore configuration ----

TEST(EditorRestoreConfiguration, DisabledFaceRecordsNeedADetectionExtent) {
    auto editor = EditorViewModel::create();
    // The last value of a face says whether it is enabled; only the first face, with false, can
    // produce a record.
    editor->setDetectedFaces(
        {{QUuid::createUuid(), QRectF(10, 20, 30, 40), false}, {QUuid::createUuid(), QRectF(50, 50, 10, 10), true}});
    EXPECT_TRUE(editor->disabledFaceRecords().empty());  // zero extent
    editor->setFaceDetectionExtent(QRectF(0, 0, 1, 100));
    EXPECT_TRUE(editor->disabledFaceRecords().empty());  // 1 pixel wide
    editor->setFaceDetectionExtent(QRectF(0, 0, 100, 200));
    const auto records = editor->disabledFaceRecords();
    ASSERT_EQ(records.size(), 1u);
    // Each side is divided by the extent's: 10/100 and 20/200 for the corner, 30/100 and 40/200
    // for the size. The vertical position is not flipped.
    EXPECT_EQ(records[0], (SidecarDisabledFace{0.1, 0.1, 0.3, 0.2}));
}

TEST(EditorRestoreConfiguration, PendingFacesWinOverDetectedOnes) {
    auto editor = EditorViewModel::create();
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));
    editor->setSelectedFaceModel(FaceRestoreModelID::gfpgan13);
    editor->setDeblurMode(RestoreDeblurMode::reds);
    editor->setRestoreScaleChoice(2);
    editor->setUseRealESRGAN(false);
    editor->setEsrganBlend(0.4);
    // With an extent of 100 by 100 the box at 10, 10 of size 20 becomes 0.1, 0.1, 0.2, 0.2.
    editor->setFaceDetectionExtent(QRectF(0, 0, 100, 100));
    editor->setDetectedFaces({{QUuid::createUuid(), QRectF(10, 10, 20, 20), false}});

    auto configuration = editor->currentRestoreConfiguration();
    EXPECT_EQ(configuration.faceMode, RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));
    EXPECT_EQ(configuration.faceModel, FaceRestoreModelID::gfpgan13);
    EXPECT_EQ(configuration.deblurMode, RestoreDeblurMode::reds);
    EXPECT_EQ(configuration.scale, 2);
    EXPECT_FALSE(configuration.useRealESRGAN);
    EXPECT_EQ(configuration.esrganBlend, 0.4);
    EXPECT_EQ(configuration.disabledFaces, (std::vector{SidecarDisabledFace{0.1, 0.1, 0.2, 0.2}}));

    // Already in fractions and unlike the detected face, so the result shows which of the two
    // lists was used.
    const std::vector pending{SidecarDisabledFace{0.5, 0.5, 0.1, 0.1}};
    editor->setPendingDisabledFaces(pending);
    EXPECT_EQ(editor->currentRestoreConfiguration().disabledFaces, pending);
    editor->setPendingDisabledFaces(std::vector<SidecarDisabledFace>{});  // present but empty still wins
    EXPECT_TRUE(editor->currentRestoreConfiguration().disabledFaces.empty());
}

// ---- undo pushes and drags ----

TEST(EditorUndoPush, KeepsTheNewest50AndEmptiesRedo) {
    auto editor = EditorViewModel::create();
    // Exposures 0 to 50 make 51 entries, one more than the stack holds, so entry 0 has to go.
    for (int i = 0; i < 51; ++i) editor->pushAdjustmentUndo(withExposure(i));
    ASSERT_EQ(editor->undoStack().size(), 50u);
    EXPECT_EQ(editor->undoStack().front().adjustmentsValue()->exposure, 1);  // the oldest is gone
    EXPECT_EQ(editor->undoStack().back().adjustmentsValue()->exposure, 50);

    // Filled after the loop and before the spies exist, so the single redo signal counted below is
    // the one from emptying it.
    editor->setRedoStack({EditorUndoEntry::adjustments(withExposure(-1))});
    QSignalSpy redo(editor.get(), &EditorViewModel::redoStackChanged);
    QSignalSpy last(editor.get(), &EditorViewModel::lastAIPixelBakeChanged);
    const Image image = imageOfSize(4, 4);
    editor->pushPixelBakeUndo(AIPixelBakeKind::inpaint, snapshot(image), snapshot(image));
    EXPECT_TRUE(editor->redoStack().empty());
    EXPECT_EQ(redo.count(), 1);
    EXPECT_EQ(editor->lastAIPixelBake(), AIPixelBakeKind::inpaint);
    EXPECT_EQ(last.count(), 1);
    EXPECT_TRUE(editor->undoStack().back().isPixelBake(AIPixelBakeKind::inpaint));
    // The bake went onto a full stack and counts towards the same limit of 50 as the adjustment
    // entries.
    EXPECT_EQ(editor->undoStack().size(), 50u);
}

TEST(EditorUndoPush, ADragRecordsOneEntryOnlyWhenItChangedSomething) {
    auto editor = EditorViewModel::create();
    QSignalSpy undo(editor.get(), &EditorViewModel::undoStackChanged);
    editor->commitAdjustmentGesture();  // no baseline: nothing
    EXPECT_EQ(undo.count(), 0);

    const EditAdjustments start = withExposure(0.1);
    editor->setAdjustments(start);
    // A set baseline means a drag is in progress, and it stays so until the commit clears it.
    editor->setGestureBaseline(start);
    editor->registerAdjustmentUndo();  // held by the drag
    editor->setAdjustments(withExposure(0.2));
    // The exposure differs from the baseline at this moment, yet no entry may appear: the
    // comparison belongs to the commit.
    editor->registerAdjustmentUndo();
    editor->setAdjustments(start);  // back where it began
    editor->commitAdjustmentGesture();
    EXPECT_FALSE(editor->gestureBaseline());
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_EQ(undo.count(), 0);

    editor->setGestureBaseline(start);
    editor->setAdjustments(withExposure(0.7));
    editor->commitAdjustmentGesture();
    ASSERT_EQ(editor->undoStack().size(), 1u);
    // The entry holds the state from before the drag, not the 0.7 it ended with, so that undo can
    // return to it.
    EXPECT_EQ(*editor->undoStack()[0].adjustmentsValue(), start);

    editor->registerAdjustmentUndo();  // no drag: the current adjustments are recorded
    EXPECT_EQ(editor->undoStack().size(), 2u);
}

TEST(EditorUndoPush, CaptureCopiesTheBakeFlags) {
    auto editor = EditorViewModel::create();
    editor->setFaceRestoreApplied(true);
    editor->setCommittedDenoise({DenoiseBakeMethod::neural, 20});
    editor->setSuperResScale(4);
    editor->setToolDeblurApplied(true);
    editor->setAppliedRestoreConfiguration(restoreConfiguration(4));
    const auto flags = editor->captureBakeFlags();
    EXPECT_TRUE(flags.faceRestoreApplied);
    EXPECT_EQ(flags.denoise, (DenoiseSettings{DenoiseBakeMethod::neural, 20}));
    EXPECT_EQ(flags.superResScale, 4);
    EXPECT_TRUE(flags.toolDeblurApplied);
    ASSERT_TRUE(flags.restoreConfiguration);
    EXPECT_EQ(flags.restoreConfiguration->scale, 4);
    // Never set above, so the capture must leave it false.
    EXPECT_FALSE(flags.colorizeApplied);
}

// ---- small queries ----

TEST(EditorQueries, DenoiseAndRestoreResults) {
    auto editor = EditorViewModel::create();
    EXPECT_FALSE(editor->hasDenoiseResult());
    EXPECT_FALSE(editor->hasRestoreBakeResult());
    EXPECT_FALSE(editor->undoHasRestoreBake());

    // The same image serves as before and after, since the queries go by the kind of the entry.
    const Image image = imageOfSize(4, 4);
    editor->pushPixelBakeUndo(AIPixelBakeKind::denoise, snapshot(image), snapshot(image));
    EXPECT_TRUE(editor->hasDenoiseResult());
    editor->pushPixelBakeUndo(AIPixelBakeKind::restore, snapshot(image), snapshot(image));
    EXPECT_TRUE(editor->undoHasRestoreBake());

    // Scale 1 without deblurring amounts to no result, even with a restore bake on the undo stack:
    // this query follows the applied configuration, unlike undoHasRestoreBake.
    editor->setAppliedRestoreConfiguration(restoreConfiguration(1, RestoreDeblurMode::off));
    EXPECT_FALSE(editor->hasRestoreBakeResult());
    editor->setAppliedRestoreConfiguration(restoreConfiguration(1, RestoreDeblurMode::gopro));
    EXPECT_TRUE(editor->hasRestoreBakeResult());
    // With the configuration gone, the scale of 2 alone has to give the answer.
    editor->setAppliedRestoreConfiguration(std::nullopt);
    editor->setSuperResScale(2);
    EXPECT_TRUE(editor->hasRestoreBakeResult());
}

}  // namespace
