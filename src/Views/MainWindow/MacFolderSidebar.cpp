/*
 * Builds the library column and keeps its tree view and the shared workspace in step in both
 * directions. Buttons, rows and menus call the workspace; its change signals come back to the
 * refresh and apply methods, which write the widgets. While those methods write the tree, syncing_
 * and expanding_ are raised so that the tree's own signals are not taken for the user's choices. A
 * reset of the tree model loses expansion and current row, so the reset handler applies both
 * again. Colours that were resolved once and handed to a widget or the model are renewed in
 * changeEvent().
 */
#include "Views/MainWindow/MacFolderSidebar.h"

#include "Library/ImageListing.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Views/MainWindow/FileContextMenu.h"
#include "Views/MainWindow/LibraryTreeModel.h"
#include "Views/MainWindow/RevealInFileManager.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/HairlineDivider.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/ToneLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace quill {

// Builds the widgets, wires them, then fills them. The column shares ownership of the workspace,
// so the raw pointer used for the connections stays valid as long as the column lives.
MacFolderSidebar::MacFolderSidebar(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    const QPalette& pal = palette();
    const QColor ink = AppTheme::ink().resolve(pal);
    const QColor muted = AppTheme::inkMuted().resolve(pal);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 12, 14, 12);
    QFont titleFont = AppTheme::titleFont();
    titleFont.setWeight(QFont::Medium);
    row->addWidget(new ToneLabel(L10n::text("mac.library"), AppTheme::ink(), titleFont, header));
    row->addStretch(1);
    toggle_ = new QToolButton(header);
    toggle_->setAutoRaise(true);
    row->addWidget(toggle_);
    add_ = new QToolButton(header);
    add_->setAutoRaise(true);
    add_->setToolTip(L10n::text("mac.openFolderHelp"));
    add_->setAccessibleName(L10n::text("mac.openFolderHelp"));
    row->addWidget(add_);

    // The welcome state.
    empty_ = new QWidget(this);
    auto* welcome = new QVBoxLayout(empty_);
    welcome->setSpacing(12);
    welcome->addStretch(1);
    QFont brandFont = AppTheme::largeTitleFont();
    brandFont.setWeight(QFont::DemiBold);
    QString brand = L10n::text("common.brand");
    brand.replace(QStringLiteral("ORVENA"), QStringLiteral("Quill Marrow"));
    auto* brandLabel = new ToneLabel(brand, AppTheme::ink(), brandFont, empty_);
    brandLabel->setAlignment(Qt::AlignCenter);
    brandLabel->setWordWrap(true);
    welcome->addWidget(brandLabel);
    auto* prompt = new ToneLabel(L10n::text("mac.openFolderPrompt"), AppTheme::inkMuted(), AppTheme::bodyFont(), empty_);
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setWordWrap(true);
    prompt->setContentsMargins(16, 0, 16, 0);
    welcome->addWidget(prompt);
    openFolder_ = new QPushButton(L10n::text("mac.openFolder"), empty_);
    openFolder_->setDefault(true);
    refreshOpenFolderColours();
    welcome->addWidget(openFolder_, 0, Qt::AlignHCenter);
    welcome->addStretch(1);

    // The tree.
    model_ = new LibraryTreeModel(this);
    // The model gets colours already resolved against the present palette and cannot follow a
    // change itself; changeEvent() hands it new ones.
    model_->setColors(ink, muted);
    tree_ = new QTreeView(this);
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use that height for the rest, which holds only while the
    // rows are equally high.
    tree_->setUniformRowHeights(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The sidebar's backdrop shows through. No style sheet here: one would freeze the
    // tree's palette as it is at build, and with it the selection colour and the
    // expander arrows, which then miss every later appearance.
    tree_->viewport()->setAutoFillBackground(false);
    // setModel() gives the view a new selection model, so the connection to currentChanged below
    // has to come after it.
    tree_->setModel(model_);
    // The mouse events of a scroll area arrive at its viewport, so a filter on tree_ itself would
    // miss the presses.
    tree_->viewport()->installEventFilter(this);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(empty_);
    pages_->addWidget(tree_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new HairlineDivider(this));
    column->addWidget(pages_, 1);

    auto* model = workspace_.get();
    // Only the mode is changed here; the button's symbol and tooltip follow when
    // isGalleryModeChanged calls refreshToggle().
    connect(toggle_, &QToolButton::clicked, this, [this] {
        if (workspace_->isGalleryMode()) {
            workspace_->showSingleImage();
        } else {
            workspace_->showGallery();
        }
    });
    connect(add_, &QToolButton::clicked, this, [this] { workspace_->pickLibraryFolder(); });
    connect(openFolder_, &QPushButton::clicked, this, [this] { workspace_->pickLibraryFolder(); });
    connect(model, &MacWorkspaceModel::libraryRootsChanged, this, &MacFolderSidebar::refreshRoots);
    connect(model, &MacWorkspaceModel::isGalleryModeChanged, this, &MacFolderSidebar::refreshToggle);
    connect(model, &MacWorkspaceModel::expandedFolderURLsChanged, this, &MacFolderSidebar::applyExpansion);
    connect(model, &MacWorkspaceModel::selectedFolderURLChanged, this, &MacFolderSidebar::applySelection);
    // Connected after setModel(), so the view's own reset slot runs first and has dropped its old
    // state before expansion and current row are put back.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyExpansion();
        applySelection();
    });
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Only expanding_ is tested: ancestors opened while applySelection() sets the current row
        // are meant to reach the workspace's set, or the next applyExpansion() would close them
        // again.
        if (!expanding_) workspace_->setFolderExpanded(index.data(LibraryTreeModel::UrlRole).toString(), true);
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!expanding_) workspace_->setFolderExpanded(index.data(LibraryTreeModel::UrlRole).toString(), false);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (syncing_ || !current.isValid()) return;  // choosing nothing leaves the workspace's folder
        const QString url = current.data(LibraryTreeModel::UrlRole).toString();
        // With no folder selected the optional equals no path, so a first choice goes on to
        // selectFolder().
        if (workspace_->selectedFolderURL() == url) return;
        // Success is judged by the workspace's folder afterwards. The correction is queued so that
        // the current row is not changed again while currentChanged is still being delivered.
        workspace_->selectFolder(url);
        // A refused choice (an offline root) leaves the highlight on the folder still selected.
        if (workspace_->selectedFolderURL() != url) QMetaObject::invokeMethod(this, &MacFolderSidebar::applySelection, Qt::QueuedConnection);
    });
    // A click on the folder already selected selects it again, which lists it anew
    // (what changed on disk meanwhile, new dates included).
    connect(tree_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const QString url = index.data(LibraryTreeModel::UrlRole).toString();
        // The exchange empties pressedFolder_ whatever the outcome, so one press answers for one
        // click at most. With A selected, a click on B finds it empty, because the press compared
        // B with A; B is then selected through currentChanged alone and not listed twice.
        if (std::exchange(pressedFolder_, {}) == url && workspace_->selectedFolderURL() == url)
            workspace_->selectFolder(url);
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, &MacFolderSidebar::showContextMenu);

    // Comes after the connections, so a model reset caused by the first setRoots() already reaches
    // the handler that applies expansion and selection.
    refreshRoots();
    refreshToggle();
}

