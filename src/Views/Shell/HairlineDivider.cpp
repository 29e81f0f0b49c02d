/*
 * A widget fixed at height 1 that fills itself, looking its colour up at each paint.
 */
#include "Views/Shell/HairlineDivider.h"

#include "Views/Shell/AppTheme.h"

#include <QPainter>

namespace quill {

HairlineDivider::HairlineDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void HairlineDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::hairline().resolve(palette()));
}

}  // namespace quill
