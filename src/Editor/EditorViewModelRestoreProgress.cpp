// EditorViewModel: the weighted progress of a restore run, stage by stage, with
// reports from the services' threads carried to the main thread, and the Cancel
// action of the progress panel.
#include "Editor/EditorViewModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace quill {

namespace {

double steadySeconds() {
    // A steady clock keeps the time-left estimate unaffected by changes to the system time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void EditorViewModel::beginRestoreProgress() {
    // Each new period number makes reports still queued from an earlier stage or run fail the
    // period check.
    ++restoreProgressPeriod_;
    setRestoreProgressAllowed(true);
    setRestoreProgress(0.0);
    setRestoreProgressStageStart(0);
    setRestoreProgressStageWeight(0);
    restoreStageTimeLeft_.reset();
    setRestoreTimeLeft(std::nullopt);
}

void EditorViewModel::endRestoreProgress() {
    ++restoreProgressPeriod_;
    setRestoreProgressAllowed(false);
    setRestoreProgress(std::nullopt);
    setRestoreProgressStageStart(0);
    setRestoreProgressStageWeight(0);
    restoreStageTimeLeft_.reset();
    setRestoreTimeLeft(std::nullopt);
}

void EditorViewModel::beginRestoreStage(double weight, bool estimatesTimeLeft) {
    if (!restoreProgressAllowed_) return;
    ++restoreProgressPeriod_;
    // A stage starts where the bar stands, so stages add up in the order they run without knowing
    // each other's weights.
    setRestoreProgressStageStart(std::clamp(restoreProgress_.value_or(0.0), 0.0, 1.0));
    setRestoreProgressStageWeight(std::max(weight, 0.0));
    restoreStageTimeLeft_ = estimatesTimeLeft ? std::optional<StageTimeLeft>(StageTimeLeft()) : std::nullopt;
    setRestoreTimeLeft(std::nullopt);
    reportRestoreStageProgress(0.0);
}

void EditorViewModel::reportRestoreStageProgress(double fraction) { applyRestoreStageProgress(fraction, steadySeconds()); }

void EditorViewModel::reportRestoreStageProgress(double fraction, std::uint64_t period, double seconds) {
    // Only reports carried over from a service thread pass through this check; the overload
    // without a period applies directly to the current stage.
    if (period == restoreProgressPeriod_) applyRestoreStageProgress(fraction, seconds);
}

void EditorViewModel::applyRestoreStageProgress(double fraction, double seconds) {
    if (!restoreProgressAllowed_) return;
    const double done = std::clamp(fraction, 0.0, 1.0) * restoreProgressStageWeight_;
    // With a stage start of 0.3 and a weight of 0.5, a fraction of 0.4 shows 0.3 + 0.2 = 0.5. The
    // cap at 1 absorbs rounding in the summed weights.
    setRestoreProgress(std::min(restoreProgressStageStart_ + done, 1.0));
    if (restoreStageTimeLeft_) setRestoreTimeLeft(restoreStageTimeLeft_->report(fraction, seconds));
}

void EditorViewModel::finishRestoreStage() {
    if (!restoreProgressAllowed_) return;
    ++restoreProgressPeriod_;
    // Moves to the full end of the stage even if its last report fell short, then makes that the
    // new start with weight 0, so a further direct report cannot move the bar.
    const double reached = std::min(restoreProgressStageStart_ + restoreProgressStageWeight_, 1.0);
    setRestoreProgress(reached);
    setRestoreProgressStageStart(reached);
    setRestoreProgressStageWeight(0);
    restoreStageTimeLeft_.reset();
    setRestoreTimeLeft(std::nullopt);
}

std::function<void(double)> EditorViewModel::restoreStageProgressHandler() {
    // The period is captured when the handler is made, so it must be requested after
    // beginRestoreStage; one made earlier has all its reports dropped. The weak pointer lets the
    // model go away while a service still reports.
    return [weak = weak_from_this(), period = restoreProgressPeriod_](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, period, fraction, seconds = steadySeconds()] {
                if (auto model = weak.lock()) model->reportRestoreStageProgress(fraction, period, seconds);
            },
            Qt::QueuedConnection);
    };
}

void EditorViewModel::cancelRestore() {
    // Progress is shut off before the task is cancelled, so stage calls from a run that is still
    // unwinding do nothing and cannot bring the bar back. The processing flag is left to
    // finishRestoreRun, once the run has really ended.
    ++restoreProgressPeriod_;
    setRestoreProgressAllowed(false);
    if (restoreTask_.isValid()) restoreTask_.cancel();
    setRestoreProgress(std::nullopt);
    restoreStageTimeLeft_.reset();
    setRestoreTimeLeft(std::nullopt);
    setStatusMessage(StatusMessage("status.restoreCancelled"));
}

}  // namespace quill