// Names the view a click leads to, not the one shown now.
QString MacFolderSidebar::viewToggleSymbol() const {
    return workspace_->isGalleryMode() ? QStringLiteral("photo") : QStringLiteral("square.grid.2x2");
}

// Runs for a change of mode, roots or palette. The add button's icon is redrawn here too, because
// both icons are made with resolved colours.
void MacFolderSidebar::refreshToggle() {
    const QPalette& pal = palette();
    const bool gallery = workspace_->isGalleryMode();
    const QColor ink = AppTheme::ink().resolve(pal);
    const QColor muted = AppTheme::inkMuted().resolve(pal);
    toggle_->setIcon(SymbolIcon::icon(viewToggleSymbol(), ink, muted));
    add_->setIcon(SymbolIcon::icon(QStringLiteral("folder.badge.plus"), ink, muted));
    const QString help = L10n::text(gallery ? "mac.showEditor" : "mac.showGallery");
    toggle_->setToolTip(help);
    toggle_->setAccessibleName(help);
    toggle_->setEnabled(!workspace_->libraryRoots().empty());
}

// The toggle is refreshed as well, since whether it is enabled depends on there being any roots.
void MacFolderSidebar::refreshRoots() {
    const auto& roots = workspace_->libraryRoots();
    model_->setRoots(roots);
    pages_->setCurrentWidget(roots.empty() ? empty_ : static_cast<QWidget*>(tree_));
    refreshToggle();
}

// Brings each row to the state the workspace's set gives it. A row opens only if its path is in
// the set and it has children: with /a and /a/b in the set and /a/b childless, only /a opens.
void MacFolderSidebar::applyExpansion() {
    const QSet<QString>& expanded = workspace_->expandedFolderURLs();
    // The exchange returns the flag's old value. The outermost call sees false and lowers the flag
    // at the end; a call nested inside it sees true and leaves the flag up for the outer loop
    // still running.
    const bool outer = !std::exchange(expanding_, true);
    for (const QModelIndex& index : model_->allIndexes()) {
        const bool open =
            model_->hasChildren(index) && expanded.contains(index.data(LibraryTreeModel::UrlRole).toString());
        if (tree_->isExpanded(index) != open) tree_->setExpanded(index, open);
    }
    if (outer) expanding_ = false;
}

