/*
 * Draws a chip in two layers: the chrome functions paint the fill and outline and leave the
 * painter's pen set for the content, then the button draws its label with that pen. Size hints and
 * painting use the same label fonts and padding, so setters that change the label's measure also
 * call updateGeometry. Selection lives in the checked flag of QAbstractButton, not in a field of
 * its own.
 */
#include "Views/Shell/SegmentChipButton.h"

#include "Views/Shell/AppTheme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quill {

namespace SegmentChipChrome {

QColor fillColor(const QPalette& palette, bool selected) {
    if (!selected) return AppTheme::well().resolve(palette);
    QColor accent = AppTheme::accent().resolve(palette);
    accent.setAlphaF(0.18f);
    return accent;
}

QColor outlineColor(const QPalette& palette, bool selected) {
    return selected ? AppTheme::accent().resolve(palette) : QColor(Qt::transparent);
}

// A chip of 60 by 30 leaves a content area of 40 by 14.
QRectF contentRect(const QRectF& chip) { return chip.adjusted(paddingX, paddingY, -paddingX, -paddingY); }

void paint(QPainter& painter, const QRectF& chip, const QPalette& palette, bool selected) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(chip, cornerRadius, cornerRadius);
    painter.fillPath(shape, fillColor(palette, selected));
    const QColor outline = outlineColor(palette, selected);
    if (outline.alpha() > 0) {
        // Centred on the edge: half the line lies outside the fill, as the shape is drawn.
        QPen pen(outline, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.restore();
    // Set after restore, which would otherwise undo it: this pen is meant to reach the caller.
    painter.setPen(AppTheme::ink().resolve(palette));
}

}  // namespace SegmentChipChrome

SegmentChipButton::SegmentChipButton(const QString& text, bool expands, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::subheadlineFont());
    setExpands(expands);
}

void SegmentChipButton::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    update();
}

void SegmentChipButton::setExpands(bool expands) {
    expands_ = expands;
    setSizePolicy(expands ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void SegmentChipButton::setBoldWhenSelected(bool bold) {
    boldWhenSelected_ = bold;
    updateGeometry();
    update();
}

void SegmentChipButton::setMinimumTextScale(qreal scale) {
    // A scale of 1 turns shrinking off; the lower bound keeps the font size above zero.
    minimumTextScale_ = std::clamp(scale, 0.1, 1.0);
    updateGeometry();
}

QFont SegmentChipButton::labelFont(bool selected) const {
    QFont f = font();
    // Without the bold option both states give the same font, so labelWidth measures equal widths.
    if (boldWhenSelected_) f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return f;
}

int SegmentChipButton::labelWidth() const {
    const qreal regular = QFontMetricsF(labelFont(false)).horizontalAdvance(text());
    const qreal bold = QFontMetricsF(labelFont(true)).horizontalAdvance(text());
    // Rounded up, since a width cut to whole pixels could elide a label that should just fit.
    return int(std::ceil(std::max(regular, bold)));
}

QSize SegmentChipButton::sizeHint() const {
    const int textHeight = int(std::ceil(QFontMetricsF(labelFont(true)).height()));
    return {labelWidth() + 2 * SegmentChipChrome::paddingX, textHeight + 2 * SegmentChipChrome::paddingY};
}

QSize SegmentChipButton::minimumSizeHint() const {
    const QSize hint = sizeHint();
    if (minimumTextScale_ >= 1) return hint;
    // With a label 50 wide and a scale of 0.5, the minimum width is 25 + 20 = 45, against a hint
    // of 70.
    const int shrunk = int(std::ceil(labelWidth() * minimumTextScale_));
    return {shrunk + 2 * SegmentChipChrome::paddingX, hint.height()};
}

void SegmentChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Inset by half the outline so the whole 1-px line stays inside the widget.
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    SegmentChipChrome::paint(painter, chip, palette(), isSelected());
    // Must follow the chrome's paint, which sets the pen to the normal ink.
    if (!isEnabled()) painter.setPen(AppTheme::inkMuted().resolve(palette()));

    // Taken from the full rectangle, not the inset chip, to match sizeHint; the inset would cost a
    // pixel of width.
    const QRectF content = SegmentChipChrome::contentRect(QRectF(rect()));
    QFont f = labelFont(isSelected());
    const qreal natural = QFontMetricsF(f).horizontalAdvance(text());
    if (natural > content.width() && natural > 0 && minimumTextScale_ < 1) {
        // A label 100 wide in 80 of space with a minimum of 0.7 is scaled by 0.8. In 60 of space
        // the scale stops at 0.7, and the elision below shortens the rest.
        const qreal scale = std::max(minimumTextScale_, content.width() / natural);
        // A QFont is sized in points or in pixels, and the unit not in use reads -1, so the one in
        // use is scaled.
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * scale);
        else if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(f.pixelSize() * scale)));
    }
    painter.setFont(f);
    const QString shown = QFontMetricsF(f).elidedText(text(), Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void SegmentChipButton::changeEvent(QEvent* event) {
    // A new font changes the measured label, so the layout has to ask for the size hints again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

}  // namespace quill
