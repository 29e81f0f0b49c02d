/*
 * Hands a widget to a scroll area, which takes ownership, with both background fills off.
 */
#include "Views/Shell/ClearScrollContent.h"

#include <QScrollArea>

namespace quill {

void setClearScrollContent(QScrollArea* area, QWidget* content) {
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    content->setAutoFillBackground(false);
}

}  // namespace quill
