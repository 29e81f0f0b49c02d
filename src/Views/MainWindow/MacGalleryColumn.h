#pragma once
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

// The centre of a main window in gallery mode: a header bar over a divider over
// the thumbnail grid (GalleryGrid), on the raised colour at 85 %.
//
// Header (spacing 12, insets 16 / 10): the folder's name (the last path
// component of selectedFolderURL, else "mac.photos"; caption, semibold); the
// search field (at most 280 wide: a magnifying glass, a frameless field with the
// placeholder "mac.gallerySearch" bound to gallerySearchText, and a clear button
// shown only while there is text; on the well colour at 65 % with a hairline,
// radius 6); a stretch; the grid symbol; the thumbnail-size slider (130 wide,
// 64…256, accessible name "mac.galleryThumbSize", its value t rounded); "Sort by"
// and the FilmstripSortPicker; the count of the filtered items
// (L10n::macFilmstripImageCount).
//
// Settings (UserDefaults::standard(), shared by every window and followed through
// its change signal): the thumbnail size under galleryThumbSizeKey, read through
// galleryThumbSize() and written by the slider (a drag resizes this
// grid live and stores the size when it ends); the sort order under
// filmstripSortKey. A change of the sort order while the column is shown
// re-sorts the workspace's imageFiles (sortImageFiles, any unknown text by file
// name); the selection is left as it is.
//
// The header's symbols are drawn in the muted ink again whenever the appearance
// changes. The column keeps no state of its own: title, search text, count and grid are
// rebuilt from the workspace when it reports a change. Main thread only.
namespace quill {

class GalleryGrid;
class FilmstripSortPicker;
class MacWorkspaceModel;

class MacGalleryColumn final : public QWidget {
    Q_OBJECT
public:
    MacGalleryColumn(std::shared_ptr<MacWorkspaceModel> workspace, double gridSpacing = 16, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearButton() const { return clear_; }
    QSlider* sizeSlider() const { return slider_; }
    FilmstripSortPicker* sortPicker() const { return picker_; }
    QLabel* countLabel() const { return count_; }
    GalleryGrid* grid() const { return grid_; }

    QLabel* searchSymbol() const { return glass_; }
    QLabel* gridSymbol() const { return gridSymbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The header's symbols in the muted ink of the appearance the column has now.
    void refreshSymbols();
    void refreshHeader();
    void applyThumbSize();
    void resortListing();

    std::shared_ptr<MacWorkspaceModel> workspace_;
    QLabel* title_;
    QLabel* glass_ = nullptr;
    QLabel* gridSymbol_ = nullptr;
    QLineEdit* search_;
    QToolButton* clear_;
    QSlider* slider_;
    FilmstripSortPicker* picker_;
    QLabel* count_;
    GalleryGrid* grid_;
};

}  // namespace quill
