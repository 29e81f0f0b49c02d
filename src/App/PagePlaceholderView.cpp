/*
 * Paints a gradient with a title line and a caption line centred on it, looking up colours, fonts
 * and texts on each paint so that a changed palette shows at the next repaint.
 */
#include "App/PagePlaceholderView.h"

#include "App/Scenes.h"
#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"

#include <QLinearGradient>
#include <QPainter>

namespace quill {

PagePlaceholderView::PagePlaceholderView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PagePlaceholderView"));
}

void PagePlaceholderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    QLinearGradient background(rect().topLeft(), rect().bottomRight());
    background.setColorAt(0, AppTheme::surface().resolve(pal));
    background.setColorAt(1, AppTheme::surfaceDeep().resolve(pal));
    painter.fillRect(rect(), background);

    const QFont titleFont = AppTheme::largeTitleFont();
    const QFont captionFont = AppTheme::bodyFont();
    const int titleHeight = QFontMetrics(titleFont).height();
    const int captionHeight = QFontMetrics(captionFont).height();
    // Centres the two lines as one block: with a height of 900 and line heights of 40 and 20, top
    // is 450 - 30 = 420, so the title spans 420 to 460 and the caption 460 to 480.
    const int top = height() / 2 - (titleHeight + captionHeight) / 2;

    painter.setFont(titleFont);
    painter.setPen(AppTheme::textPrimary().resolve(pal));
    painter.drawText(QRect(0, top, width(), titleHeight), Qt::AlignCenter,
                     Scenes::branded(L10n::text("common.brand")));
    painter.setFont(captionFont);
    painter.setPen(AppTheme::textSecondary().resolve(pal));
    painter.drawText(QRect(0, top + titleHeight, width(), captionHeight), Qt::AlignCenter,
                     L10n::text("mainWindow.libraryPending"));
}

}  // namespace quill
