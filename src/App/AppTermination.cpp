#include "App/AppTermination.h"

#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/ShellDialogs.h"
#include "App/SidecarFlush.h"
#include "Editor/UnsavedEdits.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/Tasks.h"
#include "Views/Shell/WindowFrames.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>

#include <memory>
#include <utility>
#include <vector>

namespace quill::AppTermination {
namespace {

bool& quitting() {
    static bool running = false;
    return running;
}

// The copies go through the active window's multi-export (its sheet shows the
// progress and what failed); the program keeps running, so the person quits again
// once the copies are written.
void exportKeptEdits(const std::vector<std::shared_ptr<MacWorkspaceModel>>& workspaces) {
    MacWorkspaceModel* active = MacWorkspaceRegistry::activeWorkspace();
    std::shared_ptr<MacWorkspaceModel> workspace = active ? active->shared_from_this() : nullptr;
    if (!workspace && !workspaces.empty()) workspace = workspaces.front();
    if (!workspace) return;
    std::vector<QString> photos;
    for (const QString& photo : UnsavedEdits::shared().photos()) photos.push_back(photo);
    TaskHandle::start([workspace, photos = std::move(photos)](CancellationToken) {
        return workspace->exportMultiple(photos, std::nullopt, std::nullopt, true);
    });
}

QCoro::Task<> quitWhenAllowed() {
    quitting() = true;
    auto asking = shouldTerminate();
    const bool allowed = co_await asking;
    quitting() = false;
    if (allowed) QCoreApplication::quit();
}

}  // namespace

void saveKeyMainWindowFrame() {
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        QWidget* page = MacWorkspaceRegistry::window(MacWorkspaceRegistry::activeWorkspace());
        window = page ? page->window() : nullptr;
    }
    auto* frame = qobject_cast<MainWindowFrame*>(window);
    if (frame && frame->isVisible()) saveMainWindowFrame(QRectF(frame->geometry()));
}

QCoro::Task<bool> shouldTerminate() {
    saveKeyMainWindowFrame();
    std::vector<std::shared_ptr<MacWorkspaceModel>> workspaces;
    for (MacWorkspaceModel* workspace : MacWorkspaceRegistry::liveWorkspaces())
        workspaces.push_back(workspace->shared_from_this());
    bool allWritten = true;
    for (const auto& workspace : workspaces) {
        auto flushing = flushSidecarOnQuit(workspace);
        if (!co_await flushing) allWritten = false;
    }
    // A last try for the edits kept from earlier failures: the disk may take them now.
    UnsavedEdits& kept = UnsavedEdits::shared();
    auto retrying = kept.retry();
    co_await retrying;
    if (kept.isEmpty()) co_return allWritten || ShellDialogs::current().confirmQuitAfterSaveFailure();
    switch (ShellDialogs::current().askQuitWithUnsavedEdits(kept.photos())) {
    case ShellDialogs::UnsavedEditsAnswer::quitAnyway: co_return true;
    case ShellDialogs::UnsavedEditsAnswer::cancel: co_return false;
    case ShellDialogs::UnsavedEditsAnswer::exportCopies: break;
    }
    exportKeptEdits(workspaces);
    co_return false;
}

void requestQuit() {
    if (quitting()) return;
    quitWhenAllowed();
}

void install() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, qApp,
        [](QSessionManager& manager) {
            QEventLoop loop;
            bool allowed = true;
            bool done = false;
            auto wait = [&]() -> QCoro::Task<> {
                auto asking = shouldTerminate();
                allowed = co_await asking;
                done = true;
                loop.quit();
            };
            auto task = wait();
            if (!done) loop.exec();
            if (!allowed) manager.cancel();
        },
        Qt::DirectConnection);
}

}  // namespace quill::AppTermination
