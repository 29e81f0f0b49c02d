/*
 * Shows the folder, file and export dialogs and the confirmation boxes of one window as awaitable
 * tasks. The folder choosers pass their arguments on to a shared helper, while the export panel
 * builds and awaits its own widget dialog. One table ties each format to its filter text and
 * suffix, and exportPanelFile alone turns a typed name into the file to write, so the refusal
 * check made while the panel is open and the final result agree. A window can close during any
 * wait, so the boxes and the panel are held by QPointer and tested before they are touched again.
 */
#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Library/LibraryPaths.h"
#include "Model/EditProfile.h"
#include "Views/MainWindow/ExportFileDialog.h"
#include "Views/MainWindow/ExportSaveAccessoryPanelView.h"
#include "Views/Shell/FolderChooser.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace quill {
namespace {

// The filter text is also a key: the plain dialog compares the selected filter with it to find the
// suffix, so each text must be unique and Latin-1. The suffix has no leading dot.
struct FormatFilter {
    ExportSaveFormat format;
    const char* filter;
    const char* suffix;
};
// The order here is the order in which the plain dialog lists its filters.
constexpr FormatFilter kFormatFilters[] = {
    {ExportSaveFormat::heic, "HEIC (*.heic *.heif)", "heic"},
    {ExportSaveFormat::jpeg, "JPEG (*.jpg *.jpeg)", "jpg"},
    {ExportSaveFormat::png, "PNG (*.png)", "png"},
};

// The export's save dialog; `initial` is the filter first selected.
QFileDialog* exportSaveDialog(QWidget* window, const QString& suggestedName, bool pngOnly, ExportSaveFormat initial,
                              const QString& startFolder, const std::optional<QString>& refusedFile) {
    auto* dialog = new ExportFileDialog(window);
    dialog->refused = refusedFile;
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FormatFilter& f : kFormatFilters)
        if (!pngOnly || f.format == ExportSaveFormat::png) filters << QString::fromLatin1(f.filter);
    dialog->setNameFilters(filters);
    if (!startFolder.isEmpty()) dialog->setDirectory(startFolder);
    // Looks the filter up by its text and makes that format's suffix the one Qt adds to a name
    // typed without an extension. A text that matches no row leaves the suffix as it was.
    const auto select = [dialog](const QString& filter) {
        for (const FormatFilter& f : kFormatFilters)
            if (filter == QLatin1String(f.filter)) dialog->setDefaultSuffix(QString::fromLatin1(f.suffix));
    };
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, select);
    // With pngOnly the PNG row is taken whatever `initial` says, since it is then the only filter
    // in the list. The suffix is set by hand as well, because filterSelected reports the user's
    // choices and not this first selection; without the call a name typed before any filter change
    // would get no suffix.
    for (const FormatFilter& f : kFormatFilters)
        if (f.format == (pngOnly ? ExportSaveFormat::png : initial)) {
            dialog->selectNameFilter(QString::fromLatin1(f.filter));
            select(QString::fromLatin1(f.filter));
        }
    dialog->selectFile(suggestedName);
    return dialog;
}

// A format without a row in the table gives a null string.
QString formatNameFilter(ExportSaveFormat format) {
    for (const FormatFilter& f : kFormatFilters)
        if (f.format == format) return QString::fromLatin1(f.filter);
    return {};
}

// The file the export panel writes for an accepted name, and its format: a typed
// extension of a format offered is that format; a name without an extension gets
// the chosen format's; any other extension is replaced by it.
std::pair<QString, ExportSaveFormat> exportPanelFile(const QString& typed, ExportSaveFormat chosen, bool forcePNG) {
    // The returned format can differ from `chosen`, so callers must take both halves of the pair.
    // With JPEG chosen, "a.png" comes back unchanged with PNG, while "a.tiff" goes through
    // defaultFileName in the same folder and stays JPEG. With forcePNG a typed "a.jpg" takes the
    // second path too, since its format is not PNG.
    const QFileInfo typedInfo(typed);
    const std::optional<ExportSaveFormat> typedFormat = exportSaveFormat(pathExtension(typedInfo.fileName()));
    // The typed text is returned untouched, so a caller can tell from a plain comparison whether
    // the name was adjusted.
    if (typedFormat && (!forcePNG || *typedFormat == ExportSaveFormat::png)) return {typed, *typedFormat};
    return {typedInfo.dir().filePath(ExportSaveAccessoryPanelView::defaultFileName(typedInfo.fileName(), chosen)),
            chosen};
}

