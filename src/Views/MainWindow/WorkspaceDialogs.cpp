#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Views/Shell/FolderChooser.h"

#include <QApplication>

namespace quill {

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseFolder(QString message) {
    return chooseFolderWindowModal(window_.data(), std::move(message));
}

void WorkspaceDialogs::beep() {
    QApplication::beep();
}

}  // namespace quill
