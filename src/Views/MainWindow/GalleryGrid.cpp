/*
 * Shows the workspace's filtered images as a vertically scrolling grid and turns clicks into
 * selection changes or opening. Model signals, resizes, showing and font changes all end in
 * relayout, which sets the scroll range and then brings the thumbnail slots in line with what is
 * in view. Slots, painting and hit tests take their positions from a geometry rebuilt on demand
 * plus the scroll bar's value, so no cell position is stored. Clicks change only the workspace;
 * the repaint and the scroll follow from its signal. Wrapped names and shared pixmaps are cached,
 * the names until cleared and the pixmaps by key.
 */
#include "Views/MainWindow/GalleryGrid.h"

#include "Library/MacWorkspaceModel.h"
#include "Views/MainWindow/FileContextMenu.h"
#include "Views/MainWindow/ThumbnailChrome.h"
#include "Views/MainWindow/ThumbnailSlot.h"
#include "Views/Shell/AppTheme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// The focus widget edits text (a line edit, text edit, spin box or editable combo box).
bool editsText(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // A combo box that only offers a list holds no typed text, so it does not count.
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

}  // namespace

// The slot set is built from the member workspace_, since the parameter has already been moved
// from; this relies on workspace_ being declared before slots_. A spacing that is negative,
// infinite or NaN becomes 0.
GalleryGrid::GalleryGrid(std::shared_ptr<MacWorkspaceModel> workspace, double spacing, QWidget* parent)
    : QAbstractScrollArea(parent),
      workspace_(std::move(workspace)),
      spacing_(std::isfinite(spacing) ? std::max(spacing, 0.0) : 0.0),
      slots_(workspace_, viewport()),
      scroll_(new QPropertyAnimation(verticalScrollBar(), "value", this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setDuration(150);
    scroll_->setEasingCurve(QEasingCurve::InOutQuad);

    auto* model = workspace_.get();
    connect(model, &MacWorkspaceModel::imageFilesChanged, this, &GalleryGrid::reloadItems);
    connect(model, &MacWorkspaceModel::gallerySearchTextChanged, this, &GalleryGrid::reloadItems);
    // Each cell reads its selected state while painting, so a repaint is enough to show the
    // change. A hidden grid skips the scroll because showEvent makes it later.
    connect(model, &MacWorkspaceModel::selectedImageURLsChanged, this, [this] {
        viewport()->update();
        if (isVisible()) scrollToSelection();
    });
    reloadItems();
}

// Drops the slots while the viewport and workspace they were given still exist; the viewport goes
// only with the base class.
GalleryGrid::~GalleryGrid() {
    slots_.clear();
}

// The clamped size is compared, so two requests beyond the same limit cost nothing the second
// time. Cached names were wrapped to the old width and must go; the pixmaps need no clearing
// because their key contains the size.
void GalleryGrid::setThumbSize(double thumbSize) {
    const double t = galleryThumbSize(thumbSize);
    if (t == thumbSize_) return;
    thumbSize_ = t;
    regularNames_.clear();
    selectedNames_.clear();
    relayout();
}

double GalleryGrid::nameLineHeight() const {
    return QFontMetricsF(AppTheme::captionFont()).lineSpacing();
}

GalleryGeometry GalleryGrid::geometry() const {
    return GalleryGeometry(viewport()->width(), thumbSize_, spacing_, nameLineHeight());
}

// Rounds outwards to whole pixels, so the result covers the cell even where its edges are
// fractional.
QRect GalleryGrid::cellRectInViewport(int index) const {
    return geometry().cellRect(index).translated(0, -verticalScrollBar()->value()).toAlignedRect();
}

int GalleryGrid::indexOf(const QString& id) const {
    const auto at = std::find_if(items_.begin(), items_.end(), [&](const ImageFileItem& i) { return i.id == id; });
    return at == items_.end() ? -1 : int(at - items_.begin());
}

std::optional<int> GalleryGrid::scrollDestination() const {
    if (scroll_->state() != QAbstractAnimation::Running) return std::nullopt;
    return scroll_->endValue().toInt();
}

void GalleryGrid::reloadItems() {
    items_ = workspace_->filteredImageFiles();
    relayout();
}

// The range must be set before updateSlots, because shrinking it can pull the scroll value back
// and the slots are chosen from that value. Content 1000 high in a 400 viewport gives 0 to 600;
// content that fits gives 0 to 0. The height is rounded up so the last fraction of a point can
// still be reached.
void GalleryGrid::relayout() {
    const GalleryGeometry g = geometry();
    const int content = int(std::ceil(g.contentHeight(int(items_.size()))));
    verticalScrollBar()->setPageStep(viewport()->height());
    // About a quarter of a row, and at least 1: a row height of 150 gives 38.
    verticalScrollBar()->setSingleStep(int(g.rowHeight() / 4) + 1);
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    publishColumnCount();
    updateSlots();
    viewport()->update();
}

void GalleryGrid::publishColumnCount() {
    if (isVisible()) workspace_->setGalleryColumnCount(geometry().columns);
}

// Reached while hidden too, since the constructor and the model's signals call relayout at any
// time; the check keeps a hidden grid from loading thumbnails.
void GalleryGrid::updateSlots() {
    if (!isVisible()) {
        slots_.clear();
        return;
    }
    const GalleryGeometry g = geometry();
    const double top = verticalScrollBar()->value();
    const auto [first, last] = g.visibleRange(top, top + viewport()->height(), int(items_.size()));
    slots_.show(items_, first, last);
}

void GalleryGrid::scrollToSelection() {
    const auto target = galleryScrollTarget(workspace_->selectedImageURLs(), items_);
    const int index = target ? indexOf(*target) : -1;
    if (index < 0) return;
    const QRectF cell = geometry().cellRect(index);
    auto* bar = verticalScrollBar();
    // The cell's centre is put at mid-viewport, then held within the range: a centre at 900 in a
    // 400 viewport asks for 700, which a maximum of 600 cuts to 600.
    const int value =
        std::clamp(int(std::lround(cell.center().y() - viewport()->height() / 2.0)), bar->minimum(), bar->maximum());
    // Stopped before the early return below; otherwise a scroll towards an earlier target would
    // carry on past a position that is already right.
    scroll_->stop();
    if (value == bar->value()) return;
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(value);
    scroll_->start();
}

void GalleryGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void GalleryGrid::scrollContentsBy(int, int) {
    updateSlots();
    viewport()->update();
}

// The layout comes first because scrollToSelection clamps to the scroll range, which may be out of
// date after changes made while hidden.
void GalleryGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    relayout();
    scrollToSelection();
}

