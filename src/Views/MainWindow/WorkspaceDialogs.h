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
    // The export panels: a save dialog with one name filter per format (HEIC,
    // JPEG, PNG; PNG alone when forced), the suggested name, the extension of the
    // chosen filter added to a name typed without one (before the dialog asks
    // about replacing), folders creatable. The export save panel's format is the
    // chosen filter's, its quality 0.92.
    QCoro::Task<std::optional<MacExportSavePanelResult>> presentExportSavePanel(
        QString suggestedName, Bitmap image, std::optional<ImageProperties> properties, bool forcePNG,
        QString startFolder) override;
    QCoro::Task<std::optional<QString>> chooseExportFile(QString suggestedName, bool pngOnly) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace quill
