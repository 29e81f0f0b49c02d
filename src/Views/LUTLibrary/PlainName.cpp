/*
 * Turns names into single-line plain text and fits them to a label's width; the label keeps the
 * whole cleaned name and derives the shown text from it again on each name change and resize.
 */
#include "Views/LUTLibrary/PlainName.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace quill {

QString plainName(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return out;
}

QString plainButtonText(const QString& text) { return plainName(text).replace(u'&', QStringLiteral("&&")); }

ElidedNameLabel::ElidedNameLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored makes the layout disregard the text's width, so a long name cannot widen its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedNameLabel::setName(const QString& name) {
    name_ = plainName(name);
    setToolTip(name_);
    elide();
}

QSize ElidedNameLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedNameLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedNameLabel::elide() {
    // Cutting name_, not the text now shown, lets dropped characters return when the label widens.
    setText(fontMetrics().elidedText(name_, Qt::ElideMiddle, qMax(0, contentsRect().width())));
}

}  // namespace quill
