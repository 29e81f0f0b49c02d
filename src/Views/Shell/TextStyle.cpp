/*
 * Small font and palette helpers; the colour setters change a copy of the widget's palette and set
 * it back, which keeps its other roles.
 */
#include "Views/Shell/TextStyle.h"

#include "Views/Shell/AppTheme.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace quill {

QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

void setWindowAndTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

QLabel* mutedCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(AppTheme::captionFont());
    // The colour is resolved once, here, so a later palette change does not update it. The parent
    // is dereferenced and must not be null.
    setTextColor(label, AppTheme::inkMuted().resolve(parent->palette()));
    return label;
}

}  // namespace quill
