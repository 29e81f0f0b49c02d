#pragma once
#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// What the LUT library window and the film-pack sheet share: a top bar with a
// leading and a trailing button around a centred title (either button may be
// null), and text colours set through a widget's palette. Main thread.
namespace quill::SheetChrome {

QWidget* makeBar(QPushButton* leading, const QString& title, QPushButton* trailing, QWidget* parent);
void setTextColour(QWidget* widget, const QColor& colour);
// An indeterminate progress indicator, `width` wide (0: as wide as its place).
QWidget* makeSpinner(QWidget* parent, int width = 0);

}  // namespace quill::SheetChrome
