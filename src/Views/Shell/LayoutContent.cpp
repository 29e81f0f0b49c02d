/*
 * Empties a layout item by item, then adds the new widget.
 */
#include "Views/Shell/LayoutContent.h"

#include <QLayout>
#include <QWidget>

namespace quill {

void replaceLayoutContent(QLayout* layout, QWidget* content) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt gives up ownership of the item; deleting it leaves its widget alive.
        delete item;
    }
    if (content) layout->addWidget(content);
}

}  // namespace quill
