/*
 * Closes pages and frames as coroutines that give up the main thread while a sidecar is written or
 * a question is answered. The page's closing flag, set before the first wait, blocks a second
 * close of the same page, and each path that keeps the page open clears it again. A frame's close
 * feeds its pages one at a time into the same coroutine.
 */
#include "App/MainWindowClosing.h"

#include "App/KeptEditsQuestion.h"
#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/SidecarFlush.h"
#include "Library/MacWorkspaceModel.h"

#include <QApplication>
#include <QSet>

namespace quill {

namespace {

// Whether no other main page stays open: pages on their way out (closing, not yet
// deleted) do not count.
bool isLastOpenPage(const MacAppScene* page) {
    for (MacWorkspaceModel* workspace : MacWorkspaceRegistry::liveWorkspaces()) {
        const MacAppScene* other = MacAppScene::of(MacWorkspaceRegistry::window(workspace));
        if (other && other != page && !other->isClosing()) return false;
    }
    return true;
}

}  // namespace

QCoro::Task<bool> saveAndCloseMainWindow(QPointer<MacAppScene> page) {
    if (!page || page->isClosing()) co_return false;
    page->setClosing(true);
    // Shared ownership keeps the workspace alive if the page is deleted during a wait, which is
    // also why `page` is tested again after each co_await.
    std::shared_ptr<MacWorkspaceModel> workspace = page->sharedWorkspace();
    MacWorkspaceRegistry::setActiveWorkspace(workspace.get());

    const bool written = co_await flushSidecarOnQuit(workspace);
    if (!page) co_return false;
    if (!written) {
        page->setClosing(false);
        co_return false;
    }
    // The last main window going ends the program: kept edits are settled first.
    if (isLastOpenPage(page)) {
        auto asking = askAboutKeptEdits(workspace);
        const KeptEditsDecision decision = co_await asking;
        if (!page) co_return false;
        if (decision == KeptEditsDecision::stay) {
            page->setClosing(false);
            co_return false;
        }
    }

    MainWindowFrame* frame = page->frame();
    // The count is taken from the tabs at this moment: of three pages closed in turn, the first
    // two see 3 and 2 and are taken out singly, the third sees 1 and closes the frame with itself
    // inside.
    if (frame && frame->pages().size() == 1) {
        frame->closeApproved();
    } else {
        if (frame) frame->removePage(page);
        page->hide();
        page->deleteLater();
    }
    co_return true;
}

bool closeMainWindowTab(QWidget* window) {
    if (!window) window = QApplication::activeWindow();
    MacAppScene* page = MacAppScene::of(window);
    if (!page)
        if (auto* frame = qobject_cast<MainWindowFrame*>(window)) page = frame->currentPage();
    if (!page) return false;
    saveAndCloseMainWindow(page);
    return true;
}

namespace {

QSet<const MainWindowFrame*>& framesClosing() {
    static QSet<const MainWindowFrame*> set;
    return set;
}

}  // namespace

QCoro::Task<> closeMainWindowFrame(QPointer<MainWindowFrame> frame) {
    if (!frame || framesClosing().contains(frame.data())) co_return;
    // The last page's close can delete the frame and null the weak pointer; the raw address still
    // finds the set's entry and is not dereferenced.
    const MainWindowFrame* key = frame.data();
    framesClosing().insert(key);
    QList<QPointer<MacAppScene>> pages;
    // Copied beforehand, since each close takes a tab out while the loop runs.
    for (MacAppScene* page : frame->pages()) pages.append(page);
    for (const QPointer<MacAppScene>& page : pages) co_await saveAndCloseMainWindow(page);
    framesClosing().remove(key);
}

}  // namespace quill
