#pragma once
#include "Library/WorkspaceUi.h"

#include <QPointer>
#include <QWidget>

// The library workspace's panels and alerts in one main window, with Qt's
// dialogs: each is window-modal over the window and awaited (open() and the
// dialog's finished signal), never a nested exec().
//
// Threads: main thread only. A dialog whose window closes while it is shown
// answers as cancelled.
namespace quill {

// The export panel's first format: PNG when forced, else the format the name's
// extension names, else the one export naming gives that extension (HEIC for
// other and missing extensions), else JPEG.
ExportSaveFormat initialExportSaveFormat(const QString& suggestedName, bool forcePNG);

class WorkspaceDialogs final : public WorkspaceUi {
public:
    explicit WorkspaceDialogs(QWidget* window) : window_(window) {}

    QCoro::Task<std::optional<QString>> chooseFolder(QString message) override;
    QCoro::Task<std::optional<QString>> chooseDestinationFolder(QString message, QString startFolder) override;
    QCoro::Task<std::optional<QString>> chooseExportFolder(QString prompt) override;
    // One existing file; the filter lists the extensions in lower and upper case.
    QCoro::Task<std::optional<QString>> chooseImageFile(QStringList extensions) override;
    // The folder dialog, starting in `folder`, `message` as its title, `prompt` on its button.
    QCoro::Task<std::optional<QString>> askForFolderAccess(QString folder, QString message, QString prompt) override;
    void beep() override;
    // A window-modal warning box; true only for its first button.
    QCoro::Task<bool> confirmProfileApply(QString profileName) override;
    // The export save panel: an application-modal save dialog (folders creatable)
    // with the format and quality accessory below it, one name filter (the chosen
    // format's) and the name following the format; it opens once the first size
    // estimate is encoded (off the main thread). An extension typed into the name
    // that names a format offered chooses that format (at once in the popup, and
    // for the file written); a name without an extension gets the chosen format's;
    // another extension is replaced only after the user agreed to the new name.
    // When the name changed and the file exists, the user is asked before it is
    // replaced. A name that would be written as `refusedFile` is refused first: a
    // warning says why and the dialog stays open. None when cancelled or
    // when the image is empty (no dialog then).
    QCoro::Task<std::optional<MacExportSavePanelResult>> presentExportSavePanel(
        QString suggestedName, Bitmap image, std::optional<ImageProperties> properties, bool forcePNG,
        QString startFolder, std::optional<QString> refusedFile) override;
    // The plain export dialog: one name filter per format (HEIC, JPEG, PNG; PNG
    // alone when forced), the suggested name, the extension of the chosen filter
    // added to a name typed without one, folders creatable; `refusedFile` refused
    // as above.
    QCoro::Task<std::optional<QString>> chooseExportFile(QString suggestedName, bool pngOnly, QString startFolder,
                                                         std::optional<QString> refusedFile) override;

private:
    QCoro::Task<bool> confirmReplacing(QString path);
    // Asks whether the export may be written as `path`, the typed name with its
    // format's extension in place of one that names no format offered.
    QCoro::Task<bool> confirmRenamedExport(QString path);

    QPointer<QWidget> window_;
};

}  // namespace quill
