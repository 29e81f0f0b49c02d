/*
 * Measures and paints the capsule chips of the profile bar. The base class fixes the geometry, the
 * font and the paint order, and asks the derived chip for its mark and its active colours. Whether
 * a chip is active lives in the button's checked flag, which selects fill, outline, stroke width
 * and font weight. sizeHint() and paintEvent() lay out the same row from the same constants, so a
 * change to one needs the matching change in the other.
 */
#include "Views/Profiles/ProfileChip.h"

#include "Model/ProfileColorLabel.h"
#include "Platform/L10n.h"
#include "Views/Profiles/ProfileLabelSwatch.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quill {

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 7;
constexpr int markSpacing = 6;

}  // namespace

ProfileChipBase::ProfileChipBase(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(chipFont(false));
}

QFont ProfileChipBase::chipFont(bool active) {
    QFont font = QApplication::font();
    // pointSizeF() is -1 for a font set in pixels; the base is 10 pt then and the chip gets 9.2
    // pt. A 13 pt application font gives 11.96 pt.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(size * 0.92);
    font.setWeight(active ? QFont::DemiBold : QFont::Medium);
    return font;
}

void ProfileChipBase::setActive(bool active) {
    if (active == isChecked()) return;
    setChecked(active);
    // The heavier weight changes the text's width, so the layout has to ask for the size hint
    // again.
    setFont(chipFont(active));
    updateGeometry();
    update();
}

void ProfileChipBase::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QAbstractButton::changeEvent(event);
}

QSize ProfileChipBase::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize mark = markSize();
    const int width = paddingX + mark.width() + markSpacing + metrics.horizontalAdvance(text()) + paddingX;
    const int height = paddingY + std::max(mark.height(), metrics.height()) + paddingY;
    return {width, height};
}

QColor ProfileChipBase::fillColor() const {
    return isActive() ? activeFill() : AppTheme::raised().resolve(palette());
}

QColor ProfileChipBase::outlineColor() const {
    return isActive() ? activeOutline() : AppTheme::hairline().resolve(palette());
}

void ProfileChipBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = outlineWidth();
    // Inset by half the stroke, 0.75 px for an active chip, because a pen draws to both sides of
    // its path and the outer half would be cut off at the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, fillColor());

    const QSize mark = markSize();
    const QRectF markRect(paddingX, (height() - mark.height()) / 2.0, mark.width(), mark.height());
    paintMark(painter, markRect);

    painter.setFont(font());
    painter.setPen(AppTheme::ink().resolve(palette()));
    // With an 8 px mark, text 60 px wide gives a hint of 12 + 8 + 6 + 60 + 12 = 98 px. Here the
    // mark ends at 20, the text starts at 26 and gets 98 - 20 - 6 - 12 = 60 px, just its own
    // width.
    const QRectF textRect(markRect.right() + markSpacing, 0, width() - markRect.right() - markSpacing - paddingX,
                          height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    QPen pen(outlineColor(), stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // The mark may have left its brush set, as ProfileChip's dot does; drawPath() would then fill
    // over the text.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

ProfileChip::ProfileChip(const EditProfile& profile, QWidget* parent) : ProfileChipBase(parent), id_(profile.id) {
    setProfile(profile);
}

void ProfileChip::setProfile(const EditProfile& profile) {
    labelColor_ = labelQColor(profile.color);
    setText(profile.name);
    setAccessibleName(profile.name);
    updateGeometry();
    update();
}

void ProfileChip::paintMark(QPainter& painter, const QRectF& rect) const {
    painter.setPen(Qt::NoPen);
    painter.setBrush(labelColor_);
    painter.drawEllipse(rect);
}

QColor ProfileChip::activeFill() const { return withAlpha(labelColor_, 0.22); }

NoneProfileChip::NoneProfileChip(QWidget* parent) : ProfileChipBase(parent) {
    setText(L10n::text("profile.none"));
    setAccessibleName(text());
    setToolTip(L10n::text("profile.noneHelp"));
}

void NoneProfileChip::paintMark(QPainter& painter, const QRectF& rect) const {
    const QPixmap pixmap = SymbolIcon::pixmap(QStringLiteral("circle.slash"), AppTheme::ink().resolve(palette()),
                                              int(rect.width()), devicePixelRatioF());
    if (!pixmap.isNull()) painter.drawPixmap(rect.topLeft(), pixmap);
}

QColor NoneProfileChip::activeFill() const { return withAlpha(AppTheme::ink().resolve(palette()), 0.12); }

QColor NoneProfileChip::activeOutline() const { return withAlpha(AppTheme::ink().resolve(palette()), 0.45); }

}  // namespace quill