// The text of a non-native save dialog's name field.
QString fileNameFieldText(QFileDialog* dialog) {
    // "fileNameEdit" is the object name Qt gives the name field of its own widget dialog. The raw
    // text is preferred because selectedFiles() returns full paths, which the fallback has to cut
    // down to the name.
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) return field->text();
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : QFileInfo(files.first()).fileName();
}

}  // namespace

ExportSaveFormat initialExportSaveFormat(const QString& suggestedName, bool forcePNG) {
    if (forcePNG) return ExportSaveFormat::png;
    const QString extension = pathExtension(suggestedName);
    if (const auto format = exportSaveFormat(extension)) return *format;
    // A missing extension is passed on as no value instead of an empty string, so the naming rule
    // can tell "no extension" apart from an unknown one.
    const std::optional<QString> source = extension.isEmpty() ? std::nullopt : std::optional<QString>(extension);
    // The rule answers with an extension, which is mapped back to a format; JPEG is used when that
    // extension names none of them.
    return exportSaveFormat(EditProfile::outputExtensionForSource(source)).value_or(ExportSaveFormat::jpeg);
}

// There is no co_await here, so this is an ordinary function that returns the helper's task, and
// window_ is read at the moment of the call. After the window is gone the helper gets a null
// parent.
QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseFolder(QString message) {
    return chooseFolderWindowModal(window_.data(), std::move(message));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseDestinationFolder(QString message, QString startFolder) {
    return chooseFolderWindowModal(window_.data(), std::move(message), std::move(startFolder));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseExportFolder(QString prompt) {
    // Copied first because the order in which arguments are evaluated is unspecified: reading
    // `prompt` in the same call that moves it could yield an emptied title.
    const QString title = prompt;
    return chooseFolderWindowModal(window_.data(), title, QString(), std::move(prompt));
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseImageFile(QStringList extensions) {
    QStringList patterns;
    // Each extension gives two patterns: "jpg" becomes "*.jpg" and "*.JPG", but a mixed spelling
    // such as "Jpg" gets none of its own. as_const keeps the loop from detaching the shared list.
    for (const QString& extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    auto* dialog = new QFileDialog(window_.data());
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Qt reads the patterns from between the parentheses, here for example "(*.jpg *.JPG)".
    dialog->setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    return runFileDialogWindowModal(dialog, window_.data());
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::askForFolderAccess(QString folder, QString message,
                                                                         QString prompt) {
    // The helper takes the message before the folder, the reverse of this method's order. All
    // three are strings, so a swap would still compile.
    return chooseFolderWindowModal(window_.data(), std::move(message), std::move(folder), std::move(prompt));
}

// Return confirms, as the confirm button is the default, while Escape or closing the box counts as
// cancel. The box is a child of the window and can be deleted with it during the wait, hence the
// QPointer.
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
    // open() returns without waiting, and control does not go back to the event loop before the
    // co_await below.
    box->open();
    // Kept out of the co_await expression: g++ 12 destroys temporaries of one twice.
    auto finished = qCoro(box.data(), &QDialog::finished);
    co_await finished;
    if (!box) co_return false;  // its window went, and the box with it
    // The answer is read before the box is given up. Without deleteLater each call would leave a
    // hidden box behind until the window closes.
    const bool confirmed = box->clickedButton() == confirm;
    box->deleteLater();
    co_return confirmed;
}

// Runs in steps: estimate the first size, build the dialog, wait for it, work out the final name,
// then ask about that name if it was adjusted. The parameters are taken by value because they must
// outlive the caller's expression across several waits. Nothing is written here; the caller gets
// the path, format and quality.
QCoro::Task<std::optional<MacExportSavePanelResult>> WorkspaceDialogs::presentExportSavePanel(
    QString suggestedName, Bitmap image, std::optional<ImageProperties> properties, bool forcePNG,
    QString startFolder, std::optional<QString> refusedFile) {
    if (image.isNull()) co_return std::nullopt;
    const ExportSaveFormat initial = initialExportSaveFormat(suggestedName, forcePNG);

    // The first size is encoded off the main thread while its event loop runs on.
    auto estimating = QtConcurrent::run([image, properties, initial] {
        return ExportSaveAccessoryPanelView::estimateFileSize(image, initial, properties, 0.92);
    });
    const std::optional<qint64> initialBytes = co_await estimating;

    // window_ is read after the wait: if the window closed during the estimate this is null, and
    // the dialog simply has no parent.
    auto* exportDialog = new ExportFileDialog(window_.data());
    QPointer<QFileDialog> dialog = exportDialog;
    // The widget dialog is required: the accessory goes into its layout and the name field is
    // found among its children, neither of which a native dialog has. Qt wants this option set
    // before the other properties.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!startFolder.isEmpty()) dialog->setDirectory(startFolder);
    // Owned by the dialog, so the accessory lives exactly as long as it does and the callbacks
    // below may keep a plain pointer to it.
    auto* accessory = new ExportSaveAccessoryPanelView(forcePNG, image, properties, initial,
                                                       ExportSaveAccessoryPanelView::sizeText(initialBytes), dialog);
    // The photo itself is refused under the name it would be written as, before the
    // dialog asks about replacing it.
    exportDialog->refused = refusedFile;
    // The format is read on each call, so a change in the popup counts at once.
    exportDialog->writtenAs = [accessory, forcePNG](const QString& typed) {
        return exportPanelFile(typed, accessory->options().format, forcePNG).first;
    };
    // Rows count from 0, so rowCount() is the first free row: in a grid of four rows the accessory
    // lands in row 4, across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else
        dialog->layout()->addWidget(accessory);
    dialog->setNameFilter(formatNameFilter(initial));
    dialog->selectFile(ExportSaveAccessoryPanelView::defaultFileName(suggestedName, initial));
    // An extension typed into the name that names a format offered chooses it:
    // the file is written under the name the person typed and sees.
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // textEdited reports only the user's own typing, so the setText calls here and in
        // onOptionsChange do not come back into this handler.
        QObject::connect(field, &QLineEdit::textEdited, accessory,
                         [accessory, field, weak = QPointer<QFileDialog>(dialog)](const QString& typed) {
                             const std::optional<ExportSaveFormat> format = exportSaveFormat(pathExtension(typed));
                             if (!weak || !format || *format == accessory->options().format) return;
                             // The accessory may keep its format, so the options are read again
                             // afterwards to see whether the switch took place.
                             accessory->showFormat(*format);
                             if (accessory->options().format != *format) return;  // PNG is forced
                             // A new filter puts its own extension into the name: the typed one stays.
                             const int cursor = field->cursorPosition();
                             weak->setNameFilter(formatNameFilter(*format));
                             if (field->text() != typed) {
                                 field->setText(typed);
                                 field->setCursorPosition(cursor);
                             }
                         });
    }
    // Runs when the accessory reports new options. The filter is replaced before the name is read
    // and set, so whatever the filter change does to the field, the name set last is the one that
    // stays.
    accessory->onOptionsChange = [weak = QPointer<QFileDialog>(dialog)](ExportSaveOptions options) {
        if (!weak) return;
        weak->setNameFilter(formatNameFilter(options.format));
        const QString name =
            ExportSaveAccessoryPanelView::defaultFileName(fileNameFieldText(weak.data()), options.format);
        if (auto* field = weak->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(name);
        else
            weak->selectFile(name);
    };

    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();  // open() would make it window-modal
    // Kept out of the co_await expression: g++ 12 destroys temporaries of one twice.
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int response = co_await finished;
    // This test has to come before any use of `accessory`, which is deleted together with the
    // dialog.
    if (!dialog) co_return std::nullopt;  // its window went, and the dialog with it
    accessory->cancelSizeEstimate();
    // The files and options are copied out now: the questions below run the event loop again, and
    // the deferred deletion can take the dialog and accessory away meanwhile.
    const QStringList files = dialog->selectedFiles();
    ExportSaveOptions chosen = accessory->options();
    dialog->deleteLater();
    if (response != QDialog::Accepted || files.size() != 1 || files.first().isEmpty()) co_return std::nullopt;

    // The file is named after the format it holds. A typed extension of a format
    // offered is that format; a name without an extension gets the chosen format's;
    // any other extension is replaced, and the person is asked first, so nothing
    // is written under a name they did not see. A file under an adjusted name is
    // replaced only when the user agrees.
    const QString& typed = files.first();
    const QString typedExtension = pathExtension(QFileInfo(typed).fileName());
    const std::pair<QString, ExportSaveFormat> written = exportPanelFile(typed, chosen.format, forcePNG);
    const QString& path = written.first;
    // The name decides over the popup: "a.png" accepted with JPEG chosen is exported as PNG. The
    // quality stays as chosen.
    chosen.format = written.second;
    // With JPEG chosen, "shot.tiff" asks here. "shot" does not, because an extension is only
    // added, and "shot.png" does not, because its path is unchanged.
    if (path != typed && !typedExtension.isEmpty()) {
        auto confirming = confirmRenamedExport(path);
        if (!co_await confirming) co_return std::nullopt;
    }
    // The save dialog has already asked about replacing the typed name, so only an adjusted one
    // needs a check. After "shot.tiff" both questions can follow each other.
    if (path != typed && somethingExistsAt(path)) {
        auto confirming = confirmReplacing(path);
        if (!co_await confirming) co_return std::nullopt;
    }
    co_return MacExportSavePanelResult{path, chosen.format, chosen.quality};
}

// Works like confirmProfileApply, except that it is application-modal and therefore uses show(),
// as open() would make it window-modal. Anything but the save button, including a closed window,
// ends the export.
QCoro::Task<bool> WorkspaceDialogs::confirmRenamedExport(QString path) {
    const QString name = QFileInfo(path).fileName();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, name, L10n::format("export.nameChanges", name),
                                                QMessageBox::NoButton, window_.data());
    QPushButton* save = box->addButton(L10n::text("export.saveUnderName"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(L10n::text("common.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    auto finished = qCoro(box.data(), &QDialog::finished);
    co_await finished;
    if (!box) co_return false;
    const bool accepted = box->clickedButton() == save;
    box->deleteLater();
    co_return accepted;
}

// No is the default here, unlike in the other two boxes, so pressing Return keeps the existing
// file. The text is looked up in QFileDialog's translation context and so uses Qt's own wording.
QCoro::Task<bool> WorkspaceDialogs::confirmReplacing(QString path) {
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QFileInfo(path).fileName(),
                                                QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                                    .arg(QFileInfo(path).fileName()),
                                                QMessageBox::Yes | QMessageBox::No, window_.data());
    box->setDefaultButton(QMessageBox::No);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    auto finished = qCoro(box.data(), &QDialog::finished);
    co_await finished;
    if (!box) co_return false;
    // Escape picks No, the only button with a rejecting role, and so gives false.
    const bool replace = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
    box->deleteLater();
    co_return replace;
}

QCoro::Task<std::optional<QString>> WorkspaceDialogs::chooseExportFile(QString suggestedName, bool pngOnly,
                                                                      QString startFolder,
                                                                      std::optional<QString> refusedFile) {
    // An unknown or missing extension starts at HEIC directly, without the naming rule that
    // initialExportSaveFormat consults. With pngOnly this value is overridden in exportSaveDialog.
    const ExportSaveFormat initial = exportSaveFormat(pathExtension(suggestedName)).value_or(ExportSaveFormat::heic);
    return runFileDialogWindowModal(
        exportSaveDialog(window_.data(), suggestedName, pngOnly, initial, startFolder, refusedFile), window_.data());
}

void WorkspaceDialogs::beep() {
    QApplication::beep();
}

}  // namespace quill
