/*
 * Draws one colour swatch as a button and holds two independent states for it, selected and
 * edited. Selection is the button's own checked flag while edited is a separate bool; the owner
 * sets both, and a setter asks for a repaint only when its value really changes. The rectangles
 * come from static functions of the cell size, so painting and outside callers get the same
 * geometry.
 */
#include "Views/Editor/ColorMixerBandButton.h"

#include "Views/Shell/AppTheme.h"

#include <QPainter>

namespace quill {

ColorMixerBandButton::ColorMixerBandButton(ColorMixerBandID band, QWidget* parent)
    : QAbstractButton(parent), band_(band) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString name = title(band);
    setText(name);
    setAccessibleName(name);
    setToolTip(name);
}

void ColorMixerBandButton::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    update();
}

void ColorMixerBandButton::setEdited(bool edited) {
    if (edited == edited_) return;
    edited_ = edited;
    update();
}

QColor ColorMixerBandButton::bandColor(ColorMixerBandID band) {
    return QColor::fromHsvF(hueCentre(band), 0.82f, 0.92f);
}

QRectF ColorMixerBandButton::swatchRect(QSizeF size) {
    return {(size.width() - swatchDiameter) / 2, (size.height() - swatchDiameter) / 2, swatchDiameter, swatchDiameter};
}

QRectF ColorMixerBandButton::dotRect(QSizeF size) {
    const QRectF swatch = swatchRect(size);
    // QRectF::right() is the true edge (x + width). In a 40 by 28 cell the swatch spans 9 to 31
    // across and starts at 3, so the dot spans 27 to 33 and starts at 1.
    return {swatch.right() + 2 - dotDiameter, swatch.top() - 2, dotDiameter, dotDiameter};
}

// Room for the dot above the swatch and the selected halo below it.
QSize ColorMixerBandButton::sizeHint() const { return {int(swatchDiameter) + 8, int(swatchDiameter) + 6}; }
// At the minimum width of 26 the swatch spans 2 to 24 and the dot ends at 26, the cell's very
// edge; a narrower cell would cut the dot.
QSize ColorMixerBandButton::minimumSizeHint() const { return {int(swatchDiameter) + 4, int(swatchDiameter) + 6}; }

void ColorMixerBandButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    const QColor ink = AppTheme::primaryText().resolve(p);
    const QRectF swatch = swatchRect(size());
    const bool selected = isSelected();

    if (selected) {
        // The shadow's blur of radius 1.5 as two halos, the outer one fainter.
        painter.setPen(Qt::NoPen);
        for (const auto& [spread, alpha] : {std::pair{1.5, 0.09f}, std::pair{0.75, 0.18f}}) {
            QColor shade = ink;
            shade.setAlphaF(alpha);
            painter.setBrush(shade);
            painter.drawEllipse(swatch.translated(0, 0.5).adjusted(-spread, -spread, spread, spread));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(bandColor(band_));
    painter.drawEllipse(swatch);

    const qreal line = selected ? 2.25 : 1.0;
    QPen ring(selected ? ink : AppTheme::hairline().resolve(p), line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    ring.setMiterLimit(10);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the circle shrinks by half the line width: 2.25 px insets
    // by 1.125 and the stroke's outer edge meets the swatch's border.
    painter.drawEllipse(swatch.adjusted(line / 2, line / 2, -line / 2, -line / 2));

    if (edited_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::accent().resolve(p));
        painter.drawEllipse(dotRect(size()));
    }
}

}  // namespace quill
