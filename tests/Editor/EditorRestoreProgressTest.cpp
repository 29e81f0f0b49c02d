/*
 * Tests the arithmetic and the lifetime of a restore run's progress. A run is opened, goes through
 * weighted stages, and is closed by its end or by a cancel; the value shown is the stage's start
 * plus its weight times the reported fraction. Reports come straight from the main thread or
 * through a handler called on a worker, which queues them for the main thread. Several tests hold
 * on to such a handler past its stage, its run or the editor itself.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace quill;
using namespace quill::test;

namespace {

double progress(const EditorViewModel& editor) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in this
    // function. The fallback of -1 lies outside the range 0 to 1, so the caller's comparison fails
    // too.
    EXPECT_TRUE(editor.restoreProgress().has_value());
    return editor.restoreProgress().value_or(-1);
}

// Calls the handler on a thread of its own and waits until the queued report ran.
void reportFromWorker(const std::function<void(double)>& handler, double fraction) {
    std::thread worker([&] { handler(fraction); });
    // After join() the handler has returned and its report is in the queue, so processEvents()
    // finds it there.
    worker.join();
    processEvents();
}

TEST(EditorRestoreProgress, StagesAddUpTheirWeightsUntilTheRunEnds) {
    auto editor = EditorViewModel::create();
    EXPECT_FALSE(editor->restoreProgress());
    editor->beginRestoreProgress();
    EXPECT_TRUE(editor->restoreProgressAllowed());
    EXPECT_EQ(progress(*editor), 0.0);

    editor->beginRestoreStage(0.275);  // faces
    // Half of the weight 0.275 gives 0.1375. The next stage starts at 0.275, so its own half gives
    // 0.275 + 0.3125 = 0.5875.
    editor->reportRestoreStageProgress(0.5);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.1375);
    editor->finishRestoreStage();
    EXPECT_DOUBLE_EQ(progress(*editor), 0.275);

    editor->beginRestoreStage(0.625);  // upscale
    EXPECT_DOUBLE_EQ(progress(*editor), 0.275);
    editor->reportRestoreStageProgress(0.5);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.5875);
    editor->finishRestoreStage();
    EXPECT_DOUBLE_EQ(progress(*editor), 0.9);

    editor->beginRestoreStage(0.1);  // face paste
    editor->finishRestoreStage();
    EXPECT_DOUBLE_EQ(progress(*editor), 1.0);

    editor->endRestoreProgress();
    EXPECT_FALSE(editor->restoreProgress());
    EXPECT_FALSE(editor->restoreProgressAllowed());
    EXPECT_EQ(editor->restoreProgressStageStart(), 0);
    EXPECT_EQ(editor->restoreProgressStageWeight(), 0);
}

// Only a stage that estimates (the upscale) has a time left, from its second
// advancing report on, through the main-thread entry and the worker's handler alike;
// the next stage, the end and a cancel clear it.
TEST(EditorRestoreProgress, AnEstimatingStageTellsTheTimeLeftAfterItsFirstTiles) {
    auto editor = EditorViewModel::create();
    editor->beginRestoreProgress();
    editor->beginRestoreStage(0.3);  // faces: no estimate
    editor->reportRestoreStageProgress(0.25);
    editor->reportRestoreStageProgress(0.5);
    EXPECT_FALSE(editor->restoreTimeLeft());
    editor->finishRestoreStage();

    editor->beginRestoreStage(0.7, true);  // upscale
    EXPECT_FALSE(editor->restoreTimeLeft());
    reportFromWorker(editor->restoreStageProgressHandler(), 0.1);
    EXPECT_FALSE(editor->restoreTimeLeft());
    reportFromWorker(editor->restoreStageProgressHandler(), 0.2);
    ASSERT_TRUE(editor->restoreTimeLeft());
    // The time left depends on how fast the test happens to run, so no more than its sign is
    // checked.
    EXPECT_GE(*editor->restoreTimeLeft(), 0);
    editor->reportRestoreStageProgress(0.3);
    EXPECT_TRUE(editor->restoreTimeLeft());
    editor->finishRestoreStage();
    EXPECT_FALSE(editor->restoreTimeLeft());

    for (const bool cancel : {false, true}) {
        editor->beginRestoreProgress();
        editor->beginRestoreStage(1, true);
        editor->reportRestoreStageProgress(0.1);
        editor->reportRestoreStageProgress(0.2);
        ASSERT_TRUE(editor->restoreTimeLeft());
        cancel ? editor->cancelRestore() : editor->endRestoreProgress();
        EXPECT_FALSE(editor->restoreTimeLeft()) << cancel;
    }
}

// A fraction of 1.7 counts as 1 and -0.2 as 0, and a lower report within the same stage does move
// the bar back. A weight of -0.3 becomes 0, so a full report leaves the bar at 0.4; 0.4 + 0.9 then
// stops at 1 and not at 1.3.
TEST(EditorRestoreProgress, FractionsAndWeightsAreClamped) {
    auto editor = EditorViewModel::create();
    editor->beginRestoreProgress();
    editor->beginRestoreStage(0.4);
    editor->reportRestoreStageProgress(1.7);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.4);
    editor->reportRestoreStageProgress(-0.2);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.0);
    editor->finishRestoreStage();

    editor->beginRestoreStage(-0.3);
    EXPECT_EQ(editor->restoreProgressStageWeight(), 0);
    editor->reportRestoreStageProgress(1);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.4);
    editor->finishRestoreStage();

    editor->beginRestoreStage(0.9);  // weights past the whole run stop at 1
    editor->finishRestoreStage();
    EXPECT_DOUBLE_EQ(progress(*editor), 1.0);
    editor->setRestoreProgress(1.5);
    editor->beginRestoreStage(0.1);
    EXPECT_EQ(editor->restoreProgressStageStart(), 1.0);
}

TEST(EditorRestoreProgress, WithoutAnOpenRunStagesAndReportsChangeNothing) {
    auto editor = EditorViewModel::create();
    editor->beginRestoreStage(0.5);
    editor->reportRestoreStageProgress(0.5);
    editor->finishRestoreStage();
    EXPECT_FALSE(editor->restoreProgress());
    EXPECT_EQ(editor->restoreProgressStageWeight(), 0);
}

TEST(EditorRestoreProgress, WorkerThreadReportsAreAppliedOnTheMainThread) {
    auto editor = EditorViewModel::create();
    std::vector<QThread*> threads;
    QObject::connect(editor.get(), &EditorViewModel::restoreProgressChanged, editor.get(),
                     [&] { threads.push_back(QThread::currentThread()); });
    editor->beginRestoreProgress();
    editor->beginRestoreStage(0.5);
    // Forgets the changes caused by opening the run and the stage, so that the single entry
    // expected below belongs to the worker's report.
    threads.clear();
    const auto handler = editor->restoreStageProgressHandler();
    std::thread worker([&] { handler(0.5); });
    worker.join();
    EXPECT_DOUBLE_EQ(progress(*editor), 0.0);  // queued, not applied on the worker
    // The queued report is delivered during this wait. 0.5 × 0.5 is 0.25 without rounding, so an
    // exact comparison works.
    ASSERT_TRUE(waitUntil([&] { return editor->restoreProgress() == 0.25; }));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], QCoreApplication::instance()->thread());
}

TEST(EditorRestoreProgress, AReportArrivingAfterItsStageIsDropped) {
    auto editor = EditorViewModel::create();
    editor->beginRestoreProgress();
    editor->beginRestoreStage(0.5);
    // The handler belongs to the stage that was open when it was taken. Its 0.1 is dropped in the
    // second stage, which starts at 0.5, while 0.8 from that stage's own handler gives 0.5 + 0.5 ×
    // 0.8 = 0.9.
    const auto faces = editor->restoreStageProgressHandler();
    editor->finishRestoreStage();
    editor->beginRestoreStage(0.5);
    editor->reportRestoreStageProgress(0.2);
    reportFromWorker(faces, 0.1);  // late: would have put the bar back to 0.55
    EXPECT_DOUBLE_EQ(progress(*editor), 0.6);
    reportFromWorker(editor->restoreStageProgressHandler(), 0.8);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.9);
}

TEST(EditorRestoreProgress, ReportsAfterCancelOrTheEndDoNotBringProgressBack) {
    auto editor = EditorViewModel::create();
    editor->beginRestoreProgress();
    editor->beginRestoreStage(1);
    auto handler = editor->restoreStageProgressHandler();
    editor->cancelRestore();
    EXPECT_FALSE(editor->restoreProgress());
    EXPECT_FALSE(editor->restoreProgressAllowed());
    EXPECT_EQ(editor->statusMessage(), StatusMessage("status.restoreCancelled"));
    reportFromWorker(handler, 0.5);
    EXPECT_FALSE(editor->restoreProgress());

    // Nor do they leak into the next run.
    editor->beginRestoreProgress();
    editor->beginRestoreStage(1);
    // Both runs are in their first stage with weight 1, so neither the weight nor a stage count
    // restarted per run could tell this handler's report from a current one.
    handler = editor->restoreStageProgressHandler();
    editor->endRestoreProgress();
    editor->beginRestoreProgress();
    editor->beginRestoreStage(1);
    reportFromWorker(handler, 0.7);
    EXPECT_DOUBLE_EQ(progress(*editor), 0.0);
}

TEST(EditorRestoreProgress, CancelStopsTheRestoreTaskAndLeavesProcessingToTheRun) {
    auto editor = EditorViewModel::create();
    Gate gate;
    // The gate keeps the task unfinished, so the cancel meets a run that is still going. It marks
    // the task as cancelled but leaves the handle and the processing flag alone; the flag goes
    // down when the run itself winds up.
    TaskHandle run = TaskHandle::start([&](CancellationToken) -> QCoro::Task<> { co_await gate.wait(); });
    editor->setRestoreTask(run);
    editor->setIsProcessing(true);
    editor->cancelRestore();
    EXPECT_TRUE(run.isCancelled());
    EXPECT_EQ(editor->restoreTask(), run);
    EXPECT_TRUE(editor->isProcessing());
    gate.release();
}

TEST(EditorRestoreProgress, AReportForAnEditorThatIsGoneDoesNothing) {
    auto editor = EditorViewModel::create();
    editor->beginRestoreProgress();
    editor->beginRestoreStage(1);
    const auto handler = editor->restoreStageProgressHandler();
    // The handler outlives the editor, so it has to notice that the editor is gone when the report
    // comes.
    editor.reset();
    reportFromWorker(handler, 0.5);  // ASan would report a touch of the released model
}

}  // namespace
