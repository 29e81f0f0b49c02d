/*
 * Connects the Tools menu to the workspace that is active when an item is chosen, not when the
 * menu was built. The constructor makes the actions, populate arranges them in a menu, and refresh
 * brings titles and enabled states in line with the rule functions. Image commands pass through
 * performImageCommand and finish before it returns. AI items pass through startAIImageTask, whose
 * coroutine may outlast the menu choice and therefore owns a share of the workspace.
 */
#include "App/ToolsCommands.h"

#include "App/CommandModel.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/SceneManager.h"
#include "App/ShortcutMonitor.h"
#include "App/ToolOperations.h"
#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace quill {
namespace {

using ToolItem = ToolsCommands::Item;

MacWorkspaceModel* activeWorkspaceModel() { return MacWorkspaceRegistry::activeWorkspace(); }

// Without an active workspace this is false, so the menu item falls back to its "show" title.
bool isScreenMagnifierShown() {
    MacWorkspaceModel* workspace = activeWorkspaceModel();
    return workspace && workspace->showScreenMagnifier();
}

void photoInfo() { SceneManager::togglePhotoInfo(); }
void rotateLeft() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.rotateLeft(); }); }
void rotateRight() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.rotateRight(); }); }
void flipHorizontal() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.toggleFlipHorizontal(); }); }
void flipVertical() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.toggleFlipVertical(); }); }

// The local shared pointer keeps the editor model alive across the suspension, even if the
// workspace gets another model meanwhile.
QCoro::Task<> removeBackgroundOf(std::shared_ptr<MacWorkspaceModel> workspace) {
    const std::shared_ptr<EditorViewModel> editor = workspace->editor().viewModel();
    if (!editor) co_return;
    auto removing = editor->removeBackground();
    co_await removing;
}

void removeBackground() { ToolsCommands::startAIImageTask(&removeBackgroundOf); }
void colorize() { ToolsCommands::startAIImageTask(&colorizeOpenPhoto); }

void multipleExposure() {
    // The rule is false for a null workspace, so the dereference depends on this test coming
    // first.
    if (canOpenMultipleExposure()) openMultipleExposure(*activeWorkspaceModel());
}

void screenMagnifier() { toggleScreenMagnifier(); }

}  // namespace

bool canRunAIImageCommand() {
    MacWorkspaceModel* workspace = activeWorkspaceModel();
    return workspace && workspace->editor().hasPhoto() && !workspace->isAnySheetShown();
}

// One highlighted photo gives 1 > 1, false; two give 2 > 1, true, the same minimum
// openMultipleExposure applies.
bool canOpenMultipleExposure() {
    MacWorkspaceModel* workspace = activeWorkspaceModel();
    return workspace && workspace->orderedSelectedImageURLs().size() > 1 && !workspace->isAnySheetShown();
}

// The refresh at the end needs every action to exist, since it looks each of them up. No menu
// exists yet at that point, which is why refresh tests menu_.
ToolsCommands::ToolsCommands(QObject* parent) : QObject(parent) {
    const int ctrl = Qt::CTRL;
    const auto make = [this](auto... arguments) { return actions_.make(this, arguments...); };
    make(ToolItem::photoInfo, "editor.imageInfo", ctrl | Qt::Key_I, &photoInfo);
    make(ToolItem::rotateLeft, "mac.rotateLeft", ctrl | Qt::Key_L, &rotateLeft);
    make(ToolItem::rotateRight, "mac.rotateRight", ctrl | Qt::Key_R, &rotateRight);
    make(ToolItem::flipHorizontal, "profileStep.flipHorizontal", 0, &flipHorizontal);
    make(ToolItem::flipVertical, "profileStep.flipVertical", 0, &flipVertical);
    make(ToolItem::removeBackground, "cutout.removeBackground", 0, &removeBackground);
    make(ToolItem::multipleExposure, "multipleExposure.menuItem", 0, &multipleExposure);
    make(ToolItem::colorize, "colorize.menuItem", 0, &colorize);
    make(ToolItem::screenMagnifier, "mac.showScreenMagnifier", ctrl | Qt::Key_Less, &screenMagnifier);
    refresh();
}

void ToolsCommands::populate(QMenuBar* bar) {
    QMenu* menu = bar->addMenu(QString());
    const auto add = [&](std::initializer_list<ToolItem> items) {
        // The menu is empty only before the first group, so the five groups below get four
        // separators and none stands at the top.
        if (!menu->isEmpty()) menu->addSeparator();
        for (ToolItem item : items) menu->addAction(action(item));
    };
    add({ToolItem::photoInfo});
    add({ToolItem::rotateLeft, ToolItem::rotateRight});
    add({ToolItem::flipHorizontal, ToolItem::flipVertical});
    add({ToolItem::removeBackground, ToolItem::multipleExposure, ToolItem::colorize});
    add({ToolItem::screenMagnifier});
    // Must be set before refresh, which gives the menu its title through menu_; the menu was added
    // with an empty one.
    menu_ = menu;
    refresh();
}

void ToolsCommands::refresh() {
    // The key is chosen before retitle, so that the new title is looked up in the same pass.
    actions_.setTitleKey(ToolItem::screenMagnifier,
                         isScreenMagnifierShown() ? "mac.hideScreenMagnifier" : "mac.showScreenMagnifier");
    actions_.retitle();
    if (menu_) menu_->setTitle(menuItemText(L10n::text("mac.toolsMenu")));

    action(ToolItem::photoInfo)->setEnabled(SceneManager::canShowPhotoInfo());
    const bool imageCommands = canUseImageCommands();
    for (ToolItem item : {ToolItem::rotateLeft, ToolItem::rotateRight, ToolItem::flipHorizontal, ToolItem::flipVertical,
                      ToolItem::screenMagnifier})
        action(item)->setEnabled(imageCommands);
    const bool aiCommands = canRunAIImageCommand();
    action(ToolItem::removeBackground)->setEnabled(aiCommands);
    action(ToolItem::colorize)->setEnabled(aiCommands);
    action(ToolItem::multipleExposure)->setEnabled(canOpenMultipleExposure());
}

// The shared pointer holds the editor model while the operation runs; a missing workspace or model
// makes the call do nothing.
void ToolsCommands::performImageCommand(const std::function<void(EditorViewModel&)>& operation) {
    if (!canUseImageCommands()) return;
    MacWorkspaceModel* workspace = activeWorkspaceModel();
    const std::shared_ptr<EditorViewModel> editor = workspace ? workspace->editor().viewModel() : nullptr;
    if (editor) operation(*editor);
}

// The workspace must already be owned by a shared pointer, or shared_from_this throws.
void ToolsCommands::startAIImageTask(WorkspaceOperation operation) {
    MacWorkspaceModel* workspace = activeWorkspaceModel();
    if (!canRunAIImageCommand() || !workspace) return;
    // Not kept: the task runs to its end and releases the workspace then.
    [](std::shared_ptr<MacWorkspaceModel> held, WorkspaceOperation run) -> QCoro::Task<> {
        // The workspace and operation are parameters because a coroutine copies those into its
        // frame; captures would belong to the lambda object, which is gone once the starting
        // statement ends.
        auto running = run(held);
        co_await running;
    }(workspace->shared_from_this(), std::move(operation));
}

}  // namespace quill
