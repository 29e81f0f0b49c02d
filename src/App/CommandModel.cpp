/*
 * Builds one shared set of menu actions and keeps their titles and enabled states in step with the
 * active workspace. A chosen item looks the workspace up afresh, checks what it needs and passes
 * the call on, so nothing acts on a workspace remembered from earlier. Changes in focus, in the
 * menu generation or in the followed workspace all lead to refresh(), which re-evaluates
 * everything at once. follow() moves the signal connections when another workspace becomes active.
 * Each main frame's menu bar shows the same actions, but has menus of its own.
 */
#include "App/CommandModel.h"

#include "App/AppTermination.h"
#include "App/HelpCommands.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/SceneManager.h"
#include "App/ShortcutMonitor.h"
#include "App/ToolsCommands.h"
#include "App/WorkspaceReset.h"
#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Platform/MacCommandMenuState.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace quill {
namespace {

using Item = CommandModel::Item;

MacWorkspaceModel* active() { return MacWorkspaceRegistry::activeWorkspace(); }

// Null without an active workspace or without an editor model. The bare pointer keeps nothing
// alive, so callers use it at once and do not store it.
EditorViewModel* activeEditor() {
    MacWorkspaceModel* workspace = active();
    return workspace ? workspace->editor().viewModel().get() : nullptr;
}

}  // namespace

// The tools and help models are created in the initializer list because the refresh() at the end
// of the constructor already calls both.
CommandModel::CommandModel(SceneManager* manager, QObject* parent)
    : QObject(parent), manager_(manager), tools_(new ToolsCommands(this)), help_(new HelpCommands(manager, this)) {
    using K = QKeySequence;
    const auto ctrl = Qt::CTRL;
    const auto shift = Qt::SHIFT;
    // Passes the key, shortcut and handler on to actions_ and returns the new action, so one line
    // can adjust it further, as the quit item does.
    const auto make = [this](auto... arguments) { return actions_.make(this, arguments...); };
    make(Item::newTab, "mac.newTab", K(ctrl | Qt::Key_T), &CommandModel::newTab);
    make(Item::openFolder, "mac.openFolder", K(ctrl | Qt::Key_O), &CommandModel::openFolder);
    make(Item::openPhoto, "mac.openPhoto", K(ctrl | shift | Qt::Key_O), &CommandModel::openPhoto);
    make(Item::exportImages, "mac.exportMenu", K(ctrl | Qt::Key_E), &CommandModel::exportImages);
    make(Item::exportScaled, "mac.exportScaledMenu", K(ctrl | shift | Qt::Key_E), &CommandModel::exportScaled);
    make(Item::quit, "mac.quit", K(ctrl | Qt::Key_Q), &CommandModel::quit)->setMenuRole(QAction::QuitRole);
    make(Item::undo, "editor.undo", K(ctrl | Qt::Key_Z), &CommandModel::undo);
    make(Item::redo, "editor.redo", K(ctrl | shift | Qt::Key_Z), &CommandModel::redo);
    make(Item::selectAll, "mac.selectAll", K(ctrl | Qt::Key_A), &CommandModel::selectAll);
    // An empty K() means the item has no shortcut.
    make(Item::copyToneColor, "editor.copyToneColor", K(), &CommandModel::copyToneColor);
    make(Item::pasteToneColor, "editor.pasteToneColor", K(), &CommandModel::pasteToneColor);
    make(Item::resetToneColor, "editor.resetToneColor", K(), &CommandModel::resetToneColor);
    make(Item::resetAll, "editor.resetAll", K(), &CommandModel::resetAll);
    make(Item::beforeAfter, "editor.beforeAfter", K(ctrl | Qt::Key_Y), &CommandModel::beforeAfter);
    make(Item::fullScreen, "editor.fullscreen", K(ctrl | shift | Qt::Key_F), &CommandModel::fullScreen);
    make(Item::manageProfiles, "mac.manageProfiles", K(ctrl | shift | Qt::Key_P), &CommandModel::manageProfiles);
    make(Item::manageLUTs, "mac.manageLUTs", K(), &CommandModel::manageLUTs);
    make(Item::previousPhoto, "mac.previousPhoto", K(), &CommandModel::previousPhoto);
    make(Item::nextPhoto, "mac.nextPhoto", K(), &CommandModel::nextPhoto);
    // Turns a workspace method into a handler that looks up the active workspace when the item is
    // chosen. It tests canZoomPreview() again because the enabled state is only as fresh as the
    // last refresh().
    const auto zoom = [](void (MacWorkspaceModel::*operation)()) {
        return [operation] {
            MacWorkspaceModel* workspace = active();
            if (workspace && workspace->canZoomPreview()) (workspace->*operation)();
        };
    };
    make(Item::zoomIn, "zoom.zoomIn", K(ctrl | Qt::Key_Equal), zoom(&MacWorkspaceModel::zoomIn));
    make(Item::zoomOut, "zoom.zoomOut", K(ctrl | Qt::Key_Minus), zoom(&MacWorkspaceModel::zoomOut));
    make(Item::zoomActualSize, "mac.zoomActualSize", K(ctrl | Qt::Key_0), zoom(&MacWorkspaceModel::zoomToActualSize));
    make(Item::zoomToFit, "mac.zoomFitToWindow", K(ctrl | Qt::Key_9), zoom(&MacWorkspaceModel::zoomToFit));

    connect(&MacCommandMenuState::shared(), &MacCommandMenuState::generationChanged, this, &CommandModel::refresh);
    connect(qApp, &QApplication::focusChanged, this, &CommandModel::refresh);
    refresh();
}

