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
    // One existing file; the filter lists the extensions in lower and upper case.
    QCoro::Task<std::optional<QString>> chooseImageFile(QStringList extensions) override;
    // The folder dialog, starting in `folder`, `message` as its title, `prompt` on its button.
    QCoro::Task<std::optional<QString>> askForFolderAccess(QString folder, QString message, QString prompt) override;
    void beep() override;
    // A window-modal warning box; true only for its first button.
    QCoro::Task<bool> confirmProfileApply(QString profileName) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace quill
