#pragma once
#include "Library/ImageFileItem.h"
#include "Views/MainWindow/GalleryLayout.h"
#include "Views/MainWindow/ThumbnailSlotSet.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QPropertyAnimation;

// The gallery's scrolling grid of thumbnails: one cell per item of the
// workspace's filteredImageFiles, in list order, laid out by GalleryGeometry over
// the viewport's width. Only the rows meeting the viewport are painted, and only
// their cells hold a ThumbnailSlot: a cell's slot starts when the cell comes into
// view and is destroyed (its load cancelled) when it leaves or the grid hides.
//
// A cell: the thumbnail t × t under a rounded clip (radius 8) inset 4 in a
// (t + 8) block, outlined just inside a radius-12 rounded rectangle (accent 3 pt
// when selected, hairline 1 pt otherwise); a selected cell casts an accent shadow
// at 35 % (radius 4, 1 down) from a pre-blurred pixmap. Shadow, outlines and
// placeholder are pixmaps made once per size and appearance, and each slot keeps
// its thumbnail scaled and rounded, so painting a cell is a few blits and its name. Under it
// the file name, caption font, at most two lines t + 8 wide, centred (semibold ink
// when selected, muted otherwise); the wrapped, elided lines are cached.
//
// Clicks (left button), on the release over the pressed cell, the second click
// of a double click on its own event: a text field
// holding the window's focus gives it up first (its text stays) and the grid
// takes the keyboard focus; then Ctrl toggles the photo's selection
// (toggleSelection); a second click of a double click opens it (selectImage);
// otherwise the selection becomes that photo alone. Shift and other keys mean
// nothing. Gaps between cells take no clicks.
//
// A right click or the menu key over a cell opens the file context menu
// (FileContextMenu.h) for its photo; the selection is left as it is.
//
// Keys: arrows, Return and Enter belong to the application's shortcut monitor,
// which moves the selection by galleryColumnCount; the grid leaves them alone.
//
// While shown, galleryColumnCount is written on showing and whenever the count
// changes (resize, thumbnail size). The selection is kept in view: on showing
// and on every selection change the grid scrolls (ease-in-out, 0.15 s) so that
// the cell of galleryScrollTarget is centred; with no target it does not scroll.
//
// Main thread only.
namespace quill {

class MacWorkspaceModel;
class ThumbnailSlot;

class GalleryGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    GalleryGrid(std::shared_ptr<MacWorkspaceModel> workspace, double spacing, QWidget* parent = nullptr);
    ~GalleryGrid() override;

    // The thumbnail edge t (clamped as galleryThumbSize does).
    void setThumbSize(double thumbSize);
    double thumbSize() const { return thumbSize_; }
    GalleryGeometry geometry() const;
    const std::vector<ImageFileItem>& items() const { return items_; }
    // The cell of `index` in viewport coordinates.
    QRect cellRectInViewport(int index) const;
    int indexOf(const QString& id) const;
    // The slots alive now, by item id.
    const QHash<QString, ThumbnailSlot*>& thumbnailSlots() const { return slots_.byId(); }
    // The name as drawn under the cell: one line, or two broken between words;
    // a word or a second line wider than the cell is elided in the middle.
    QStringList nameLines(const ImageFileItem& item, bool selected);
    // Where the running scroll ends; none when no scroll runs.
    std::optional<int> scrollDestination() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void reloadItems();
    void relayout();
    void publishColumnCount();
    void updateSlots();
    void scrollToSelection();
    void handleClick(int index, Qt::KeyboardModifiers modifiers, int clickCount);
    void paintCell(QPainter& painter, int index);
    // The pixmaps every cell shares, made again when the size, colours or ratio change.
    struct Chrome {
        QString key;
        QPixmap shadow, placeholder, outline, selectedOutline;
    };
    const Chrome& chrome();
    double nameLineHeight() const;

    std::shared_ptr<MacWorkspaceModel> workspace_;
    double spacing_;
    double thumbSize_ = kGalleryDefaultThumbSize;
    std::vector<ImageFileItem> items_;
    ThumbnailSlotSet slots_;
    QHash<QString, QStringList> regularNames_;
    QHash<QString, QStringList> selectedNames_;
    Chrome chrome_;
    QPropertyAnimation* scroll_;
    int pressedIndex_ = -1;
};

}  // namespace quill
