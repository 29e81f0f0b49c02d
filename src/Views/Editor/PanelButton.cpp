/*
 * Draws a push button by hand: the base class keeps the text, the enabled and pressed states and
 * the clicks, and paintEvent turns them into pixels. sizeHint and paintEvent measure with the same
 * label font, so the room asked for fits what is drawn. A symbol alters both the width and the
 * picture, hence setSymbol asks for a new layout as well as a repaint.
 */
#include "Views/Editor/PanelButton.h"

#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SymbolIcon.h"

#include <QPainter>

namespace quill {

namespace {

constexpr qreal buttonCornerRadius = 10;
constexpr int iconGap = 6;

QFont buttonLabelFont() {
    QFont font = AppTheme::subheadlineFont();
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

PanelButton::PanelButton(const QString& text, Style style, int verticalPadding, QWidget* parent)
    : QAbstractButton(parent), style_(style), verticalPadding_(verticalPadding) {
    setText(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PanelButton::setSymbol(const QString& name) {
    symbol_ = name;
    updateGeometry();
    update();
}

QSize PanelButton::sizeHint() const {
    const QFontMetrics metrics(buttonLabelFont());
    // The 24 px leave 12 on each side of the centred content. paintEvent elides beyond width − 16,
    // so at the hinted width the label has 8 px to spare.
    int width = metrics.horizontalAdvance(text()) + 24;
    if (!symbol_.isEmpty()) width += metrics.height() + iconGap;
    return {width, metrics.height() + 2 * verticalPadding_};
}

// The width may shrink to 40 px because the label elides; the height may not, as nothing wraps.
QSize PanelButton::minimumSizeHint() const { return {40, sizeHint().height()}; }

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QPalette& p = palette();
    const bool prominent = style_ == Style::prominent;
    QColor fill = prominent ? AppTheme::accent().resolve(p) : AppTheme::fieldBackground().resolve(p);
    if (isDown()) fill = fill.darker(112);
    const QColor ink = prominent ? QColor(Qt::white) : AppTheme::primaryText().resolve(p);
    fillRoundedRect(painter, QRectF(rect()), buttonCornerRadius, fill);

    const QFont font = buttonLabelFont();
    const QFontMetrics metrics(font);
    const int iconSize = symbol_.isEmpty() ? 0 : metrics.height();
    // With a 16 px icon a 100 px wide button leaves 100 − 16 − 22 = 62 px for text. A very narrow
    // button goes negative here, so the next line limits it to 0.
    const int available = width() - 16 - (iconSize ? iconSize + iconGap : 0);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, available));
    const int contentWidth = metrics.horizontalAdvance(shown) + (iconSize ? iconSize + iconGap : 0);
    int x = (width() - contentWidth) / 2;
    if (iconSize) {
        const QPixmap icon = SymbolIcon::pixmap(symbol_, ink, iconSize, devicePixelRatioF());
        // x advances even when the pixmap is null, so the text stays where contentWidth placed it.
        if (!icon.isNull()) painter.drawPixmap(x, (height() - iconSize) / 2, icon);
        x += iconSize + iconGap;
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace quill
