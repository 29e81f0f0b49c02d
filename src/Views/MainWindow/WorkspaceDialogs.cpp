#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Views/Shell/FolderChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace quill {

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseFolder(QString message) {
    return chooseFolderWindowModal(window_.data(), std::move(message));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseDestinationFolder(QString message, QString startFolder) {
    return chooseFolderWindowModal(window_.data(), std::move(message), std::move(startFolder));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseExportFolder(QString prompt) {
    const QString title = prompt;
    return chooseFolderWindowModal(window_.data(), title, QString(), std::move(prompt));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseImageFile(QStringList extensions) {
    QStringList patterns;
    for (const QString& extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    auto* dialog = new QFileDialog(window_.data());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    return runFileDialogWindowModal(dialog, window_.data());
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::askForFolderAccess(QString folder, QString message,
                                                                         QString prompt) {
    return chooseFolderWindowModal(window_.data(), std::move(message), std::move(folder), std::move(prompt));
}

void WorkspaceDialogs::beep() {
    QApplication::beep();
}

}  // namespace quill
