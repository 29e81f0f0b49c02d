#pragma once
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeView;

// The left column of a main window: the window's library as an outline of folders
// under each library root, on the raised colour at 85 %.
//
// Header (insets 14 / 12): "mac.library" (serif title, medium, ink); a stretch;
// the view toggle ("photo" while the gallery is shown, calling showSingleImage,
// with the tooltip and accessible name "mac.showEditor"; else "square.grid.2x2",
// showGallery, "mac.showGallery"; disabled while the library has no roots); the
// add button ("folder.badge.plus", "mac.openFolderHelp") → pickLibraryFolder.
// Then a divider, then one of two pages:
//   - no roots: the welcome state — the brand ("common.brand" with each "ORVENA"
//     read as "Quill Marrow"; serif large title, semibold), "mac.openFolderPrompt"
//     (body, muted, centred, 16 in from each side) and the accent button
//     "mac.openFolder" → pickLibraryFolder, centred between stretches, 12 apart;
//     its colours, like the header's symbols, follow every appearance change;
//   - otherwise the tree (QTreeView over a LibraryTreeModel, no header, no frame).
//
// Selection: the tree's current row follows selectedFolderURL (none clears it);
// a row the user makes current calls selectFolder with its path, and so does a
// click (press and release) on the row of the folder already selected, which
// lists the folder anew. Expansion: the
// tree is expanded from expandedFolderURLs (in one pass after a rebuild, and when
// the set changes); the user's expanding and collapsing write the set
// (setFolderExpanded), as do the ancestors the tree opens to show the current
// row. An offline root never opens.
//
// Context menus: on a root — the "batch.menu" submenu and "mac.revealInFinder"
// (both disabled offline), a separator, "mac.removeFromLibrary" (removeLibraryRoot
// at once, no question); on a folder — the submenu and "mac.revealInFinder". A
// profile chosen in the submenu (addBatchSubmenu) starts startBatch over the
// folder's own photos, one level deep, in file-name order (listImageFiles).
// Revealing shows the folder in the file manager (revealInFileManager).
//
// The sidebar keeps no state of its own but the click under way. Main thread.
namespace quill {

class LibraryTreeModel;
class MacWorkspaceModel;

class MacFolderSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit MacFolderSidebar(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);

    QToolButton* viewToggle() const { return toggle_; }
    // The symbol the view toggle shows now.
    QString viewToggleSymbol() const;
    QToolButton* addButton() const { return add_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    QStackedWidget* pages() const { return pages_; }
    QWidget* emptyState() const { return empty_; }
    QTreeView* tree() const { return tree_; }
    LibraryTreeModel* model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshRoots();
    void refreshToggle();
    void refreshOpenFolderColours();
    void applyExpansion();
    void applySelection();
    void showContextMenu(const QPoint& position);

    std::shared_ptr<MacWorkspaceModel> workspace_;
    QToolButton* toggle_;
    QToolButton* add_;
    QStackedWidget* pages_;
    QWidget* empty_;
    QPushButton* openFolder_;
    QTreeView* tree_;
    LibraryTreeModel* model_;
    bool syncing_ = false;    // the current row is being set from the workspace
    bool expanding_ = false;  // the expansion is being set from the workspace
    QString pressedFolder_;   // the selected folder's row, while a press on it lasts
};

}  // namespace quill
