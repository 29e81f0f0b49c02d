/*
 * Returns the open photo to its unedited state by one of two paths, chosen by whether it was saved
 * in place and the pre-save image is still held. Both ask before discarding work and both delete
 * stored edits through deleteStoredEdits.
 */
#include "App/WorkspaceReset.h"

#include "App/ShellDialogs.h"
#include "Editor/EditorViewModel.h"
#include "Editor/UnsavedEdits.h"
#include "Inpainting/AIBakeDiskCache.h"
#include "Inpainting/InpaintMaskFiles.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/EditSidecarDocument.h"

namespace quill {
namespace {

void deleteStoredEdits(const QString& photo) {
    // Edits kept from a failed save would come back with the next opening.
    UnsavedEdits::shared().forget(photo);
    EditSidecarDocument::deleteSidecars(photo);
    (void)deleteInpaintMaskFiles(photo);  // a file that cannot be removed stays; nothing to add
}

}  // namespace

QCoro::Task<> resetAll(std::shared_ptr<MacWorkspaceModel> workspace) {
    if (!workspace) co_return;
    const std::shared_ptr<EditorViewModel> editor = workspace->editor().viewModel();
    if (!editor) co_return;

    if (editor->didSaveInPlaceSinceOpen() && !editor->sessionOriginalImage().isNull()) {
        if (!ShellDialogs::current().confirmResetAll(QStringLiteral("editor.revertAfterSaveMessage"))) co_return;
        auto reverting = workspace->revertToPreSave();
        // Stored edits are deleted only after this succeeds, so a failed revert leaves them
        // usable.
        if (!co_await reverting) {
            editor->setStatusMessage(StatusMessage("status.saveFailed"));
            co_return;
        }
        if (const auto photo = workspace->selectedImageURL()) deleteStoredEdits(*photo);
        co_return;
    }

    // With neither unsaved changes nor a bake, the test short-circuits: no question appears, but
    // the reset below still runs.
    if ((editor->hasUnsavedChanges() || editor->hasAnyPixelBake()) &&
        !ShellDialogs::current().confirmResetAll(QStringLiteral("editor.resetAllSidecarMessage")))
        co_return;

    if (const auto photo = workspace->selectedImageURL()) {
        deleteStoredEdits(*photo);
        AIBakeDiskCache::invalidate(*photo);
    }
    if (editor->hasAnyPixelBake()) editor->resetAllEdits();
    editor->resetAdjustments();
    editor->refreshEngineLabels();
    editor->prepareInpaintMaskCanvas(false);
    // Comes last so that the clean point records the state the steps above leave.
    editor->markClean();
}

}  // namespace quill
