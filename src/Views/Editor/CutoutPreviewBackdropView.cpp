/*
 * Paints what shows behind a cut-out photo, as one flat colour or as a checkerboard. Both widgets
 * pass their current size to the free paint functions, so a resize needs no stored geometry.
 * paintCutoutBackdrop asks cutoutBackdropColor first, and an empty answer is what selects the
 * checkerboard.
 */
#include "Views/Editor/CutoutPreviewBackdropView.h"

#include <QPainter>

#include <cmath>

namespace quill {

namespace {

constexpr double kBackdropCell = 12;

void makeOverlayWidget(QWidget* widget) {
    // Mouse events go to whatever lies below, so an overlay does not block it.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not fill the widget's background before paintEvent runs.
    widget->setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace

QColor checkerboardLightColor() { return QColor::fromRgbF(0.95f, 0.95f, 0.95f); }
QColor checkerboardDarkColor() { return QColor::fromRgbF(0.72f, 0.72f, 0.72f); }

std::optional<QColor> cutoutBackdropColor(CutoutPreviewBackdrop style) {
    switch (style) {
    case CutoutPreviewBackdrop::transparent: return std::nullopt;
    case CutoutPreviewBackdrop::white: return QColor(Qt::white);
    case CutoutPreviewBackdrop::light: return QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    case CutoutPreviewBackdrop::dark: return QColor::fromRgbF(0.15f, 0.15f, 0.15f);
    }
    // Reached only for a value outside the enumerators, which is then drawn as the checkerboard.
    return std::nullopt;
}

void paintCheckerboard(QPainter& painter, QSizeF size, double cell) {
    // Written as a negated test so that NaN is turned away too, since every comparison with it is
    // false. It also keeps the divisions below from dividing by zero.
    if (!(size.width() > 0 && size.height() > 0 && cell > 0)) return;
    // For a width of 100 and cells of 12, 100 / 12 is 8.33, giving 9 columns. The last spans 96 to
    // 108 and the clip cuts it at 100.
    const int columns = int(std::ceil(size.width() / cell));
    const int rows = int(std::ceil(size.height() / cell));
    painter.save();
    // Intersecting keeps a clip the caller has already set; replacing it could paint outside that
    // area.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor light = checkerboardLightColor(), dark = checkerboardDarkColor();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            painter.fillRect(QRectF(c * cell, r * cell, cell, cell), (r + c) % 2 == 0 ? light : dark);
    }
    painter.restore();
}

void paintCutoutBackdrop(QPainter& painter, QSizeF size, CutoutPreviewBackdrop style) {
    if (const auto colour = cutoutBackdropColor(style)) {
        if (size.width() > 0 && size.height() > 0) painter.fillRect(QRectF(QPointF(0, 0), size), *colour);
        return;
    }
    paintCheckerboard(painter, size, kBackdropCell);
}

CheckerboardBackground::CheckerboardBackground(double cellSize, QWidget* parent)
    : QWidget(parent), cellSize_(cellSize) {
    makeOverlayWidget(this);
}

void CheckerboardBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCheckerboard(painter, size(), cellSize_);
}

CutoutPreviewBackdropView::CutoutPreviewBackdropView(CutoutPreviewBackdrop style, QWidget* parent)
    : QWidget(parent), style_(style) {
    makeOverlayWidget(this);
}

void CutoutPreviewBackdropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCutoutBackdrop(painter, size(), style_);
}

}  // namespace quill
