#pragma once
#include <qcoro/qcorotask.h>

#include <memory>

// Reset All of the Edit menu: the photo open in a workspace back to its state
// without edits, its stored edits removed.
//
// resetAll(workspace), on the workspace's editor:
//   - saved in place since it was opened, with its pre-save state held: asks with
//     the revert alert ("editor.revertAfterSaveMessage"); on OK the photo is put
//     back as it was before the save (MacWorkspaceModel::revertToPreSave: its
//     file first, then the editor), and only once that succeeded are its
//     sidecars and mask files deleted (the cached AI results stay, the editor is
//     not reset). A failed revert keeps every file and shows "status.saveFailed".
//   - otherwise, with unsaved changes or a pixel bake: asks with the reset alert
//     ("editor.resetAllSidecarMessage"); Cancel changes nothing;
//   - otherwise, or after OK: the sidecars, mask files and cached AI results of
//     the selected photo are deleted; the bakes dropped when there are any
//     (resetAllEdits); then resetAdjustments, refreshEngineLabels,
//     prepareInpaintMaskCanvas(false) and markClean, in this order.
// The alerts are ShellDialogs::confirmResetAll. A workspace without an editor
// model does nothing. Main thread.
namespace quill {

class MacWorkspaceModel;

QCoro::Task<> resetAll(std::shared_ptr<MacWorkspaceModel> workspace);

}  // namespace quill
