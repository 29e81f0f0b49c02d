#pragma once

class QScrollArea;
class QWidget;

namespace quill {

// Puts `content` into `area` so that neither the viewport nor the content paints
// a background: what lies behind the area (a column's backdrop) shows through.
// QScrollArea::setWidget turns the content's background fill on, so it is turned
// off again after. Main thread.
void setClearScrollContent(QScrollArea* area, QWidget* content);

}  // namespace quill
