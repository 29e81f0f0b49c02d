/*
 * Retries the kept edits first and turns the person's answer into a decision only if some remain.
 * Choosing export starts a task that is not awaited here, so the decision comes back before the
 * copies are finished.
 */
#include "App/KeptEditsQuestion.h"

#include "App/ShellDialogs.h"
#include "Editor/UnsavedEdits.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/Tasks.h"

#include <vector>

namespace quill {
namespace {

void exportKeptEdits(std::shared_ptr<MacWorkspaceModel> workspace) {
    if (!workspace) return;
    std::vector<QString> photos;
    // Copied out now, so the task exports the photos kept at this moment.
    for (const QString& photo : UnsavedEdits::shared().photos()) photos.push_back(photo);
    TaskHandle::start([workspace = std::move(workspace), photos = std::move(photos)](CancellationToken) {
        return workspace->exportMultiple(photos, std::nullopt, std::nullopt, true);
    });
}

}  // namespace

QCoro::Task<KeptEditsDecision> askAboutKeptEdits(std::shared_ptr<MacWorkspaceModel> exportFrom) {
    UnsavedEdits& kept = UnsavedEdits::shared();
    auto retrying = kept.retry();
    co_await retrying;
    if (kept.isEmpty()) co_return KeptEditsDecision::noneKept;
    switch (ShellDialogs::current().askQuitWithUnsavedEdits(kept.photos())) {
    case ShellDialogs::UnsavedEditsAnswer::quitAnyway: co_return KeptEditsDecision::quit;
    case ShellDialogs::UnsavedEditsAnswer::cancel: co_return KeptEditsDecision::stay;
    case ShellDialogs::UnsavedEditsAnswer::exportCopies: break;
    }
    // With a null workspace nothing is exported, yet the answer is still stay.
    exportKeptEdits(std::move(exportFrom));
    co_return KeptEditsDecision::stay;
}

}  // namespace quill
