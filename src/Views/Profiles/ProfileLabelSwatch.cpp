/*
 * Turns a profile's label into a QColor and draws that colour as a round dot on a transparent
 * pixmap sized in device pixels.
 */
#include "Views/Profiles/ProfileLabelSwatch.h"

#include <QPainter>

#include <cmath>

namespace quill {

QColor labelQColor(ProfileColorLabel label) {
    const ProfileLabelColor c = color(label);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

QPixmap labelDot(ProfileColorLabel label, int size, qreal devicePixelRatio) {
    // Rounded up so a fractional ratio leaves room for the whole dot: 10 points at 1.25 give 13
    // pixels. At least 1, as an empty pixmap cannot be painted on.
    const int pixels = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QPixmap dot(pixels, pixels);
    dot.fill(Qt::transparent);
    dot.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(labelQColor(label));
    painter.drawEllipse(QRectF(0, 0, size, size));
    return dot;
}

}  // namespace quill
