/*
 * Pins down the state a new EditorViewModel starts in, which assignments emit a change signal, how
 * memory pressure trims the history and how long running work keeps the model alive. Signal tests
 * attach a QSignalSpy, assign values and compare the count; a spy attached before the setup
 * assignments would count those too. Memory pressure arrives as a posted notification and is
 * handled later, so its tests have to run the event loop. Task tests use the fake operations,
 * whose gate holds a coroutine mid-run until the test resumes it on the same thread.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

TEST(EditorViewModelInit, StartsEmptyWithTheTablesValues) {
    auto catalog = std::make_shared<FakeModelCatalog>();
    // With no saved model and only gfpgan12 available, the catalogue skips gfpgan14 and answers
    // gfpgan12. As gfpgan14 is its fallback, the value checked below shows that the lookup really
    // took place.
    catalog->faceModels = {FaceRestoreModelID::gfpgan12};
    auto editor = EditorViewModel::create(withModels(catalog));

    EXPECT_EQ(editor->adjustments(), EditAdjustments::defaultValue());
    EXPECT_EQ(editor->cleanAdjustments(), EditAdjustments::defaultValue());
    EXPECT_EQ(editor->selectedTool(), EditorTool::light);
    EXPECT_EQ(editor->faceMode(), RestoreFaceMode::protect());
    EXPECT_EQ(editor->selectedFaceModel(), FaceRestoreModelID::gfpgan12);  // the saved-model lookup
    EXPECT_EQ(editor->faceRestoreModel(), FaceRestoreModelID::gfpgan12);
    EXPECT_EQ(editor->deblurMode(), RestoreDeblurMode::off);
    // No method chosen but a strength of 10: the strength has a value even while no denoise is
    // committed.
    EXPECT_EQ(editor->committedDenoise(), (DenoiseSettings{std::nullopt, 10}));
    EXPECT_EQ(editor->cleanDenoise(), (DenoiseSettings{std::nullopt, 10}));
    EXPECT_EQ(editor->restoreScaleChoice(), 1);
    EXPECT_EQ(editor->superResScale(), 1);
    EXPECT_TRUE(editor->useRealESRGAN());
    EXPECT_EQ(editor->esrganBlend(), 0.7);
    EXPECT_EQ(editor->neuralDenoiseStrength(), 10);
    EXPECT_EQ(editor->inpaintBrushSize(), 28);
    EXPECT_EQ(editor->inpaintEdgeSoftness(), 0.2);
    EXPECT_TRUE(editor->inpaintMaskVisible());
    EXPECT_EQ(editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::unknown);
    EXPECT_EQ(editor->cutoutPreviewBackdrop(), CutoutPreviewBackdrop::transparent);
    EXPECT_EQ(editor->faceEngineLabel(), L10n::text("engine.classic"));
    EXPECT_EQ(editor->denoiseEngineLabel(), L10n::text("engine.classic"));
    EXPECT_EQ(editor->deblurEngineLabel(), L10n::text("engine.classic"));
    EXPECT_EQ(editor->srEngineLabel(), L10n::text("engine.lanczos"));
    // The checks above compare two lookups, which would agree even if both gave the wrong text;
    // the literal ties the label to the actual English wording.
    EXPECT_EQ(editor->faceEngineLabel(), QStringLiteral("Classic"));
    EXPECT_FALSE(editor->fullCIImage());
    EXPECT_TRUE(editor->originalImage().isNull());
    EXPECT_FALSE(editor->restoreTask().isValid());
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_FALSE(editor->hasUnsavedChanges());
    EXPECT_EQ(EditorViewModel::maxUndoLevels, 50);
}

// Both models are alive at once, so different addresses do mean two serializers and not one that
// was freed and reused.
TEST(EditorViewModelInit, TwoModelsHaveTheirOwnSessionAndSerializer) {
    auto a = EditorViewModel::create();
    auto b = EditorViewModel::create();
    EXPECT_FALSE(a->loadSession().isNull());
    EXPECT_NE(a->loadSession(), b->loadSession());
    EXPECT_NE(&a->previewRenderSerializer(), &b->previewRenderSerializer());
}

// ---- observation ----

TEST(EditorViewModelObservation, EqualAssignmentsAreSilentAndChangesNotifyOnce) {
    auto editor = EditorViewModel::create();
    QSignalSpy processing(editor.get(), &EditorViewModel::isProcessingChanged);
    // False is already the starting value, so this assignment must stay silent.
    editor->setIsProcessing(false);
    EXPECT_EQ(processing.count(), 0);
    editor->setIsProcessing(true);
    EXPECT_EQ(processing.count(), 1);

    QSignalSpy adjustments(editor.get(), &EditorViewModel::adjustmentsChanged);
    editor->setAdjustments(EditAdjustments::defaultValue());
    EXPECT_EQ(adjustments.count(), 0);
    EditAdjustments changed;
    changed.exposure = 0.5;
    editor->setAdjustments(changed);
    // Repeats the value just set; the two calls together count once.
    editor->setAdjustments(changed);
    EXPECT_EQ(adjustments.count(), 1);

    QSignalSpy status(editor.get(), &EditorViewModel::statusMessageChanged);
    editor->setStatusMessage(StatusMessage("status.reset"));
    editor->setStatusMessage(StatusMessage("status.reset"));
    // Same key but other arguments, which makes it a different message. The first and third
    // assignments notify, the second does not.
    editor->setStatusMessage(StatusMessage("status.reset", {"x"}));
    EXPECT_EQ(status.count(), 2);

    QSignalSpy mode(editor.get(), &EditorViewModel::faceModeChanged);
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan12));  // same case, other model
    EXPECT_EQ(mode.count(), 2);
}

TEST(EditorViewModelObservation, NaNAlwaysNotifies) {
    auto editor = EditorViewModel::create();
    // NaN compares unequal to itself, so a setter that skips equal values sees a change in each
    // assignment, even of the same NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QSignalSpy blend(editor.get(), &EditorViewModel::esrganBlendChanged);
    editor->setEsrganBlend(nan);
    editor->setEsrganBlend(nan);
    EXPECT_EQ(blend.count(), 2);

    QSignalSpy progress(editor.get(), &EditorViewModel::restoreProgressChanged);
    editor->setRestoreProgress(nan);
    editor->setRestoreProgress(nan);
    EXPECT_EQ(progress.count(), 2);

    QSignalSpy adjustments(editor.get(), &EditorViewModel::adjustmentsChanged);
    EditAdjustments withNaN;
    // One NaN field is enough to make the whole struct unequal to its own copy.
    withNaN.exposure = nan;
    editor->setAdjustments(withNaN);
    editor->setAdjustments(withNaN);
    EXPECT_EQ(adjustments.count(), 2);
}

TEST(EditorViewModelObservation, ImagesCompareByIdentity) {
    auto editor = EditorViewModel::create();
    const Image image = imageOfSize(400, 300);
    // Assigned before the spies exist, so the counts below start from an image that is already in
    // place.
    editor->setFullCIImage(image);
    QSignalSpy full(editor.get(), &EditorViewModel::fullCIImageChanged);
    QSignalSpy generation(editor.get(), &EditorViewModel::lensBlurSourceGenerationChanged);
    const auto before = editor->lensBlurSourceGeneration();

    editor->setFullCIImage(image);  // the same object
    EXPECT_EQ(full.count(), 0);
    EXPECT_EQ(generation.count(), 0);
    EXPECT_EQ(editor->lensBlurSourceGeneration(), before);

    editor->setFullCIImage(imageOfSize(400, 300));  // an equal-looking but other image
    EXPECT_EQ(full.count(), 1);
    EXPECT_EQ(editor->lensBlurSourceGeneration(), before + 1);
    // Clearing is one change and the repeat is none: with the replacement above that makes two
    // signals, and the generation moves in step with them.
    editor->setFullCIImage(std::nullopt);
    editor->setFullCIImage(std::nullopt);
    EXPECT_EQ(full.count(), 2);
    EXPECT_EQ(editor->lensBlurSourceGeneration(), before + 2);

    QSignalSpy preview(editor.get(), &EditorViewModel::previewImageChanged);
    QImage shown(8, 8, QImage::Format_RGBA8888);
    shown.fill(Qt::white);
    editor->setPreviewImage(shown);
    // QImage shares its data on copy, so this is the same picture to the setter although it is
    // another QImage object.
    editor->setPreviewImage(QImage(shown));  // a copy shares the cache key
    EXPECT_EQ(preview.count(), 1);
    QImage edited = shown;
    edited.setPixel(0, 0, 0);  // detaches: a new cache key
    editor->setPreviewImage(edited);
    EXPECT_EQ(preview.count(), 2);
    // Going from a picture to a null image is the third change; two null images share the same
    // cache key, so the second one is silent.
    editor->setPreviewImage(QImage());
    editor->setPreviewImage(QImage());
    EXPECT_EQ(preview.count(), 3);
}

TEST(EditorViewModelObservation, NewWorkingImageEmptiesTheLensBlurDepthCache) {
    // The callback refers to this counter, so it is declared before the editor and outlives it.
    int emptied = 0;
    EditorServices services;
    services.emptyLensBlurDepthCache = [&] { ++emptied; };
    auto editor = EditorViewModel::create(services);
    const Image image = imageOfSize(10, 10);
    editor->setFullCIImage(image);
    // The same image again must not empty the cache a second time, as depth computed for it still
    // applies.
    editor->setFullCIImage(image);
    EXPECT_EQ(emptied, 1);
}

TEST(EditorViewModelObservation, TypesWithoutEqualityAlwaysNotify) {
    auto editor = EditorViewModel::create();
    QSignalSpy canvas(editor.get(), &EditorViewModel::inpaintMaskCanvasChanged);
    QSignalSpy configuration(editor.get(), &EditorViewModel::appliedRestoreConfigurationChanged);
    QSignalSpy properties(editor.get(), &EditorViewModel::sourceImagePropertiesChanged);
    QSignalSpy undo(editor.get(), &EditorViewModel::undoStackChanged);
    QSignalSpy redo(editor.get(), &EditorViewModel::redoStackChanged);
    QSignalSpy service(editor.get(), &EditorViewModel::faceRestoreModelChanged);
    // The second round assigns exactly what the first one left. A count of 2 on each spy therefore
    // shows that these setters notify without comparing.
    for (int i = 0; i < 2; ++i) {
        editor->setInpaintMaskCanvas(nullptr);
        editor->setAppliedRestoreConfiguration(std::nullopt);
        editor->setSourceImageProperties(std::nullopt);
        editor->setUndoStack({});
        editor->setRedoStack({});
        // Assigns the model's own current value, so a comparison, if there were one, would find no
        // change in either round.
        editor->setFaceRestoreModel(editor->faceRestoreModel());
    }
    for (auto* spy : {&canvas, &configuration, &properties, &undo, &redo, &service}) EXPECT_EQ(spy->count(), 2);
}

TEST(EditorViewModelObservation, TaskHandlesCompareByIdentity) {
    auto editor = EditorViewModel::create();
    QSignalSpy spy(editor.get(), &EditorViewModel::restoreTaskChanged);
    // The body returns at once, so this handle is finished; finished or not, it is still compared
    // by which task it refers to.
    const TaskHandle task = TaskHandle::start([](CancellationToken) -> QCoro::Task<> { co_return; });
    editor->setRestoreTask(task);
    editor->setRestoreTask(task);
    EXPECT_EQ(spy.count(), 1);
    // The body is the same but the task is another, which counts as a change. Emptying the handle
    // is the third change, and emptying it again is silent.
    editor->setRestoreTask(TaskHandle::start([](CancellationToken) -> QCoro::Task<> { co_return; }));
    editor->setRestoreTask({});
    editor->setRestoreTask({});
    EXPECT_EQ(spy.count(), 3);
}

TEST(EditorViewModelObservation, ChoosingAToolOtherThanLensBlurEndsHotspotPlacement) {
    auto editor = EditorViewModel::create();
    editor->setSelectedTool(EditorTool::lensBlur);
    // Set once lens blur is the selected tool, so that the later change of tool has a placement to
    // end.
    editor->setIsSettingFlashHotspot(true);
    QSignalSpy tool(editor.get(), &EditorViewModel::selectedToolChanged);
    QSignalSpy hotspot(editor.get(), &EditorViewModel::isSettingFlashHotspotChanged);

    editor->setSelectedTool(EditorTool::lensBlur);  // unchanged: silent, hotspot kept
    EXPECT_EQ(tool.count(), 0);
    EXPECT_TRUE(editor->isSettingFlashHotspot());

    editor->setSelectedTool(EditorTool::geometry);
    EXPECT_FALSE(editor->isSettingFlashHotspot());
    EXPECT_EQ(hotspot.count(), 1);
    editor->setSelectedTool(EditorTool::light);
    EXPECT_EQ(hotspot.count(), 1);  // already false: silent
}

// ---- memory pressure ----

TEST(EditorViewModelMemoryPressure, KeepsAdjustmentsEntriesInOrderAndEmptiesRedo) {
    auto editor = EditorViewModel::create();
    const Image working = imageOfSize(64, 48);
    editor->setFullCIImage(working);
    EditAdjustments first, second;
    // Different exposures let the test check that the surviving entries keep their order, not just
    // their number.
    first.exposure = 1;
    second.exposure = 2;
    editor->pushAdjustmentUndo(first);
    // This entry sits between two adjustments, so removing it has to close a gap in the middle of
    // the stack.
    editor->pushPixelBakeUndo(AIPixelBakeKind::colorize, snapshot(imageOfSize(64, 48)), snapshot(working));
    editor->pushAdjustmentUndo(second);
    // Comes after the pushes, because a push empties the redo stack.
    editor->setRedoStack({EditorUndoEntry::adjustments(first)});
    editor->setColorizeApplied(true);

    QSignalSpy undo(editor.get(), &EditorViewModel::undoStackChanged);
    QSignalSpy redo(editor.get(), &EditorViewModel::redoStackChanged);
    NotificationCenter::shared().post(QString::fromUtf8(Notifications::kDidReceiveMemoryPressure));
    EXPECT_EQ(editor->undoStack().size(), 3u);  // handled as separate work, not inside post()
    // Runs events until the queued handling has taken place; checking straight after post() would
    // see the old stack.
    ASSERT_TRUE(waitUntil([&] { return undo.count() == 1; }));

    ASSERT_EQ(editor->undoStack().size(), 2u);
    EXPECT_EQ(*editor->undoStack()[0].adjustmentsValue(), first);
    EXPECT_EQ(*editor->undoStack()[1].adjustmentsValue(), second);
    EXPECT_TRUE(editor->redoStack().empty());
    EXPECT_EQ(redo.count(), 1);
    // The history loses its images but the canvas keeps its own: the colourisation stays applied
    // and reported, though it can no longer be undone.
    EXPECT_TRUE(editor->fullCIImage()->isSameAs(working));
    EXPECT_TRUE(editor->colorizeApplied());
    EXPECT_EQ(editor->lastAIPixelBake(), AIPixelBakeKind::colorize);
}

TEST(EditorViewModelMemoryPressure, EmptyStacksStillNotify) {
    auto editor = EditorViewModel::create();
    QSignalSpy undo(editor.get(), &EditorViewModel::undoStackChanged);
    QSignalSpy redo(editor.get(), &EditorViewModel::redoStackChanged);
    // Called directly, with both stacks empty, so the signals come at once and need no event loop.
    editor->discardPixelUndoHistory();
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(redo.count(), 1);
}

TEST(EditorViewModelMemoryPressure, AReleasedModelIgnoresTheNotification) {
    auto editor = EditorViewModel::create();
    std::weak_ptr<EditorViewModel> weak = editor;
    NotificationCenter::shared().post(QString::fromUtf8(Notifications::kDidReceiveMemoryPressure));
    editor.reset();  // released before the queued handling runs
    // The posted but unhandled notification must not hold the model by a strong reference, or it
    // would still be alive here.
    EXPECT_TRUE(weak.expired());
    processEvents();  // must not touch the released model (ASan would report it)
}

// ---- tasks and the operations seam ----

TEST(EditorViewModelTasks, AnOperationHoldsTheModelUntilItEnds) {
    auto operations = std::make_shared<FakeEditorOperations>();
    // With a gate set, runRestore suspends after marking the model as processing, which gives the
    // test a run to look at halfway.
    operations->gate = std::make_shared<Gate>();
    auto editor = EditorViewModel::create(withOperations(operations));
    std::weak_ptr<EditorViewModel> weak = editor;

    // A task that holds the model weakly and awaits the run strongly.
    editor->setRestoreTask(TaskHandle::start([weak](CancellationToken) -> QCoro::Task<> {
        // Locked before the first suspension. From then on `model` lives in the coroutine's frame,
        // which keeps the editor alive until the awaited run returns.
        if (auto model = weak.lock()) {
            RestoreRunRequest request;
            request.trigger = RestoreRunTrigger::denoiseChanged;
            co_await model->runRestore(request);
        }
    }));
    // Keeps a handle of the test's own, since the editor that stores the task is about to be let
    // go.
    const TaskHandle task = editor->restoreTask();
    // No events have been processed, so this also shows that start() runs the body straight away,
    // up to the gate.
    ASSERT_EQ(operations->restoreRuns.size(), 1u);
    EXPECT_EQ(operations->restoreRuns[0].trigger, RestoreRunTrigger::denoiseChanged);
    EXPECT_TRUE(editor->isProcessing());
    EXPECT_FALSE(task.isFinished());

    editor.reset();  // the window goes; the run still holds its editor
    ASSERT_FALSE(weak.expired());
    // The gate resumes its waiters inside this call, so the run, the task and the last reference
    // to the editor have ended by the time it returns.
    operations->gate->release();
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(weak.expired());  // released with the run
}

TEST(EditorViewModelTasks, RunsReportSuccessAndFailureThroughTheModel) {
    auto operations = std::make_shared<FakeEditorOperations>();
    auto editor = EditorViewModel::create(withOperations(operations));
    auto run = [&] {
        const TaskHandle task =
            TaskHandle::start([editor](CancellationToken) -> QCoro::Task<> { co_await editor->runRestore({}); });
        // Without a gate the fake run doesn't suspend, so the task is finished as soon as start()
        // returns.
        EXPECT_TRUE(task.isFinished());
    };
    run();
    EXPECT_TRUE(editor->faceRestoreApplied());

    operations->outcome = FakeEditorOperations::Outcome::fail;
    // The successful run left this true; it is reset so that the check below reflects the failed
    // run alone.
    editor->setFaceRestoreApplied(false);
    run();
    EXPECT_FALSE(editor->faceRestoreApplied());
    EXPECT_EQ(editor->statusMessage()->key, QStringLiteral("status.restoreFailed"));
}

// With no operations behind the model, both awaited calls complete without suspending and the
// restore leaves the face flag untouched.
TEST(EditorViewModelTasks, WithoutOperationsRunsEndAtOnce) {
    auto editor = EditorViewModel::create();
    const TaskHandle task = TaskHandle::start([editor](CancellationToken) -> QCoro::Task<> {
        co_await editor->runRestore({});
        co_await editor->refreshFaceCount();
    });
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(editor->faceRestoreApplied());
}

}  // namespace
