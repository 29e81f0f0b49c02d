#include "Views/Shell/ToneLabel.h"

#include <QEvent>

namespace quill {

ToneLabel::ToneLabel(const QString& text, DynamicColor color, const QFont& font, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    setFont(font);
    applyColor();
}

void ToneLabel::changeEvent(QEvent* event) {
    // Our own setPalette comes back here too; applyColor stops when nothing differs.
    if (event->type() == QEvent::PaletteChange) applyColor();
    QLabel::changeEvent(event);
}

void ToneLabel::applyColor() {
    const QColor wanted = color_.resolve(palette());
    if (palette().color(QPalette::WindowText) == wanted) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, wanted);
    setPalette(p);
}

}  // namespace quill
