#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Views/Shell/FolderChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace quill {

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseFolder(QString message) {
    return chooseFolderWindowModal(window_.data(), std::move(message));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseImageFile(QStringList extensions) {
    QStringList patterns;
    for (const QString& extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    QPointer<QFileDialog> dialog = new QFileDialog(window_.data());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    // Kept out of the co_await expression: g++ 12 destroys temporaries of one twice.
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const auto result = co_await finished;
    if (!dialog) co_return std::nullopt;  // its window went, and the dialog with it
    std::optional<QString> chosen;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && files.size() == 1) chosen = files.first();
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::askForFolderAccess(QString folder, QString message,
                                                                         QString prompt) {
    return chooseFolderWindowModal(window_.data(), std::move(message), std::move(folder), std::move(prompt));
}

void WorkspaceDialogs::beep() {
    QApplication::beep();
}

}  // namespace quill
