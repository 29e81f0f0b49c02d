/*
 * Builds a main-window page around one workspace, which is created on first request and shared
 * with the root view. The constructor makes that request, so the observers and sheets are wired
 * before the page is ever shown. The first show event registers the workspace, installs the shell
 * handlers and starts the workspace up. After that, workspace changes leave the page as title
 * signals and menu generation increments. setSceneManager() has to come before the first show,
 * because the handlers copy the manager pointer then.
 */
#include "App/MacAppScene.h"

#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/MainWindowSheets.h"
#include "App/OpenedFiles.h"
#include "App/SceneManager.h"
#include "App/ShellHandlers.h"
#include "App/PageChrome.h"
#include "App/Scenes.h"
#include "Platform/L10n.h"
#include "Platform/MacCommandMenuState.h"
#include "Platform/NotificationCenter.h"
#include "Views/MainWindow/MacRootView.h"
#include "Views/MainWindow/WorkspaceDialogs.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quill {

MacAppScene::MacAppScene(bool blank, QWidget* parent) : QWidget(parent), blank_(blank) {
    setObjectName(QStringLiteral("MacAppScene"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    chrome_ = new PageChrome(this);
    MacRootView::Environment environment;
    environment.openPreferences = &ShellHandlers::openPreferences;
    // The argument creates the workspace and its sheets while root_ is still null, so
    // MainWindowSheets is constructed before the root view exists.
    root_ = new MacRootView(sharedWorkspace(), std::move(environment), this);
    layout->addWidget(root_);
}

MacAppScene::~MacAppScene() {
    // Runs while workspace_ still holds its reference, so the registry gets a pointer to a live
    // object.
    if (workspace_) MacWorkspaceRegistry::remove(workspace_.get());
}

std::shared_ptr<MacWorkspaceModel> MacAppScene::makeWorkspace(QWidget* window) {
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<EditorViewModelSessionFactory>();
    if (window) environment.ui = std::make_shared<WorkspaceDialogs>(window);
    return MacWorkspaceModel::create(std::move(environment));
}

MacWorkspaceModel* MacAppScene::workspace() { return sharedWorkspace().get(); }

std::shared_ptr<MacWorkspaceModel> MacAppScene::sharedWorkspace() {
    if (!workspace_) {
        // Assigned before observeWorkspace(), which reads workspace_ directly; a nested call to
        // this method then finds it set and does not build a second one.
        workspace_ = makeWorkspace(this);
        connect(workspace_.get(), &MacWorkspaceModel::selectedImageURLChanged, this, &MacAppScene::titleChanged);
        connect(workspace_.get(), &MacWorkspaceModel::selectedFolderURLChanged, this, &MacAppScene::titleChanged);
        observeWorkspace();
    }
    return workspace_;
}

void MacAppScene::observeWorkspace() {
    MacWorkspaceModel* model = workspace_.get();
    auto bump = [] { MacCommandMenuState::shared().increment(); };
    connect(model, &MacWorkspaceModel::showProfileManagerChanged, this, bump);
    connect(model, &MacWorkspaceModel::showLUTManagerChanged, this, bump);
    connect(model, &MacWorkspaceModel::showBatchProgressChanged, this, bump);
    connect(model, &MacWorkspaceModel::selectedImageURLsChanged, this, bump);
    // Seeded from the current state, so the first image change is compared with what the editor
    // really holds.
    hadPhoto_ = model->editor().hasPhoto();
    if (const auto editor = model->editor().viewModel()) {
        connect(editor.get(), &EditorViewModel::originalImageChanged, this, [this] {
            const bool hasPhoto = workspace_->editor().hasPhoto();
            // Only a change between having and not having a photo counts: swapping one photo for
            // another leaves the flag true and returns here, while closing the last one turns the
            // magnifier off and increments once.
            if (hasPhoto == hadPhoto_) return;
            hadPhoto_ = hasPhoto;
            if (!hasPhoto) workspace_->setShowScreenMagnifier(false);
            MacCommandMenuState::shared().increment();
        });
    }
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOpenPreferences), this,
                                         [this](const QVariantMap&) {
                                             if (manager_) manager_->openWindow(QString::fromLatin1(Scenes::kPreferences));
                                         });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) workspace_->reloadThumbnailsIfNeeded();
    });
    sheets_ = new MainWindowSheets(this);
}

MainWindowSheets& MacAppScene::sheets() {
    // Called for its side effect: creating the workspace also creates sheets_, which makes the
    // dereference below valid.
    sharedWorkspace();
    return *sheets_;
}

void MacAppScene::setSceneManager(SceneManager* manager) { manager_ = manager; }

namespace {

// Trailing slashes are dropped first, as the text after the last one would be empty:
// "/photos/trip/" becomes "/photos/trip" and gives "trip". The root "/" is kept whole, and no path
// gives an empty string.
QString lastPathComponent(const std::optional<QString>& path) {
    if (!path) return {};
    QString p = *path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p == QLatin1String("/") ? p : p.section(QLatin1Char('/'), -1);
}

}  // namespace

QString MacAppScene::pageTitle() const {
    if (workspace_) {
        if (QString name = lastPathComponent(workspace_->selectedImageURL()); !name.isEmpty()) return name;
        if (QString name = lastPathComponent(workspace_->selectedFolderURL()); !name.isEmpty()) return name;
    }
    return Scenes::branded(L10n::text("common.brand"));
}

QString MacAppScene::pageSubtitle() const {
    if (!workspace_ || !workspace_->selectedImageURL()) return {};
    return lastPathComponent(workspace_->selectedFolderURL());
}

MainWindowFrame* MacAppScene::frame() const { return MainWindowFrame::of(this); }

MacAppScene* MacAppScene::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* page = qobject_cast<MacAppScene*>(w)) return page;
    return nullptr;
}

void MacAppScene::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {
        // Show events repeat whenever the page is shown again, so the flag limits onAppear() to
        // the first; it is set beforehand so that a nested show cannot run it twice.
        appeared_ = true;
        onAppear();
    }
}

QSize MacAppScene::minimumContentSize(const QSize& available) {
    const QSize wanted(1100, 700);
    // Both dimensions must fit: 1366 × 768 gives 1100 × 700, but 1280 × 680 is too low and gives 0
    // × 0, which sets no minimum.
    return available.width() >= wanted.width() && available.height() >= wanted.height() ? wanted : QSize(0, 0);
}

void MacAppScene::onAppear() {
    if (const QScreen* display = screen()) setMinimumSize(minimumContentSize(display->availableSize()));
    MacWorkspaceRegistry::registerWorkspace(workspace());
    MacWorkspaceRegistry::setActiveWorkspace(workspace());
    MacCommandMenuState::shared().increment();
    // The handlers are shared by all pages and can outlive this one, so they capture a guarded
    // copy of the manager pointer instead of the page. The page that most recently appeared for
    // the first time decides which manager they use.
    const QPointer<SceneManager> manager = manager_;
    ShellHandlers::newMainWindowTabHandler() = [manager] {
        if (manager) manager->openNewMainWindowTab();
    };
    ShellHandlers::openPreferencesHandler() = [manager] {
        if (manager) manager->openWindow(QString::fromLatin1(Scenes::kPreferences));
    };
    if (workspace()->bootstrapIfNeeded(!blank_)) OpenedFiles::workspaceDidBootstrap(workspace());
}

}  // namespace quill