void GalleryGrid::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    scroll_->stop();
    slots_.clear();
}

// Names are measured in the caption font and row heights depend on its line spacing, so both are
// worked out again.
void GalleryGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        regularNames_.clear();
        selectedNames_.clear();
        relayout();
    }
}

void GalleryGrid::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The base class would scroll on the arrow keys; ignoring the event passes it on to
            // the parent instead. Other keys, such as Page Up and Page Down, keep their usual
            // scrolling.
            event->ignore();
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

// Only remembers the cell under the pointer, or -1 for a gap; the release decides whether this was
// a click.
void GalleryGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPointF point = event->position() + QPointF(0, verticalScrollBar()->value());
    pressedIndex_ = geometry().indexAt(point, int(items_.size()));
    event->accept();
}

// Qt sends press, release, double click, release. The first release has therefore already handled
// a single click, so a plain double click selects the photo and then opens it, while with Ctrl
// held it toggles twice.
void GalleryGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The second click of a double click acts at once; its release does nothing more.
    const QPointF point = event->position() + QPointF(0, verticalScrollBar()->value());
    const int index = geometry().indexAt(point, int(items_.size()));
    pressedIndex_ = -1;
    event->accept();
    if (index >= 0) handleClick(index, event->modifiers(), 2);
}

void GalleryGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    const QPointF point = event->position() + QPointF(0, verticalScrollBar()->value());
    const int index = geometry().indexAt(point, int(items_.size()));
    const int pressed = std::exchange(pressedIndex_, -1);
    event->accept();
    // The test for 0 or more is needed as well as the match: a press and release both in gaps
    // would compare -1 with -1.
    if (index >= 0 && index == pressed) handleClick(index, event->modifiers(), 1);
}

void GalleryGrid::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF point = QPointF(event->pos()) + QPointF(0, verticalScrollBar()->value());
    const int index = geometry().indexAt(point, int(items_.size()));
    if (index < 0) return event->ignore();
    event->accept();
    fileContextMenu(items_[std::size_t(index)].url, workspace_, this)->popup(event->globalPos());
}

void GalleryGrid::handleClick(int index, Qt::KeyboardModifiers modifiers, int clickCount) {
    if (QWidget* focus = window()->focusWidget(); focus && focus != this && editsText(focus)) focus->clearFocus();
    setFocus(Qt::MouseFocusReason);
    // A copy, because a listing change signalled during the calls below would replace items_ and
    // leave a reference dangling.
    const ImageFileItem item = items_[std::size_t(index)];
    // Tested before the click count, so a Ctrl double click never opens the photo.
    if (modifiers & Qt::ControlModifier) {
        workspace_->toggleSelection(item.url);
    } else if (clickCount >= 2) {
        workspace_->selectImage(item.url);
    } else {
        workspace_->setSelectedImageURLs({item.id});
    }
}

