/*
 * Asks for a folder through a coroutine, so the event loop keeps running meanwhile. One function
 * sets up the dialog and passes it to the other, which opens it, suspends until it finishes and
 * reads the selection.
 */
#include "Views/Shell/FolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace quill {

QString defaultFolderToChooseFrom() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> chooseFolderWindowModal(QWidget* window, QString message, QString startFolder,
                                                            QString acceptLabel) {
    auto* dialog = new QFileDialog(window);
    dialog->setWindowTitle(message);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setDirectory(startFolder.isEmpty() ? defaultFolderToChooseFrom() : startFolder);
    if (!acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    // This is a plain function that returns the other's task; its strings are used up before the
    // wait begins.
    return runFileDialogWindowModal(dialog, window);
}

QCoro::Task<std::optional<QString>> runFileDialogWindowModal(QFileDialog* shown, QWidget* window) {
    // The dialog can be destroyed during the wait; the QPointer then reads null where a raw
    // pointer would dangle.
    QPointer<QFileDialog> dialog = shown;
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    // Kept out of the co_await expression: g++ 12 destroys temporaries of one twice.
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const auto result = co_await finished;
    if (!dialog) co_return std::nullopt;  // its window went, and the dialog with it
    std::optional<QString> chosen;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && files.size() == 1) chosen = files.first();
    // The dialog may still be emitting its finished signal here, so it is deleted later, not at
    // once.
    dialog->deleteLater();
    co_return chosen;
}

}  // namespace quill
