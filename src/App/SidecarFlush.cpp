#include "App/SidecarFlush.h"

#include "Library/MacWorkspaceModel.h"

namespace quill {
namespace {

SidecarFlush& testFlush() {
    static SidecarFlush flush;
    return flush;
}

}  // namespace

QCoro::Task<bool> flushSidecarOnQuit(std::shared_ptr<MacWorkspaceModel> workspace) {
    if (testFlush()) co_return co_await testFlush()(std::move(workspace));
    if (!workspace || !workspace->selectedImageURL() || !workspace->editor().hasPhoto()) co_return true;
    // The editor's sidecar save for the selected photo is awaited here once the
    // editor can save; until then an open photo has no edits to lose.
    co_return true;
}

void setSidecarFlushForTesting(SidecarFlush flush) { testFlush() = std::move(flush); }

}  // namespace quill
