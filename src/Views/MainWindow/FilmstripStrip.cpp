/*
 * Paints a scrolling row of thumbnails straight onto the viewport, without a widget per cell.
 * Painting, hit tests and slot loading share one FilmstripGeometry in content coordinates; the
 * scroll value is subtracted to draw and added to a mouse point. A new file list goes through
 * reloadItems() and relayout(), a changed selection just repaints, and a newly opened photo is
 * also scrolled to. Thumbnail slots are kept for the visible range and dropped while the strip is
 * hidden. Clicks go to the workspace, whose signals then bring the strip up to date.
 */
#include "Views/MainWindow/FilmstripStrip.h"

#include "Library/LibraryPaths.h"
#include "Library/MacWorkspaceModel.h"
#include "Views/MainWindow/FileContextMenu.h"
#include "Views/MainWindow/ThumbnailChrome.h"
#include "Views/MainWindow/ThumbnailSlot.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// The distance from one cell's left edge to the next one's.
constexpr double kPitch = FilmstripGeometry::cellWidth + FilmstripGeometry::spacing;

// The small caption under a cell (a step below the caption font).
QFont nameFont(bool strong) {
    // A font sized in pixels reports a point size of -1 and keeps its size.
    QFont font = AppTheme::captionFont();
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.92);
    if (strong) font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// No spacing follows the last cell, so three cells take three widths and two spacings between the
// insets.
double FilmstripGeometry::contentWidth(int count) const {
    if (count <= 0) return 2 * inset;
    return 2 * inset + kPitch * count - spacing;
}

// The cell is centred in the height left between the insets; when there is too little, it stays at
// the top inset and overflows downwards.
QRectF FilmstripGeometry::cellRect(int index) const {
    const double free = height - topInset - bottomInset - cellHeight();
    const double top = topInset + std::max(0.0, free / 2);
    return {inset + kPitch * index, top, cellWidth, cellHeight()};
}

// Dividing by the pitch finds the candidate, and the rectangle test then turns away the gap after
// a cell and the space above and below it. Non-finite points are refused first, because they have
// no integer value, and the index is compared with `count` before it is narrowed to int.
int FilmstripGeometry::indexAt(QPointF point, int count) const {
    if (count <= 0 || !std::isfinite(point.x()) || !std::isfinite(point.y())) return -1;
    const double x = point.x() - inset;
    if (x < 0) return -1;
    const auto index = std::int64_t(std::floor(x / kPitch));
    if (index >= count) return -1;
    return cellRect(int(index)).contains(point) ? int(index) : -1;
}

// Gives the half-open range of cells that overlap the span; touching an edge does not count. With
// an inset of 10, cells 100 wide and 10 apart, the span 110 to 340 gives {1, 3}: cell 0 ends at
// 110 and cell 3 starts at 340. Clamping happens in double, before the conversion to int.
std::pair<int, int> FilmstripGeometry::visibleRange(double left, double right, int count) const {
    if (count <= 0 || !(right > left)) return {0, 0};
    const double first = std::floor((left - inset - cellWidth) / kPitch) + 1;
    const double last = std::ceil((right - inset) / kPitch);
    return {int(std::clamp(first, 0.0, double(count))), int(std::clamp(last, 0.0, double(count)))};
}

// Cells near either end cannot be centred and get the nearest end of the scroll range; content
// narrower than the view gives 0.
int FilmstripGeometry::centredOffset(int index, double viewWidth, int count) const {
    const double maximum = std::max(0.0, contentWidth(count) - viewWidth);
    const double centre = cellRect(index).center().x() - viewWidth / 2;
    return int(std::lround(std::clamp(centre, 0.0, maximum)));
}

