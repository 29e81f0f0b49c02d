/*
 * Builds the view for a scene and puts it into a top-level window. The constructor makes the
 * layout first, because setContent() adds the view to it, then sizes the window and gives it its
 * Close action. A later setContent() swaps the view and leaves the window as it is.
 */
#include "App/SingleWindow.h"

#include "App/MacWorkspaceRegistry.h"
#include "App/Scenes.h"
#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/MacCommandMenuState.h"
#include "Restoration/Colorize.h"
#include "Views/Help/MacHelpView.h"
#include "Views/Licenses/MacLicensesView.h"
#include "Views/Preferences/PreferencesView.h"
#include "Views/Shell/AppearancePreference.h"

#include <QAction>
#include <QVBoxLayout>

namespace quill {
namespace {

QWidget* makeContent(const QString& scene, QWidget* window) {
    if (scene == QLatin1String(Scenes::kPreferences)) {
        // A new model reaches the active window's editor (its face models), the
        // menus and the next colourisation; other windows' editors are not told.
        OptionalMLModelsController::Hooks hooks;
        hooks.tellActiveEditor = [] {
            // Looked up when the hook runs, not when the window is made, so the workspace active
            // at that moment is the one told.
            MacWorkspaceModel* workspace = MacWorkspaceRegistry::activeWorkspace();
            if (const auto editor = workspace ? workspace->editor().viewModel() : nullptr)
                editor->faceModelCatalogDidChange();
        };
        hooks.raiseMenuGeneration = [] { MacCommandMenuState::shared().increment(); };
        hooks.dropColouriseModel = [] { CoreMLColorizeResolver::releaseCachedModel(); };
        return new PreferencesView(std::move(hooks), {}, window);
    }
    if (scene == QLatin1String(Scenes::kHelp)) return new MacHelpView(QString::fromLatin1(kBuiltInResourceRoot), {}, window);
    // Scene names other than preferences and help all end here, an unknown one included.
    return new MacLicensesView(QString::fromLatin1(kBuiltInResourceRoot), {}, window);
}

}  // namespace

SingleWindow::SingleWindow(const QString& scene, QWidget* parent) : QWidget(parent, Qt::Window), scene_(scene) {
    setObjectName(scene);
    setWindowTitle(Scenes::title(scene));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (scene == QLatin1String(Scenes::kPreferences)) layout->setSizeConstraint(QLayout::SetMinimumSize);
    setContent(makeContent(scene, this));
    resize(Scenes::defaultSize(scene));

    auto* close = new QAction(this);
    close->setShortcuts(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only once its action belongs to a widget; being the action's parent is not
    // enough.
    addAction(close);
    registerAppearanceRoot(this);
}

void SingleWindow::setContent(QWidget* content) {
    // The old view is destroyed only back in the event loop, so it may itself be the one that asks
    // for the replacement.
    if (content_) content_->deleteLater();
    content_ = content;
    layout()->addWidget(content);
}

}  // namespace quill
