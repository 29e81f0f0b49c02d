#pragma once
#include "Library/ImageFileItem.h"
#include "Views/MainWindow/ThumbnailSlotSet.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QRectF>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPropertyAnimation;

// The filmstrip's numbers, apart from any widget. A row of cells 80 wide, 10
// apart, inset 12 left and right; cell i spans x = 12 + 90·i … + 80. A cell is
// 2 + 80 (the 72-point thumbnail inset 4) + 4 + one name line + 2 high, centred
// vertically between 6 from the top and 10 from the bottom of the strip (never
// above 6). Content width for n cells: 24 + 90·n − 10 (24 for none). Pure; any
// thread.
namespace quill {

struct FilmstripGeometry {
    static constexpr double inset = 12;
    static constexpr double spacing = 10;
    static constexpr double cellWidth = 80;
    static constexpr double block = 80;  // the thumbnail and its outline
    static constexpr double thumbnailInset = 4;
    static constexpr double topInset = 6;
    static constexpr double bottomInset = 10;

    double height = 122;  // of the strip's visible area
    double nameLineHeight = 12;

    double cellHeight() const { return 2 + block + 4 + nameLineHeight + 2; }
    double contentWidth(int count) const;
    // The cell's whole rectangle (it takes clicks everywhere inside, gaps included).
    QRectF cellRect(int index) const;
    // The cell under `point` (content coordinates); -1 between or past cells.
    int indexAt(QPointF point, int count) const;
    // Cells meeting [left, right), as [first, last).
    std::pair<int, int> visibleRange(double left, double right, int count) const;
    // The scroll offset that centres the cell in a view `viewWidth` wide, within
    // 0 … contentWidth − viewWidth.
    int centredOffset(int index, double viewWidth, int count) const;
};

class MacWorkspaceModel;
class ThumbnailSlot;

// The filmstrip's horizontally scrolling row of thumbnails: one cell per item of
// the workspace's imageFiles (the whole listing, whatever the gallery's search),
// in list order. Only the cells meeting the viewport are painted and hold a
// ThumbnailSlot, started when a cell comes into view and destroyed when it
// leaves or the strip hides.
//
// A cell: the thumbnail 72 × 72 clipped to radius 6, inset 4 in an 80 block,
// outlined just inside radius 10 — the current photo (isCurrentImage) in accent
// 3 pt with an accent shadow at 40 %; a selected one (selectedImageURLs holds its
// id) in accent at 85 %, 2.5 pt, shadow 25 %; others a 1-pt hairline, no shadow
// (shadows radius 4, 1 down, from pixmaps made once per appearance). Under it the
// name, small caption, one line elided to 80 (semibold ink when current or
// selected, muted otherwise).
//
// Clicks (left button, released over the pressed cell): Ctrl toggles the photo's
// selection (toggleSelection); any other click opens it (selectImage), except on
// the open photo, which only becomes the one selected photo: selectImage would
// cancel an open still running, so a double click would leave the editor on the
// photo before. Each click of a double click counts alone. The strip never takes
// the keyboard focus. A right click or the menu key over a cell opens
// the file context menu (FileContextMenu.h) for it.
//
// Following the open photo: when selectedImageURL changes to a photo, the strip
// scrolls its cell to the centre (ease-in-out, 0.2 s); when it is shown, at once.
// A change to none leaves the strip where it is.
//
// Main thread only.
class FilmstripStrip final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int stripHeight = 122;

    explicit FilmstripStrip(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);
    ~FilmstripStrip() override;

    FilmstripGeometry geometry() const;
    const std::vector<ImageFileItem>& items() const { return items_; }
    int indexOf(const QString& id) const;
    QRect cellRectInViewport(int index) const;
    const QHash<QString, ThumbnailSlot*>& thumbnailSlots() const { return slots_.byId(); }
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
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void reloadItems();
    void relayout();
    void updateSlots();
    void scrollToOpenPhoto(bool animated);
    int indexAtViewportPoint(QPointF point) const;
    void paintCell(QPainter& painter, int index);
    const QString& elidedName(const ImageFileItem& item, bool strong);
    struct Chrome {
        QString key;
        QPixmap currentShadow, selectedShadow, placeholder, outline, selectedOutline, currentOutline;
    };
    const Chrome& chrome();

    std::shared_ptr<MacWorkspaceModel> workspace_;
    std::vector<ImageFileItem> items_;
    ThumbnailSlotSet slots_;
    QHash<QString, QString> regularNames_;
    QHash<QString, QString> strongNames_;
    Chrome chrome_;
    QPropertyAnimation* scroll_;
    int pressedIndex_ = -1;
};

}  // namespace quill
