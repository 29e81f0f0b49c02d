// EditorViewModel: the weighted progress of a restore run, stage by stage, with
// reports from the services' threads carried to the main thread, and the Cancel
// action of the progress panel.
#include "Editor/EditorViewModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace quill {

void EditorViewModel::beginRestoreProgress() {
    ++restoreProgressPeriod_;
    setRestoreProgressAllowed(true);
    setRestoreProgress(0.0);
    setRestoreProgressStageStart(0);
    setRestoreProgressStageWeight(0);
}

void EditorViewModel::endRestoreProgress() {
    ++restoreProgressPeriod_;
    setRestoreProgressAllowed(false);
    setRestoreProgress(std::nullopt);
    setRestoreProgressStageStart(0);
    setRestoreProgressStageWeight(0);
}

void EditorViewModel::beginRestoreStage(double weight) {
    if (!restoreProgressAllowed_) return;
    ++restoreProgressPeriod_;
    setRestoreProgressStageStart(std::clamp(restoreProgress_.value_or(0.0), 0.0, 1.0));
    setRestoreProgressStageWeight(std::max(weight, 0.0));
    reportRestoreStageProgress(0.0);
}

void EditorViewModel::reportRestoreStageProgress(double fraction) {
    if (!restoreProgressAllowed_) return;
    const double done = std::clamp(fraction, 0.0, 1.0) * restoreProgressStageWeight_;
    setRestoreProgress(std::min(restoreProgressStageStart_ + done, 1.0));
}

void EditorViewModel::reportRestoreStageProgress(double fraction, std::uint64_t period) {
    if (period == restoreProgressPeriod_) reportRestoreStageProgress(fraction);
}

void EditorViewModel::finishRestoreStage() {
    if (!restoreProgressAllowed_) return;
    ++restoreProgressPeriod_;
    const double reached = std::min(restoreProgressStageStart_ + restoreProgressStageWeight_, 1.0);
    setRestoreProgress(reached);
    setRestoreProgressStageStart(reached);
    setRestoreProgressStageWeight(0);
}

std::function<void(double)> EditorViewModel::restoreStageProgressHandler() {
    return [weak = weak_from_this(), period = restoreProgressPeriod_](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, period, fraction] {
                if (auto model = weak.lock()) model->reportRestoreStageProgress(fraction, period);
            },
            Qt::QueuedConnection);
    };
}

void EditorViewModel::cancelRestore() {
    ++restoreProgressPeriod_;
    setRestoreProgressAllowed(false);
    if (restoreTask_.isValid()) restoreTask_.cancel();
    setRestoreProgress(std::nullopt);
    setStatusMessage(StatusMessage("status.restoreCancelled"));
}

}  // namespace quill