// The argument is moved into workspace_, so everything after that reads the member.
FilmstripStrip::FilmstripStrip(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QAbstractScrollArea(parent),
      workspace_(std::move(workspace)),
      slots_(workspace_, viewport()),
      scroll_(new QPropertyAnimation(horizontalScrollBar(), "value", this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(stripHeight);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setDuration(200);
    scroll_->setEasingCurve(QEasingCurve::InOutQuad);

    auto* model = workspace_.get();
    connect(model, &MacWorkspaceModel::imageFilesChanged, this, &FilmstripStrip::reloadItems);
    connect(model, &MacWorkspaceModel::selectedImageURLsChanged, viewport(), qOverload<>(&QWidget::update));
    // A hidden strip does not animate; showEvent() jumps to the open photo instead.
    connect(model, &MacWorkspaceModel::selectedImageURLChanged, this, [this] {
        viewport()->update();
        if (isVisible()) scrollToOpenPhoto(true);
    });
    reloadItems();
}

// Lets the slots go while the viewport they were given still exists.
FilmstripStrip::~FilmstripStrip() {
    slots_.clear();
}

// Hides QWidget::geometry(): inside this class the name means the cell measures. The line height
// comes from the heavier font for every cell, so selecting a photo does not shift the layout.
FilmstripGeometry FilmstripStrip::geometry() const {
    FilmstripGeometry g;
    g.height = viewport()->height();
    g.nameLineHeight = QFontMetricsF(nameFont(true)).height();
    return g;
}

int FilmstripStrip::indexOf(const QString& id) const {
    const auto at = std::find_if(items_.begin(), items_.end(), [&](const ImageFileItem& i) { return i.id == id; });
    return at == items_.end() ? -1 : int(at - items_.begin());
}

QRect FilmstripStrip::cellRectInViewport(int index) const {
    return geometry().cellRect(index).translated(-horizontalScrollBar()->value(), 0).toAlignedRect();
}

std::optional<int> FilmstripStrip::scrollDestination() const {
    if (scroll_->state() != QAbstractAnimation::Running) return std::nullopt;
    return scroll_->endValue().toInt();
}

// Both name caches are keyed by id and would keep an old text if a file came back under the same
// id with another name.
void FilmstripStrip::reloadItems() {
    items_ = workspace_->imageFiles();
    regularNames_.clear();
    strongNames_.clear();
    relayout();
}

// setRange() calls scrollContentsBy() just when it has to move the value, so the slots and the
// picture are brought up to date here in any case. The content width is rounded up to keep the
// last fraction of a pixel reachable.
void FilmstripStrip::relayout() {
    const FilmstripGeometry g = geometry();
    const int content = int(std::ceil(g.contentWidth(int(items_.size()))));
    auto* bar = horizontalScrollBar();
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(int(kPitch / 2));
    bar->setRange(0, std::max(0, content - viewport()->width()));
    updateSlots();
    viewport()->update();
}

// Also reached by a relayout of the hidden strip, which must not load thumbnails; showEvent()
// fills the slots again.
void FilmstripStrip::updateSlots() {
    if (!isVisible()) {
        slots_.clear();
        return;
    }
    const double left = horizontalScrollBar()->value();
    const auto [first, last] = geometry().visibleRange(left, left + viewport()->width(), int(items_.size()));
    slots_.show(items_, first, last);
}

// Does nothing when no photo is open or the open one is not in the list. The path is standardized
// first, the form in which it is compared with the item ids.
void FilmstripStrip::scrollToOpenPhoto(bool animated) {
    const auto& open = workspace_->selectedImageURL();
    if (!open) return;
    const int index = indexOf(standardizedPath(*open));
    if (index < 0) return;
    auto* bar = horizontalScrollBar();
    const int value = std::clamp(geometry().centredOffset(index, viewport()->width(), int(items_.size())),
                                 bar->minimum(), bar->maximum());
    // A running scroll is stopped before the value is read, so it cannot pull away from the new
    // target and the next scroll starts where the strip stands.
    scroll_->stop();
    if (value == bar->value()) return;
    if (!animated) {
        bar->setValue(value);
        return;
    }
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(value);
    scroll_->start();
}

void FilmstripStrip::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Cells are placed from the scroll value when painted, so scrolling means a repaint, with the
// slots for the new range asked for first.
void FilmstripStrip::scrollContentsBy(int, int) {
    updateSlots();
    viewport()->update();
}

void FilmstripStrip::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // relayout() comes first because the jump is clamped to the scroll bar's range, which may be
    // out of date after the time hidden.
    relayout();
    scrollToOpenPhoto(false);
}

void FilmstripStrip::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    scroll_->stop();
    slots_.clear();
}

void FilmstripStrip::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The cached names were shortened to fit the old font, and the caption's height, and with it
    // the cell's, may differ too.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        regularNames_.clear();
        strongNames_.clear();
        relayout();
    }
}

int FilmstripStrip::indexAtViewportPoint(QPointF point) const {
    return geometry().indexAt(point + QPointF(horizontalScrollBar()->value(), 0), int(items_.size()));
}

void FilmstripStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // Just remembers the cell; the click takes effect on release.
    pressedIndex_ = indexAtViewportPoint(event->position());
    event->accept();
}

void FilmstripStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    // Each click of a double click is a click of its own.
    mousePressEvent(event);
}

void FilmstripStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    const int index = indexAtViewportPoint(event->position());
    // A click counts when press and release hit the same cell. Resetting the index keeps a later
    // release without a press from matching.
    const int pressed = std::exchange(pressedIndex_, -1);
    event->accept();
    if (index < 0 || index != pressed) return;
    // A copy, so it stays valid even if a call below leads to reloadItems() and replaces items_.
    const QString url = items_[std::size_t(index)].url;
    // On macOS Qt reports the Command key as this modifier.
    if (event->modifiers() & Qt::ControlModifier) {
        workspace_->toggleSelection(url);
    } else if (workspace_->isCurrentImage(url)) {
        // Selecting the open photo again would cancel its open while it still
        // runs (the second click of a double click), leaving the editor on the
        // photo before; it only becomes the one selected photo.
        workspace_->setSelectedImageURLs({standardizedPath(url)});
    } else {
        workspace_->selectImage(url);
    }
}

