#pragma once
#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The workspace operations behind the Tools menu's multiple-exposure and
// colourise items.
//
// openMultipleExposure(workspace): the workspace's highlighted photos in the
// order of the shown list (orderedSelectedImageURLs); fewer than two: nothing.
// Otherwise the multiple-exposure window opens on them over the key window (else
// the workspace's own window, else none), with multipleExposureExportAction; its
// export asks with the application's export save panel (WorkspaceDialogs), whose
// replace question concerns the file that is finally written.
//
// multipleExposureExportAction(workspace): holds the workspace weakly; called with
// the written file, it does nothing once the workspace is gone, else
// handleMultipleExposureExport. A closed window's workspace is not kept alive.
//
// colorizeOpenPhoto(workspace), holding the workspace until it ends:
//   1. no colourisation model installed: presentColorizeModelRequiredAlert(), stop;
//   2. the editor holds no photo: status "colorize.loadFailed", flagged as an
//      error (a failure must not read as an ordinary message), stop;
//   3. the editor is busy (isProcessing): no colourisation; otherwise
//      runColorizeBake(true), which reports in the editor's own status;
//   4. in both cases the sidecar of the shown photo is written (flushSidecarOnQuit).
//
// presentColorizeModelRequiredAlert(): the application-modal alert
// (ShellDialogs::confirmColorizeModelRequired); OK opens the preferences, where the
// optional models are installed (ShellHandlers::openPreferences: the installed
// handler, else the "quillmarrow.openPreferences" notification); Cancel: nothing.
//
// Main thread.
namespace quill {

class MacWorkspaceModel;

void openMultipleExposure(MacWorkspaceModel& workspace);
std::function<void(const QString& path)> multipleExposureExportAction(MacWorkspaceModel& workspace);

QCoro::Task<> colorizeOpenPhoto(std::shared_ptr<MacWorkspaceModel> workspace);
void presentColorizeModelRequiredAlert();

// Tests: whether a colourisation model counts as installed (none: ask the resolver).
void setColorizeModelAvailableForTesting(std::optional<bool> available);

}  // namespace quill
