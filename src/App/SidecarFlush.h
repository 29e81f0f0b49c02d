#pragma once
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// Writing the sidecar of the photo a main window shows before the window closes.
//
// flushSidecarOnQuit(workspace): nothing to write (true) when the workspace has
// no selected photo or its editor holds none; otherwise the editor's sidecar save
// for the selected photo with the active profile's identifier: true when written,
// false when the write failed (the editor then shows why in its status line).
// Never throws. The workspace is held until the write ends. Main thread.
namespace quill {

class MacWorkspaceModel;

QCoro::Task<bool> flushSidecarOnQuit(std::shared_ptr<MacWorkspaceModel> workspace);

// Tests: replaces the flush (an empty function restores the real one).
using SidecarFlush = std::function<QCoro::Task<bool>(std::shared_ptr<MacWorkspaceModel>)>;
void setSidecarFlushForTesting(SidecarFlush flush);

}  // namespace quill