// Called once for each menu bar. The actions are shared between the bars, while the QMenu objects
// are new each time and are remembered in menus_ for retitling.
void CommandModel::populate(QMenuBar* bar) {
    auto menu = [&](const char* titleKey, std::initializer_list<Item> items) {
        QMenu* m = bar->addMenu(menuItemText(L10n::text(titleKey)));
        // The key is stored on the menu itself, so refresh() can look the title up again without a
        // separate table.
        m->setProperty("titleKey", QByteArray(titleKey));
        for (Item item : items) {
            // Item::count is no real item; in these lists it marks a separator and must not reach
            // action().
            if (item == Item::count)
                m->addSeparator();
            else
                m->addAction(action(item));
        }
        menus_.append(m);
        return m;
    };
    constexpr Item separator = Item::count;
    menu("mac.menuFile", {Item::newTab, Item::openFolder, Item::openPhoto, separator, Item::exportImages,
                          Item::exportScaled, separator, Item::quit});
    QMenu* edit = menu("mac.menuEdit", {Item::undo, Item::redo, separator, Item::selectAll, separator, Item::copyToneColor,
                          Item::pasteToneColor, separator, Item::resetToneColor, Item::resetAll, separator,
                          Item::beforeAfter, Item::fullScreen, separator, Item::manageProfiles, Item::manageLUTs});
    menu("mac.menuView", {Item::previousPhoto, Item::nextPhoto, separator, Item::zoomIn, Item::zoomOut, separator,
                          Item::zoomActualSize, Item::zoomToFit});
    tools_->populate(bar);
    // Takes the Edit menu as well as the bar, so it has to come after that menu is built.
    help_->populate(bar, edit);
}

// Safe to repeat: it computes every state from scratch and reconnects only when the active
// workspace has changed.
void CommandModel::refresh() {
    MacWorkspaceModel* workspace = active();
    // followed_ is a QPointer and turns null when its workspace dies, so a new workspace at the
    // same address still counts as a change.
    if (workspace != followed_.data()) follow(workspace);

    actions_.retitle();
    // Menus die with their window's menu bar and leave null pointers behind; they are dropped here
    // before the loop dereferences the rest.
    menus_.removeAll(nullptr);
    for (const auto& m : std::as_const(menus_))
        m->setTitle(menuItemText(L10n::text(m->property("titleKey").toByteArray().constData())));

    const bool zoom = workspace && workspace->canZoomPreview();
    for (Item item : {Item::zoomIn, Item::zoomOut, Item::zoomActualSize, Item::zoomToFit}) action(item)->setEnabled(zoom);
    action(Item::fullScreen)->setEnabled(workspace && workspace->editor().hasPhoto());
    // An open sheet disables both export items even when the workspace could export. The sheet
    // signals connected in follow() bring the items back once it closes.
    const bool exportable = workspace && workspace->canExport() && !workspace->isAnySheetShown();
    for (Item item : {Item::exportImages, Item::exportScaled}) action(item)->setEnabled(exportable);
    tools_->refresh();
    help_->refresh();
}

