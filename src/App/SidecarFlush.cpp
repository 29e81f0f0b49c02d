/*
 * Waits for the selected photo's sidecar to be saved, unless a test has put its own function in
 * the static slot that testFlush() hands out.
 */
#include "App/SidecarFlush.h"

#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"

namespace quill {
namespace {

SidecarFlush& testFlush() {
    static SidecarFlush flush;
    return flush;
}

}  // namespace

QCoro::Task<bool> flushSidecarOnQuit(std::shared_ptr<MacWorkspaceModel> workspace) {
    // Asked before the checks below, so a test's function is called even for a null workspace.
    if (testFlush()) co_return co_await testFlush()(std::move(workspace));
    if (!workspace || !workspace->selectedImageURL() || !workspace->editor().hasPhoto()) co_return true;
    const auto profile = workspace->profiles().activeProfile();
    auto saving = workspace->editor().saveSidecar(*workspace->selectedImageURL(),
                                                  profile ? std::optional<QUuid>(profile->id) : std::nullopt);
    co_return co_await saving;
}

void setSidecarFlushForTesting(SidecarFlush flush) { testFlush() = std::move(flush); }

}  // namespace quill
