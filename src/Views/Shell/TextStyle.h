#pragma once

#include <QFont>

class QColor;
class QWidget;

// Small text styling steps the views share. Main thread.
namespace quill {

// `font` at `weight` (QFont::DemiBold for semibold text).
QFont weighted(QFont font, QFont::Weight weight);

// The colour `widget` draws its text in (the palette's WindowText, as a QLabel
// uses it) set to `color` for every state.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace quill