// Moves the highlight to the workspace's folder. No folder and a folder without a row in the tree
// both give an invalid index, which clears the highlight. syncing_ keeps the resulting
// currentChanged from calling selectFolder() again.
void MacFolderSidebar::applySelection() {
    const auto& folder = workspace_->selectedFolderURL();
    const QModelIndex index = folder ? model_->indexOfURL(*folder) : QModelIndex();
    syncing_ = true;
    if (index.isValid()) {
        tree_->setCurrentIndex(index);
    } else {
        tree_->selectionModel()->clear();
    }
    syncing_ = false;
}

bool MacFolderSidebar::eventFilter(QObject* watched, QEvent* event) {
    // Before the tree makes the pressed row current: was it the selected folder already?
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The event's position is in viewport coordinates, which is what indexAt() expects.
        const QModelIndex index = tree_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        const QString url = index.data(LibraryTreeModel::UrlRole).toString();
        // A press on another row or on empty space stores an empty string, which also wipes what
        // an earlier press left behind when it never became a click.
        pressedFolder_ = index.isValid() && workspace_->selectedFolderURL() == url ? url : QString();
    }
    // The press is only observed; the base class returns false, so the tree still handles it.
    return QWidget::eventFilter(watched, event);
}

void MacFolderSidebar::showContextMenu(const QPoint& position) {
    const QModelIndex index = tree_->indexAt(position);
    if (!index.isValid()) return;
    // The menu's actions work on copies of the row's data, because the model may be reset while
    // the menu is open and the index would then be invalid.
    const QString url = index.data(LibraryTreeModel::UrlRole).toString();
    const bool isRoot = index.data(LibraryTreeModel::IsRootRole).toBool();
    // The test !isRoot || online, used twice below, is false only for an offline root; a folder
    // below a root passes whatever its own online value is.
    const bool online = index.data(LibraryTreeModel::IsOnlineRole).toBool();
    const QUuid rootId = index.data(LibraryTreeModel::RootIdRole).toUuid();
    // Held weakly, so an open menu does not keep the workspace alive; the actions that need it do
    // nothing once it is gone.
    const std::weak_ptr<MacWorkspaceModel> weak = workspace_;

    // popup() returns at once, so the menu has to outlive this method; it lives on the heap and
    // deletes itself when closed.
    auto* menu = new QMenu(tree_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A batch runs over the folder's own photos, one level deep, by file name.
    addBatchSubmenu(
        *menu, workspace_->batchProfiles(),
        [weak, url](const EditProfile& profile) {
            // The folder is listed when the profile is chosen, not when the menu opens, so the
            // batch gets the photos present at that moment.
            if (const auto self = weak.lock())
                self->startBatch(listImageFiles(url, FilmstripSortOrder::filename), profile);
        },
        !isRoot || online);
    QAction* reveal = menu->addAction(L10n::text("mac.revealInFinder"));
    reveal->setObjectName(QStringLiteral("mac.revealInFinder"));
    reveal->setEnabled(!isRoot || online);
    connect(reveal, &QAction::triggered, menu, [url] { revealInFileManager({url}); });
    if (isRoot) {
        menu->addSeparator();
        QAction* remove = menu->addAction(L10n::text("mac.removeFromLibrary"));
        remove->setObjectName(QStringLiteral("mac.removeFromLibrary"));
        connect(remove, &QAction::triggered, menu, [weak, rootId] {
            if (const auto self = weak.lock()) self->removeLibraryRoot(rootId);
        });
    }
    menu->popup(tree_->viewport()->mapToGlobal(position));
}

void MacFolderSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Renews the places that keep resolved colours: the model, the two header icons and the accent
    // button. Setting the button's palette sends the change to the button, not to this widget, so
    // it does not come back here.
    if (event->type() == QEvent::PaletteChange) {
        model_->setColors(AppTheme::ink().resolve(palette()), AppTheme::inkMuted().resolve(palette()));
        refreshToggle();
        refreshOpenFolderColours();
    }
}

// Starts from the button's present palette, so the roles other than the two set here keep their
// values.
void MacFolderSidebar::refreshOpenFolderColours() {
    // Set on the button itself, so the appearance's change reaches it only through here.
    QPalette accentPalette = openFolder_->palette();
    accentPalette.setColor(QPalette::Button, AppTheme::accent().resolve(palette()));
    accentPalette.setColor(QPalette::ButtonText, Qt::white);
    openFolder_->setPalette(accentPalette);
}

// The colour is resolved at each paint and needs no renewal in changeEvent(). The tree's viewport
// is not filled, so this is what lies behind its rows.
void MacFolderSidebar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::columnBackdrop().resolve(palette()));
}

}  // namespace quill
