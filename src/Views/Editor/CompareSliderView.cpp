/*
 * Draws two images one over the other, split at a movable vertical line, and turns a mouse drag on
 * the line's handle into a new split. paintEvent maps view coordinates to the widget and viewPoint
 * maps the mouse back, both from the same scale and offset. A press records its point, the first
 * move opens the drag, and release or hiding closes it through endDrag. The static paint works
 * from a Drawing alone, so it needs no widget.
 */
#include "Views/Editor/CompareSliderView.h"

#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SymbolIcon.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quill {

using namespace CompareGeometry;

namespace {

// The label font at its on-screen size; labels are laid out in screen points and
// scaled by 1 / s into view coordinates.
QFont sideLabelFont() {
    QFont font = AppTheme::bodyFont();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

QString labelText(bool after) { return L10n::text(after ? "compare.after" : "compare.before"); }

QRectF fittedInto(const QImage& image, const QRectF& fit) {
    return CropGeometry::displayRect(image.size(), fit.size()).translated(fit.topLeft());
}

// The scaling by 1 / s cancels the preview's zoom, so the text keeps its on-screen size. With s =
// 2, a rectangle 30 units wide is drawn as 60 units at half scale, which the zoom brings to 60
// points.
void paintLabel(QPainter& painter, const QRectF& rect, double s, bool after, const QPalette& palette) {
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(1 / s, 1 / s);
    const QRectF screen(QPointF(0, 0), rect.size() * s);
    QColor fill = AppTheme::windowBackground().resolve(palette);
    fill.setAlphaF(0.72f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(screen, screen.height() / 2, screen.height() / 2);
    painter.setFont(sideLabelFont());
    painter.setPen(AppTheme::primaryText().resolve(palette));
    painter.drawText(screen, Qt::AlignCenter, labelText(after));
    painter.restore();
}

}  // namespace

CompareSliderView::CompareSliderView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void CompareSliderView::setImages(const QImage& before, const QImage& after) {
    before_ = before;
    after_ = after;
    update();
}

void CompareSliderView::setContentScale(double scale) {
    if (scale == contentScale_) return;
    contentScale_ = scale;
    update();
}

void CompareSliderView::setHandleHitWidthScreen(double side) { handleHitWidthScreen_ = side; }

// Inverse of widgetPoint: the offset comes off before the division. In a widget 400 wide at scale
// 2 without offset, widget x 300 gives 200 + 100 / 2 = 250.
QPointF CompareSliderView::viewPoint(QPointF w) const {
    const double k = scale();
    const QPointF c(width() / 2.0, height() / 2.0);
    const QPointF offset(contentOffset_.width(), contentOffset_.height());
    return c + (w - c - offset) / k;
}

QPointF CompareSliderView::widgetPoint(QPointF v) const {
    const QPointF c(width() / 2.0, height() / 2.0);
    return c + QPointF(contentOffset_.width(), contentOffset_.height()) + (v - c) * scale();
}

QRectF CompareSliderView::fitRect() const {
    return CompareGeometry::fitRect(imageSize(before_.size(), after_.size()), size());
}

QPointF CompareSliderView::handleCenter() const {
    return CompareGeometry::handleCenter(fitRect(), split_, height(), contentOffset_.height(), contentScale_);
}

QRectF CompareSliderView::labelRect(bool after) const { return labelRect(fitRect(), contentScale_, after); }

QRectF CompareSliderView::labelRect(const QRectF& fit, double contentScale, bool after) {
    const Metrics m = metrics(contentScale, 0);
    const QFontMetricsF fm(sideLabelFont());
    // Padding is 8 points at each side and 4 above and below. A 44-point text at s = 2 gives (44 +
    // 16) / 2 = 30 units.
    const QSizeF size((fm.horizontalAdvance(labelText(after)) + 2 * 8) / m.scale, (fm.height() + 2 * 4) / m.scale);
    const double x = after ? fit.right() - m.edgePadding - size.width() : fit.left() + m.edgePadding;
    return {QPointF(x, fit.top() + m.edgePadding), size};
}

void CompareSliderView::paint(QPainter& painter, const Drawing& d) {
    const QRectF fit = CompareGeometry::fitRect(imageSize(d.before.size(), d.after.size()), d.viewSize);
    const Metrics m = metrics(d.contentScale, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // This inner save holds the clip for the images, the line and the handle; the labels come
    // after its restore and are not cut by it.
    painter.save();
    painter.setClipRect(fit, Qt::IntersectClip);
    if (!d.after.isNull()) painter.drawImage(fittedInto(d.after, fit), d.after);
    const double shown = fit.width() * d.split;
    // The before image keeps its full fitted place and is only masked, so moving the split
    // uncovers it without shifting or stretching it. A fit width of 400 at split 0.25 shows 100
    // units.
    if (!d.before.isNull() && shown > 0) {
        painter.save();
        painter.setClipRect(QRectF(fit.left(), fit.top(), shown, fit.height()), Qt::IntersectClip);
        painter.drawImage(fittedInto(d.before, fit), d.before);
        painter.restore();
    }

    // The line and its soft shadow.
    const double x = fit.left() + shown;
    const QRectF line(x - m.lineWidth / 2, fit.top(), m.lineWidth, fit.height());
    painter.fillRect(line.adjusted(-1.5 / m.scale, 0, 1.5 / m.scale, 0), QColor::fromRgbF(0, 0, 0, 0.12f));
    painter.fillRect(line, QColor::fromRgbF(1, 1, 1, 0.95f));

    // The handle: a white disc with its shadow 1 pt down, the arrows over it.
    const QPointF centre = CompareGeometry::handleCenter(fit, d.split, d.viewSize.height(),
                                                         d.contentOffset.height(), d.contentScale);
    const double r = m.handleDiameter / 2;
    painter.setPen(Qt::NoPen);
    // Where the two shadow discs overlap, the black adds up to 1 − 0.88 × 0.82, about 28 %, and it
    // falls to 12 % in the outer ring, which softens the edge.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.12f));
    painter.drawEllipse(centre + QPointF(0, 1 / m.scale), r + 2.5 / m.scale, r + 2.5 / m.scale);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
    painter.drawEllipse(centre + QPointF(0, 1 / m.scale), r + 1 / m.scale, r + 1 / m.scale);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, r, r);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap arrows = SymbolIcon::pixmap(QStringLiteral("arrow.left.and.right"),
                                              QColor::fromRgbF(0, 0, 0, 0.55f), 11, dpr);
    if (!arrows.isNull())
        painter.drawPixmap(QRectF(centre.x() - m.iconSize / 2, centre.y() - m.iconSize / 2, m.iconSize, m.iconSize),
                           arrows, QRectF(QPointF(0, 0), arrows.size()));
    painter.restore();

    paintLabel(painter, labelRect(fit, d.contentScale, false), m.scale, false, d.palette);
    paintLabel(painter, labelRect(fit, d.contentScale, true), m.scale, true, d.palette);
    painter.restore();
}

void CompareSliderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double k = scale();
    const QPointF c(width() / 2.0, height() / 2.0);
    // Must stay the same mapping as widgetPoint; otherwise the drawn handle and the square that
    // takes presses would drift apart.
    painter.translate(c + QPointF(contentOffset_.width(), contentOffset_.height()));
    painter.scale(k, k);
    painter.translate(-c);
    paint(painter, {size(), before_, after_, split_, contentScale_, contentOffset_, palette()});
}

void CompareSliderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_) return event->ignore();
    const QPointF p = viewPoint(event->position());
    const QPointF h = handleCenter();
    // The test runs in view coordinates, so the square keeps its on-screen size: 56 points at
    // scale 2 make a hitSide of 28, or 14 units each way.
    const double half = metrics(contentScale_, handleHitWidthScreen_).hitSide / 2;
    if (!(std::abs(p.x() - h.x()) <= half && std::abs(p.y() - h.y()) <= half)) return event->ignore();
    pressed_ = true;
    pressPoint_ = p;
    event->accept();
}

void CompareSliderView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return event->ignore();
    event->accept();
    if (!isDragging_) {
        isDragging_ = true;
        dragStartSplit_ = split_;
        emit draggingHandleChanged(true);
    }
    // The split comes from its value at the start and the whole way since the press, so rounding
    // does not add up and the handle stays in step with a pointer that returns from beyond a
    // limit. From 0.5, a move of 40 units on a fit width of 400 gives 0.6.
    const double translation = viewPoint(event->position()).x() - pressPoint_.x();
    split_ = splitFromDrag(dragStartSplit_, translation, fitRect().width());
    update();
}

void CompareSliderView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return event->ignore();
    event->accept();
    endDrag();
}

// A hidden widget may miss the release; with pressed_ left true, mousePressEvent would refuse the
// next press.
void CompareSliderView::hideEvent(QHideEvent* event) {
    endDrag();
    QWidget::hideEvent(event);
}

// A press without movement ends without a signal. The flag is cleared before emitting, so a
// listener already reads isDragging() as false.
void CompareSliderView::endDrag() {
    pressed_ = false;
    if (!isDragging_) return;
    isDragging_ = false;
    emit draggingHandleChanged(false);
}

}  // namespace quill
