/*
 * Creates, finds, merges and raises the application's windows. A main window is a page inside a
 * frame: openMainWindow() makes the page, takes the active frame or a new one, adds the page and
 * ends in makeKey(). Single windows are kept by scene instead. Both collections hold QPointers, so
 * a window deleted elsewhere reads as null and has to be tested for. The blank flag is one static
 * value for the process, set beforehand and consumed by openMainWindow().
 */
#include "App/SceneManager.h"

#include "App/CommandModel.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/Scenes.h"
#include "LUTLibrary/LUTStore.h"
#include "Views/LUTLibrary/LUTLibraryView.h"
#include "Views/PhotoInfo/PhotoInfoWindow.h"
#include "Views/Shell/AppearancePreference.h"
#include "Views/Shell/WindowFrames.h"

#include <QApplication>

namespace quill {
namespace {

bool& blankFlag() {
    static bool next = false;
    return next;
}

}  // namespace

SceneManager::SceneManager(QObject* parent) : QObject(parent), commands_(new CommandModel(this, this)) {}

SceneManager::~SceneManager() {
    for (const auto& frame : std::as_const(frames_)) delete frame.data();
    for (const auto& window : std::as_const(singles_)) delete window.data();
}

void SceneManager::setNextMainWindowIsBlank(bool blank) { blankFlag() = blank; }
bool SceneManager::nextMainWindowIsBlank() { return blankFlag(); }

QWidget* SceneManager::openWindow(const QString& scene) {
    if (scene == QLatin1String(Scenes::kMain)) return openMainWindow();
    if (scene != QLatin1String(Scenes::kPreferences) && scene != QLatin1String(Scenes::kHelp) &&
        scene != QLatin1String(Scenes::kLicenses))
        return nullptr;
    // Inserts a null entry on the first open; the reference lets the new window be stored in
    // place. A window deleted since then also reads as null and is made anew.
    QPointer<SingleWindow>& window = singles_[scene];
    if (!window) window = new SingleWindow(scene);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

MacAppScene* SceneManager::openMainWindow() {
    // Reads and clears the flag in one step, so it applies to this page alone.
    const bool blank = std::exchange(blankFlag(), false);
    auto* page = new MacAppScene(blank);
    page->setSceneManager(this);
    MainWindowFrame* frame = activeMainFrame();
    if (!frame) frame = newFrame();
    frame->addPage(page);
    makeKey(page);
    return page;
}

MacAppScene* SceneManager::openNewMainWindowTab() {
    setNextMainWindowIsBlank(true);
    // Has to be read before openMainWindow(), which may activate a new frame and so change the
    // answer.
    QWidget* remembered = keyWindow();
    MacAppScene* page = openMainWindow();
    mergeIntoMainTabGroup(remembered);
    return page;
}

void SceneManager::mergeIntoMainTabGroup(QWidget* window) {
    MainWindowFrame* target = qobject_cast<MainWindowFrame*>(window);
    if (!target) {
        MacAppScene* page = MacAppScene::of(window);
        target = page ? page->frame() : nullptr;
    }
    if (!target) return;
    MacAppScene* last = nullptr;
    // With the target A, a frame B holding b1 and b2 and a frame C holding c1, A gains b1, b2, c1
    // in that order and c1 becomes key.
    for (const auto& frame : mainFrames()) {
        if (frame == target) continue;
        for (MacAppScene* page : frame->pages()) {
            frame->removePage(page);
            target->addPage(page);
            last = page;
        }
        frame->closeApproved();
    }
    if (last) makeKey(last);
}

QList<MainWindowFrame*> SceneManager::mainFrames() const {
    QList<MainWindowFrame*> list;
    for (const auto& frame : frames_)
        if (frame && frame->isVisible())  // a closed frame waits hidden for its deletion
            list.append(frame.data());
    return list;
}

SingleWindow* SceneManager::singleWindow(const QString& scene) const { return singles_.value(scene).data(); }

QWidget* SceneManager::keyWindow() { return QApplication::activeWindow(); }

namespace {

// The photo open in the active workspace's editor, when there is one.
EditorViewModel* activeEditorWithPhoto() {
    MacWorkspaceModel* workspace = MacWorkspaceRegistry::activeWorkspace();
    if (!workspace || !workspace->editor().hasPhoto()) return nullptr;
    return workspace->editor().viewModel().get();
}

}  // namespace

bool SceneManager::canShowPhotoInfo() { return activeEditorWithPhoto() != nullptr; }

void SceneManager::togglePhotoInfo() {
    EditorViewModel* editor = activeEditorWithPhoto();
    if (!editor) return;
    if (PhotoInfoWindow::isVisible()) {
        PhotoInfoWindow::close();
        return;
    }
    QWidget* anchor = keyWindow();
    if (!anchor) {
        QWidget* page = MacWorkspaceRegistry::window(MacWorkspaceRegistry::activeWorkspace());
        if (page && page->window()->isVisible()) anchor = page->window();
    }
    PhotoInfoWindow::show(*editor, anchor ? std::optional(QRectF(anchor->geometry())) : std::nullopt);
}

MacAppScene* SceneManager::keyMainWindow() {
    auto* frame = qobject_cast<MainWindowFrame*>(keyWindow());
    return frame ? frame->currentPage() : nullptr;
}

void SceneManager::makeKey(MacAppScene* page) {
    MainWindowFrame* frame = page ? page->frame() : nullptr;
    if (!frame) return;
    // The tab is switched before the frame is activated, so PageChrome, which asks for the current
    // page on activation, finds this page and not the former tab.
    frame->tabs()->setCurrentWidget(page);
    frame->show();
    frame->raise();
    frame->activateWindow();
}

LUTLibraryView* SceneManager::presentLUTLibrary(QWidget* window) {
    MainWindowFrame* frame = qobject_cast<MainWindowFrame*>(window);
    if (!frame) {
        // A null window starts the search from the key window. If no page is found, the key window
        // itself is tried as a frame; failing that, the view opens without a parent.
        MacAppScene* page = MacAppScene::of(window ? window : keyWindow());
        frame = page ? page->frame() : qobject_cast<MainWindowFrame*>(keyWindow());
    }
    if (frame) {
        for (auto* shown : frame->findChildren<LUTLibraryView*>(Qt::FindDirectChildrenOnly)) {
            // With WA_DeleteOnClose a closed sheet is deleted later, from the event loop, so it
            // can still be among the children, hidden; it must not be raised again.
            if (!shown->isVisible()) continue;
            shown->raise();
            shown->activateWindow();
            return shown;
        }
    }
    auto* view = new LUTLibraryView(LUTStore::shared(), {}, {}, frame);
    view->setAttribute(Qt::WA_DeleteOnClose);
    registerAppearanceRoot(view);
    view->open();
    return view;
}

MainWindowFrame* SceneManager::newFrame() {
    auto* frame = new MainWindowFrame;
    commands_->populate(frame->menuBar());
    registerAppearanceRoot(frame);
    const ScreenLayout screens = currentScreens();
    // 1440 × 900 at the origin stands in when there is no primary area. With an area of 1920 ×
    // 1040 at the origin the centre is (960, 520), which puts the wanted frame's top left at (240,
    // 70).
    const QRectF area = screens.primaryArea().value_or(QRectF(0, 0, 1440, 900));
    QRectF wanted(QPointF(), QSizeF(Scenes::defaultSize(QString::fromLatin1(Scenes::kMain))));
    wanted.moveCenter(area.center());
    frame->setGeometry(clampFrameToVisibleScreens(wanted, kMainWindowMinimumSize, screens).toRect());
    // Frames deleted since the last call have left null entries; dropping them keeps the list from
    // growing. Appending keeps the opening order that mainFrames() and merging follow.
    frames_.removeAll(nullptr);
    frames_.append(frame);
    return frame;
}

MainWindowFrame* SceneManager::activeMainFrame() const {
    auto* frame = qobject_cast<MainWindowFrame*>(keyWindow());
    // keyWindow() covers the whole application, so the frame must also be one that this manager
    // made.
    return frame && frames_.contains(frame) ? frame : nullptr;
}

}  // namespace quill