// The cache is keyed by id alone, one per weight because semibold text is wider. Width and font
// are not in the key, so whatever changes either must clear both caches.
QStringList GalleryGrid::nameLines(const ImageFileItem& item, bool selected) {
    auto& cache = selected ? selectedNames_ : regularNames_;
    if (const auto found = cache.constFind(item.id); found != cache.constEnd()) return *found;
    QFont font = AppTheme::captionFont();
    if (selected) font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const double width = thumbSize_ + 8;
    // Broken only between words; what does not fit is elided in the middle, so the
    // start of the name and its extension stay readable ("IMG_2024…0042.jpg").
    QStringList lines;
    QTextLayout layout(item.name, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(width);
        const QString head = item.name.mid(first.textStart(), first.textLength()).trimmed();
        const QString rest = item.name.mid(first.textStart() + first.textLength()).trimmed();
        // Word wrapping leaves an overlong word whole, so the line's natural width exceeds the
        // cell. The entire name is then elided on one line, rather than only its first word.
        if (first.naturalTextWidth() > width || head.isEmpty()) {
            lines.append(metrics.elidedText(item.name, Qt::ElideMiddle, width));  // one word longer than the cell
        } else {
            lines.append(head);
            // Everything after the first break is squeezed into the second line: if "Summer trip"
            // fits, "to the coast 0042.jpg" is elided as one piece.
            if (!rest.isEmpty()) lines.append(metrics.elidedText(rest, Qt::ElideMiddle, width));
        }
    }
    layout.endLayout();
    cache.insert(item.id, lines);
    return lines;
}

const GalleryGrid::Chrome& GalleryGrid::chrome() {
    const QPalette& pal = palette();
    const qreal ratio = devicePixelRatioF();
    const double block = thumbSize_ + 8;
    const QColor accent = AppTheme::accent().resolve(pal);
    const QColor hairline = AppTheme::hairline().resolve(pal);
    const QColor well = AppTheme::well().resolve(pal);
    // Lists every input of the pixmaps, so a theme, screen or size change is noticed at the next
    // paint without any explicit reset. A 120 thumbnail at ratio 2 starts the key with "128/2/".
    const QString key =
        QStringLiteral("%1/%2/%3/%4/%5").arg(block).arg(ratio).arg(accent.rgba()).arg(hairline.rgba()).arg(well.rgba());
    if (key == chrome_.key) return chrome_;

    chrome_.outline = cellOutline(block, 12, hairline, 1, ratio);
    chrome_.selectedOutline = cellOutline(block, 12, accent, 3, ratio);
    chrome_.placeholder = cellFill(block - 8, 8, well, ratio);
    QColor shade = accent;
    shade.setAlphaF(0.35f);
    chrome_.shadow = cellShadow(block, 12, kCellShadowBlur, shade, ratio);
    chrome_.key = key;
    return chrome_;
}

void GalleryGrid::paintCell(QPainter& painter, int index) {
    const auto& item = items_[std::size_t(index)];
    const bool selected = workspace_->selectedImageURLs().contains(item.id);
    const GalleryGeometry g = geometry();
    const double offset = -verticalScrollBar()->value();
    // Whole points, so every blit is a plain copy.
    const QRectF cell = g.blockRect(index).translated(0, offset);
    const QPointF origin(std::round(cell.left()), std::round(cell.top()));
    const QPalette& pal = palette();
    const Chrome& shared = chrome();

    // Drawn first so that the thumbnail and outline cover it. The pixmap reaches beyond the block
    // by twice the blur; with a blur of 4 and an offset of 1 it starts 8 to the left and 7 above,
    // which drops the shadow by 1.
    if (selected)
        painter.drawPixmap(origin - QPointF(2 * kCellShadowBlur, 2 * kCellShadowBlur - kCellShadowOffset), shared.shadow);
    const QRectF inner(origin + QPointF(4, 4), QSizeF(thumbSize_, thumbSize_));
    auto* slot = slots_.slot(item.id);
    // A slot can exist before its image has arrived, so both cases fall back to the placeholder.
    if (slot && slot->hasImage()) {
        slot->paint(painter, inner, QColor(), 8);
    } else {
        painter.drawPixmap(inner.topLeft(), shared.placeholder);
    }
    painter.drawPixmap(origin, selected ? shared.selectedOutline : shared.outline);

    QFont font = AppTheme::captionFont();
    if (selected) font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(selected ? AppTheme::ink().resolve(pal) : AppTheme::inkMuted().resolve(pal));
    const QRectF names(origin.x(), origin.y() + g.blockSize() + 6, g.blockSize(), 2 * g.nameLineHeight);
    const QStringList lines = nameLines(item, selected);
    for (int i = 0; i < lines.size(); ++i) {
        // Each line gets 8 points of slack on both sides, staying centred: a 128 block gives a 144
        // wide line.
        const QRectF line(names.left() - 8, names.top() + i * g.nameLineHeight, names.width() + 16, g.nameLineHeight);
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, lines[i]);
    }
}

void GalleryGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const GalleryGeometry g = geometry();
    const double top = verticalScrollBar()->value();
    // The same range as in updateSlots, so the cells painted are the ones that hold slots.
    const auto [first, last] = g.visibleRange(top, top + viewport()->height(), int(items_.size()));
    for (int i = first; i < last; ++i) paintCell(painter, i);
}

}  // namespace quill
