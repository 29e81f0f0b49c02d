/*
 * Decides whether the program may quit, and asks the user only when edits could be lost. The
 * decision is a coroutine that can suspend while sidecars are written or a question is open. The
 * menu path lets it run on its own and quits on yes, while the session manager's path has to block
 * until the answer is there.
 */
#include "App/AppTermination.h"

#include "App/KeptEditsQuestion.h"
#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/ShellDialogs.h"
#include "App/SidecarFlush.h"
#include "Library/MacWorkspaceModel.h"
#include "Views/Shell/WindowFrames.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>

#include <memory>
#include <utility>
#include <vector>

namespace quill::AppTermination {
namespace {

// True from the moment requestQuit() starts asking until the answer arrives, which may be many
// event loop turns later.
bool& quitting() {
    static bool running = false;
    return running;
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
    // Shared ownership keeps each workspace alive across the suspensions below, even if its window
    // closes meanwhile.
    std::vector<std::shared_ptr<MacWorkspaceModel>> workspaces;
    for (MacWorkspaceModel* workspace : MacWorkspaceRegistry::liveWorkspaces())
        workspaces.push_back(workspace->shared_from_this());
    bool allWritten = true;
    for (const auto& workspace : workspaces) {
        auto flushing = flushSidecarOnQuit(workspace);
        // A failure is only noted and the loop goes on, so the remaining workspaces still get
        // written.
        if (!co_await flushing) allWritten = false;
    }
    // The edits of photos left earlier whose save failed are named before anything is lost.
    MacWorkspaceModel* active = MacWorkspaceRegistry::activeWorkspace();
    std::shared_ptr<MacWorkspaceModel> exportFrom =
        active ? active->shared_from_this() : (workspaces.empty() ? nullptr : workspaces.front());
    auto asking = askAboutKeptEdits(std::move(exportFrom));
    switch (co_await asking) {
    case KeptEditsDecision::noneKept: break;
    // This yes also covers a failed write above: the alert at the end is skipped, so the user is
    // not asked twice.
    case KeptEditsDecision::quit: co_return true;
    case KeptEditsDecision::stay: co_return false;
    }
    co_return allWritten || ShellDialogs::current().confirmQuitAfterSaveFailure();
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
            // If the coroutine never suspended, loop.quit() has already been called and would have
            // no effect on a later exec(), which would then wait forever; done guards against
            // that. The locals captured by reference stay valid because this function does not
            // leave before then.
            if (!done) loop.exec();
            if (!allowed) manager.cancel();
        },
        Qt::DirectConnection);
}

}  // namespace quill::AppTermination
