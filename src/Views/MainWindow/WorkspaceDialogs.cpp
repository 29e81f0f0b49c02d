#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Library/LibraryPaths.h"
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
namespace {

struct FormatFilter {
    ExportSaveFormat format;
    const char* filter;
    const char* suffix;
};
constexpr FormatFilter kFormatFilters[] = {
    {ExportSaveFormat::heic, "HEIC (*.heic *.heif)", "heic"},
    {ExportSaveFormat::jpeg, "JPEG (*.jpg *.jpeg)", "jpg"},
    {ExportSaveFormat::png, "PNG (*.png)", "png"},
};

// The export's save dialog; `initial` is the filter first selected.
QFileDialog* exportSaveDialog(QWidget* window, const QString& suggestedName, bool pngOnly, ExportSaveFormat initial,
                              const QString& startFolder) {
    auto* dialog = new QFileDialog(window);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FormatFilter& f : kFormatFilters)
        if (!pngOnly || f.format == ExportSaveFormat::png) filters << QString::fromLatin1(f.filter);
    dialog->setNameFilters(filters);
    if (!startFolder.isEmpty()) dialog->setDirectory(startFolder);
    const auto select = [dialog](const QString& filter) {
        for (const FormatFilter& f : kFormatFilters)
            if (filter == QLatin1String(f.filter)) dialog->setDefaultSuffix(QString::fromLatin1(f.suffix));
    };
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, select);
    for (const FormatFilter& f : kFormatFilters)
        if (f.format == (pngOnly ? ExportSaveFormat::png : initial)) {
            dialog->selectNameFilter(QString::fromLatin1(f.filter));
            select(QString::fromLatin1(f.filter));
        }
    dialog->selectFile(suggestedName);
    return dialog;
}

}  // namespace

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

QCoro::Task<std::optional<MacExportSavePanelResult>> WorkspaceDialogs::presentExportSavePanel(
    QString suggestedName, Bitmap, std::optional<ImageProperties>, bool forcePNG, QString startFolder) {
    const ExportSaveFormat initial = exportSaveFormat(pathExtension(suggestedName)).value_or(ExportSaveFormat::jpeg);
    QPointer<QFileDialog> dialog = exportSaveDialog(window_.data(), suggestedName, forcePNG, initial, startFolder);
    auto running = runFileDialogWindowModal(dialog.data(), window_.data());
    const std::optional<QString> path = co_await running;
    if (!path || !dialog) co_return std::nullopt;
    const QString chosenFilter = dialog->selectedNameFilter();  // deleted later, not yet
    MacExportSavePanelResult result{*path, forcePNG ? ExportSaveFormat::png : initial, 0.92};
    for (const FormatFilter& f : kFormatFilters)
        if (chosenFilter == QLatin1String(f.filter)) result.format = f.format;
    co_return result;
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseExportFile(QString suggestedName, bool pngOnly) {
    const ExportSaveFormat initial = exportSaveFormat(pathExtension(suggestedName)).value_or(ExportSaveFormat::heic);
    return runFileDialogWindowModal(exportSaveDialog(window_.data(), suggestedName, pngOnly, initial, QString()),
                                    window_.data());
}

void WorkspaceDialogs::beep() {
    QApplication::beep();
}

}  // namespace quill
