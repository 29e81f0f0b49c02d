#include "App/MacAppScene.h"

#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/PageChrome.h"
#include "App/PagePlaceholderView.h"
#include "App/Scenes.h"
#include "Platform/L10n.h"
#include "Platform/MacCommandMenuState.h"

#include <QVBoxLayout>

namespace quill {

MacAppScene::MacAppScene(bool blank, QWidget* parent) : QWidget(parent), blank_(blank) {
    setObjectName(QStringLiteral("MacAppScene"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The library's root view takes this place once it exists.
    layout->addWidget(new PagePlaceholderView(this));
    chrome_ = new PageChrome(this);
}

MacAppScene::~MacAppScene() {
    if (workspace_) MacWorkspaceRegistry::remove(workspace_.get());
}

std::shared_ptr<MacWorkspaceModel> MacAppScene::makeWorkspace() {
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<EditorViewModelSessionFactory>();
    // No window panels yet: a panel the workspace asks for reads as cancelled.
    return MacWorkspaceModel::create(std::move(environment));
}

MacWorkspaceModel* MacAppScene::workspace() { return sharedWorkspace().get(); }

std::shared_ptr<MacWorkspaceModel> MacAppScene::sharedWorkspace() {
    if (!workspace_) workspace_ = makeWorkspace();
    return workspace_;
}

QString MacAppScene::pageTitle() const { return Scenes::branded(L10n::text("common.brand")); }

QString MacAppScene::pageSubtitle() const { return {}; }

MainWindowFrame* MacAppScene::frame() const { return MainWindowFrame::of(this); }

MacAppScene* MacAppScene::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* page = qobject_cast<MacAppScene*>(w)) return page;
    return nullptr;
}

void MacAppScene::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        onAppear();
    }
}

void MacAppScene::onAppear() {
    MacWorkspaceRegistry::registerWorkspace(workspace());
    MacWorkspaceRegistry::setActiveWorkspace(workspace());
    MacCommandMenuState::shared().increment();
}

}  // namespace quill
