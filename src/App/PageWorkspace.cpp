#include "App/PageWorkspace.h"

namespace quill {
namespace {

SidecarFlush& testFlush() {
    static SidecarFlush flush;
    return flush;
}

}  // namespace

std::shared_ptr<PageWorkspace> makePageWorkspace() {
    auto workspace = std::make_shared<PageWorkspace>();
    workspace->setObjectName(QStringLiteral("workspace"));
    return workspace;
}

QCoro::Task<bool> flushSidecarOnQuit(std::shared_ptr<PageWorkspace> workspace) {
    if (testFlush()) co_return co_await testFlush()(std::move(workspace));
    // A workspace without the library model shows no photo: nothing to write.
    co_return true;
}

void setSidecarFlushForTesting(SidecarFlush flush) { testFlush() = std::move(flush); }

}  // namespace quill
