#pragma once

#include <QFont>

class QColor;
class QLabel;
class QString;
class QWidget;

// Small text styling steps the views share. Main thread.
namespace quill {

// `font` at `weight` (QFont::DemiBold for semibold text).
QFont weighted(QFont font, QFont::Weight weight);

// The colour `widget` draws its text in (the palette's WindowText, as a QLabel
// uses it) set to `color` for every state.
void setTextColor(QWidget* widget, const QColor& color);

// As setTextColor, and the Text role too: the label colour and the colour a check
// box or a text field draws its text in.
void setWindowAndTextColor(QWidget* widget, const QColor& color);

// A new word-wrapped label of `text` in the caption font and the muted ink of
// `parent`'s palette: the hints and footers under a form.
QLabel* mutedCaption(const QString& text, QWidget* parent);

}  // namespace quill