// Drops the old connections before making new ones; otherwise a workspace that is no longer active
// would keep triggering refreshes. Null just stops following.
void CommandModel::follow(MacWorkspaceModel* workspace) {
    for (const auto& connection : std::as_const(followConnections_)) disconnect(connection);
    followConnections_.clear();
    followed_ = workspace;
    if (!workspace) return;
    using W = MacWorkspaceModel;
    // The braced list works only because these signals share one member pointer type. A signal
    // with another signature needs a connect of its own. A new field read by refresh() needs its
    // signal here, or the menus go stale.
    for (auto signal : {&W::selectedImageURLChanged, &W::selectedImageURLsChanged, &W::imageFilesChanged,
                        &W::isGalleryModeChanged, &W::isFocusPreviewChanged, &W::showProfileManagerChanged,
                        &W::showLUTManagerChanged, &W::showBatchProgressChanged, &W::showFileNameSheetChanged,
                        &W::showExportScaleSheetChanged, &W::showTrashConfirmChanged, &W::showScreenMagnifierChanged,
                        &W::gallerySearchTextChanged})
        followConnections_.append(connect(workspace, signal, this, &CommandModel::refresh));
    // destroyed is emitted from within the QObject destructor. Waiting one event loop turn lets
    // the destruction finish before refresh() asks for the active workspace.
    followConnections_.append(connect(workspace, &QObject::destroyed, this, [this] {
        QTimer::singleShot(0, this, &CommandModel::refresh);
    }));
    // The editor model is read once, at this point, and its connections join the same list, so
    // they are dropped together with the workspace's.
    if (const auto editor = workspace->editor().viewModel()) {
        using E = EditorViewModel;
        for (auto signal : {&E::originalImageChanged, &E::isComparingChanged, &E::didSaveInPlaceSinceOpenChanged,
                            &E::sessionOriginalImageChanged, &E::selectedToolChanged})
            followConnections_.append(connect(editor.get(), signal, this, &CommandModel::refresh));
    }
}

void CommandModel::newTab() {
    if (manager_) manager_->openNewMainWindowTab();
}

void CommandModel::openFolder() {
    if (MacWorkspaceModel* workspace = active()) workspace->pickLibraryFolder();
}

void CommandModel::openPhoto() {
    if (MacWorkspaceModel* workspace = active()) workspace->pickImageFile();
}

void CommandModel::exportImages() {
    MacWorkspaceModel* workspace = active();
    // Repeats the test from refresh(), since a sheet may have opened or the photo changed after
    // the item was last enabled.
    if (!workspace || !workspace->canExport() || workspace->isAnySheetShown()) return;
    // exportImages holds the workspace for as long as it runs.
    workspace->exportImages(std::nullopt, std::nullopt);
}

void CommandModel::exportScaled() {
    MacWorkspaceModel* workspace = active();
    if (workspace && workspace->canExport() && !workspace->isAnySheetShown()) workspace->presentExportScaleSheet();
}

void CommandModel::quit() { AppTermination::requestQuit(); }

// The flag selects the direction: false undoes, true redoes.
void CommandModel::undo() { performUndoRedo(false); }

void CommandModel::redo() { performUndoRedo(true); }

void CommandModel::selectAll() { performSelectAll(); }

void CommandModel::resetAll() {
    // The workspace is the one active when the task runs, not when the item was chosen.
    QTimer::singleShot(0, this, [] {
        // The quill:: prefix is needed because the member of the same name hides the free
        // function. The shared pointer lets the reset hold on to the workspace.
        if (MacWorkspaceModel* workspace = active()) quill::resetAll(workspace->shared_from_this());
    });
}

void CommandModel::copyToneColor() {
    if (EditorViewModel* editor = activeEditor()) editor->copyToneColor();
}

void CommandModel::pasteToneColor() {
    if (EditorViewModel* editor = activeEditor()) editor->pasteToneColor();
}

void CommandModel::resetToneColor() {
    if (EditorViewModel* editor = activeEditor()) editor->resetToneColor();
}

void CommandModel::previousPhoto() { stepPhoto(-1); }

void CommandModel::nextPhoto() { stepPhoto(+1); }

// The offset is -1 for the previous photo and +1 for the next. With this object as the timer's
// context, a queued step is dropped if the model is destroyed first.
void CommandModel::stepPhoto(int offset) {
    // The workspace is the one active when the task runs, not when the item was chosen.
    QTimer::singleShot(0, this, [offset] {
        if (MacWorkspaceModel* workspace = active()) workspace->selectAdjacentImage(offset);
    });
}

void CommandModel::beforeAfter() {
    if (EditorViewModel* editor = activeEditor()) editor->setIsComparing(!editor->isComparing());
}

void CommandModel::fullScreen() {
    MacWorkspaceModel* workspace = active();
    if (workspace && workspace->editor().hasPhoto()) workspace->toggleFocusPreviewAnimated();
}

void CommandModel::manageProfiles() {
    if (MacWorkspaceModel* workspace = active()) workspace->setShowProfileManager(true);
}

void CommandModel::manageLUTs() {
    if (MacWorkspaceModel* workspace = active()) workspace->setShowLUTManager(true);
}

}  // namespace quill
