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

using Item = ToolsCommands::Item;

MacWorkspaceModel* active() { return MacWorkspaceRegistry::activeWorkspace(); }

bool isScreenMagnifierShown() {
    MacWorkspaceModel* workspace = active();
    return workspace && workspace->showScreenMagnifier();
}

void photoInfo() { SceneManager::togglePhotoInfo(); }
void rotateLeft() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.rotateLeft(); }); }
void rotateRight() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.rotateRight(); }); }
void flipHorizontal() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.toggleFlipHorizontal(); }); }
void flipVertical() { ToolsCommands::performImageCommand([](EditorViewModel& e) { e.toggleFlipVertical(); }); }

QCoro::Task<> removeBackgroundOf(std::shared_ptr<MacWorkspaceModel> workspace) {
    const std::shared_ptr<EditorViewModel> editor = workspace->editor().viewModel();
    if (!editor) co_return;
    auto removing = editor->removeBackground();
    co_await removing;
}

void removeBackground() { ToolsCommands::startAIImageTask(&removeBackgroundOf); }
void colorize() { ToolsCommands::startAIImageTask(&colorizeOpenPhoto); }

void multipleExposure() {
    if (canOpenMultipleExposure()) openMultipleExposure(*active());
}

void screenMagnifier() { toggleScreenMagnifier(); }

}  // namespace

bool canRunAIImageCommand() {
    MacWorkspaceModel* workspace = active();
    return workspace && workspace->editor().hasPhoto() && !workspace->isAnySheetShown();
}

bool canOpenMultipleExposure() {
    MacWorkspaceModel* workspace = active();
    return workspace && workspace->orderedSelectedImageURLs().size() > 1 && !workspace->isAnySheetShown();
}

ToolsCommands::ToolsCommands(QObject* parent) : QObject(parent) {
    const int ctrl = Qt::CTRL;
    const auto make = [this](auto... arguments) { return actions_.make(this, arguments...); };
    make(Item::photoInfo, "editor.imageInfo", ctrl | Qt::Key_I, &photoInfo);
    make(Item::rotateLeft, "mac.rotateLeft", ctrl | Qt::Key_L, &rotateLeft);
    make(Item::rotateRight, "mac.rotateRight", ctrl | Qt::Key_R, &rotateRight);
    make(Item::flipHorizontal, "profileStep.flipHorizontal", 0, &flipHorizontal);
    make(Item::flipVertical, "profileStep.flipVertical", 0, &flipVertical);
    make(Item::removeBackground, "cutout.removeBackground", 0, &removeBackground);
    make(Item::multipleExposure, "multipleExposure.menuItem", 0, &multipleExposure);
    make(Item::colorize, "colorize.menuItem", 0, &colorize);
    make(Item::screenMagnifier, "mac.showScreenMagnifier", ctrl | Qt::Key_Less, &screenMagnifier);
    refresh();
}

void ToolsCommands::populate(QMenuBar* bar) {
    QMenu* menu = bar->addMenu(QString());
    const auto add = [&](std::initializer_list<Item> items) {
        if (!menu->isEmpty()) menu->addSeparator();
        for (Item item : items) menu->addAction(action(item));
    };
    add({Item::photoInfo});
    add({Item::rotateLeft, Item::rotateRight});
    add({Item::flipHorizontal, Item::flipVertical});
    add({Item::removeBackground, Item::multipleExposure, Item::colorize});
    add({Item::screenMagnifier});
    menu_ = menu;
    refresh();
}

void ToolsCommands::refresh() {
    actions_.setTitleKey(Item::screenMagnifier,
                         isScreenMagnifierShown() ? "mac.hideScreenMagnifier" : "mac.showScreenMagnifier");
    actions_.retitle();
    if (menu_) menu_->setTitle(menuItemText(L10n::text("mac.toolsMenu")));

    action(Item::photoInfo)->setEnabled(SceneManager::canShowPhotoInfo());
    const bool imageCommands = canUseImageCommands();
    for (Item item : {Item::rotateLeft, Item::rotateRight, Item::flipHorizontal, Item::flipVertical,
                      Item::screenMagnifier})
        action(item)->setEnabled(imageCommands);
    const bool aiCommands = canRunAIImageCommand();
    action(Item::removeBackground)->setEnabled(aiCommands);
    action(Item::colorize)->setEnabled(aiCommands);
    action(Item::multipleExposure)->setEnabled(canOpenMultipleExposure());
}

void ToolsCommands::performImageCommand(const std::function<void(EditorViewModel&)>& operation) {
    if (!canUseImageCommands()) return;
    MacWorkspaceModel* workspace = active();
    const std::shared_ptr<EditorViewModel> editor = workspace ? workspace->editor().viewModel() : nullptr;
    if (editor) operation(*editor);
}

void ToolsCommands::startAIImageTask(WorkspaceOperation operation) {
    MacWorkspaceModel* workspace = active();
    if (!canRunAIImageCommand() || !workspace) return;
    // Not kept: the task runs to its end and releases the workspace then.
    [](std::shared_ptr<MacWorkspaceModel> held, WorkspaceOperation run) -> QCoro::Task<> {
        auto running = run(held);
        co_await running;
    }(workspace->shared_from_this(), std::move(operation));
}

}  // namespace quill
