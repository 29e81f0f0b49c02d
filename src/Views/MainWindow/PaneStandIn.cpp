/*
 * Builds a bare widget that carries a column's name and paints nothing itself.
 */
#include "Views/MainWindow/PaneStandIn.h"

namespace quill {

PaneStandIn::PaneStandIn(const QString& columnName, QWidget* parent) : QWidget(parent) {
    setObjectName(columnName);
}

}  // namespace quill
