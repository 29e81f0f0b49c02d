#include "Views/MainWindow/ExportFileDialog.h"

#include "Platform/FileOps.h"
#include "Platform/L10n.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>

namespace quill {

void ExportFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (refused && files.size() == 1 && !files.first().isEmpty()) {
        const QString path = writtenAs ? writtenAs(files.first()) : files.first();
        if (FileOps::isSameFile(path, *refused)) {
            QApplication::beep();
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), L10n::text("status.exportCopiesOnly"),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
            // The refused file stays selected in the file list otherwise, and the
            // dialog would take it again in place of the next name typed.
            for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) view->clearSelection();
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace quill
