#pragma once
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The workspace each main window owns, and what the shell asks of it besides its
// identity and lifetime.
//
// This is the one place where a main window's workspace is made. The library's
// workspace model (MacWorkspaceModel) takes it over once it exists: PageWorkspace
// becomes that type, makePageWorkspace() creates one, and flushSidecarOnQuit()
// awaits its editor's sidecar save for the photo it shows. Until then a window
// holds a plain object, which is all the registry, activation and closing need.
//
// Pages own their workspace through a shared pointer; the registry and
// `activeWorkspace` only watch it (QPointer). Main thread.
namespace quill {

using PageWorkspace = QObject;

std::shared_ptr<PageWorkspace> makePageWorkspace();

// Writes the sidecar of the photo the workspace shows: true when it was written or
// nothing needed writing (no photo selected or loaded), false when the write
// failed; the editor then shows why in its status line. Never throws.
QCoro::Task<bool> flushSidecarOnQuit(std::shared_ptr<PageWorkspace> workspace);

// Tests: replaces the flush (an empty function restores the real one).
using SidecarFlush = std::function<QCoro::Task<bool>(std::shared_ptr<PageWorkspace>)>;
void setSidecarFlushForTesting(SidecarFlush flush);

}  // namespace quill
