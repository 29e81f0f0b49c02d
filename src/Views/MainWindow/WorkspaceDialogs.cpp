#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Views/Shell/FolderChooser.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

namespace quill {

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseFolder(QString message) {
    return chooseFolderWindowModal(window_.data(), std::move(message));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseDestinationFolder(QString message, QString startFolder) {
    return chooseFolderWindowModal(window_.data(), std::move(message), std::move(startFolder));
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

QCoro::Task<bool> WorkspaceDialogs::confirmProfileApply(QString profileName) {
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, L10n::text("editor.profileApplyWarningTitle"),
                                                L10n::text("editor.profileApplyWarningTitle"), QMessageBox::NoButton,
                                                window_.data());
    box->setInformativeText(L10n::editorProfileApplyWarningMessage(profileName));
    QPushButton* confirm = box->addButton(L10n::text("editor.profileApplyWarningConfirm"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(L10n::text("common.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    box->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    // Kept out of the co_await expression: g++ 12 destroys temporaries of one twice.
    auto finished = qCoro(box.data(), &QDialog::finished);
    co_await finished;
    if (!box) co_return false;  // its window went, and the box with it
    const bool confirmed = box->clickedButton() == confirm;
    box->deleteLater();
    co_return confirmed;
}

void WorkspaceDialogs::beep() {
    QApplication::beep();
}

}  // namespace quill