void FilmstripStrip::contextMenuEvent(QContextMenuEvent* event) {
    const int index = indexAtViewportPoint(event->pos());
    // Between cells the event is ignored and so passes to the parent widget.
    if (index < 0) return event->ignore();
    event->accept();
    fileContextMenu(items_[std::size_t(index)].url, workspace_, this)->popup(event->globalPos());
}

// The two weights have separate caches because heavier text is wider and is cut earlier. The
// result refers into the cache, so use it before the cache changes.
const QString& FilmstripStrip::elidedName(const ImageFileItem& item, bool strong) {
    auto& cache = strong ? strongNames_ : regularNames_;
    if (const auto found = cache.constFind(item.id); found != cache.constEnd()) return *found;
    const QString text =
        QFontMetricsF(nameFont(strong)).elidedText(item.name, Qt::ElideRight, FilmstripGeometry::cellWidth);
    return *cache.insert(item.id, text);
}

// The pixmaps are the same for every cell, so they are drawn once and reused until the key
// changes, which it does with the pixel ratio or one of the three colours, such as on a move to a
// screen of ratio 2 or a theme change.
const FilmstripStrip::Chrome& FilmstripStrip::chrome() {
    const QPalette& pal = palette();
    const qreal ratio = devicePixelRatioF();
    const QColor accent = AppTheme::accent().resolve(pal);
    const QColor hairline = AppTheme::hairline().resolve(pal);
    const QColor well = AppTheme::well().resolve(pal);
    const QString key =
        QStringLiteral("%1/%2/%3/%4").arg(ratio).arg(accent.rgba()).arg(hairline.rgba()).arg(well.rgba());
    if (key == chrome_.key) return chrome_;
    constexpr double block = FilmstripGeometry::block;
    chrome_.outline = cellOutline(block, 10, hairline, 1, ratio);
    chrome_.selectedOutline = cellOutline(block, 10, withAlpha(accent, 0.85), 2.5, ratio);
    chrome_.currentOutline = cellOutline(block, 10, accent, 3, ratio);
    chrome_.placeholder = cellFill(block - 2 * FilmstripGeometry::thumbnailInset, 6, well, ratio);
    chrome_.currentShadow = cellShadow(block, 10, kCellShadowBlur, withAlpha(accent, 0.40), ratio);
    chrome_.selectedShadow = cellShadow(block, 10, kCellShadowBlur, withAlpha(accent, 0.25), ratio);
    chrome_.key = key;
    return chrome_;
}

// Draws from back to front: shadow, thumbnail or placeholder, outline, name. A photo that is both
// open and selected gets the look of the open one.
void FilmstripStrip::paintCell(QPainter& painter, int index) {
    const auto& item = items_[std::size_t(index)];
    const bool current = workspace_->isCurrentImage(item.url);
    const bool selected = workspace_->selectedImageURLs().contains(standardizedPath(item.url));
    const FilmstripGeometry g = geometry();
    const QRectF cell = g.cellRect(index).translated(-horizontalScrollBar()->value(), 0);
    // Whole points, so every blit is a plain copy.
    const QPointF origin(std::round(cell.left()), std::round(cell.top() + 2));
    const Chrome& shared = chrome();

    if (current || selected) {
        // The shadow pixmap has a margin around the block. With a blur of 6 and an offset of 2 it
        // would start 12 left of the block but 10 above, so the shadow falls 2 lower.
        const QPointF shift(2 * kCellShadowBlur, 2 * kCellShadowBlur - kCellShadowOffset);
        painter.drawPixmap(origin - shift, current ? shared.currentShadow : shared.selectedShadow);
    }
    constexpr double inset = FilmstripGeometry::thumbnailInset;
    const QRectF inner(origin + QPointF(inset, inset), QSizeF(g.block - 2 * inset, g.block - 2 * inset));
    // There may be no slot, or one whose image has not arrived; both show the placeholder, which
    // has the size of the inner square.
    auto* slot = slots_.slot(item.id);
    if (slot && slot->hasImage()) {
        slot->paint(painter, inner, QColor(), 6);
    } else {
        painter.drawPixmap(inner.topLeft(), shared.placeholder);
    }
    painter.drawPixmap(origin, current ? shared.currentOutline : selected ? shared.selectedOutline : shared.outline);

    const bool strong = current || selected;
    const QPalette& pal = palette();
    painter.setFont(nameFont(strong));
    painter.setPen(strong ? AppTheme::ink().resolve(pal) : AppTheme::inkMuted().resolve(pal));
    const QRectF name(cell.left(), origin.y() + g.block + 4, g.cellWidth, g.nameLineHeight);
    painter.drawText(name, Qt::AlignHCenter | Qt::AlignTop, elidedName(item, strong));
}

void FilmstripStrip::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double left = horizontalScrollBar()->value();
    // The same range as in updateSlots(), so the cells painted are those that slots were asked
    // for.
    const auto [first, last] = geometry().visibleRange(left, left + viewport()->width(), int(items_.size()));
    for (int i = first; i < last; ++i) paintCell(painter, i);
}

}  // namespace quill
