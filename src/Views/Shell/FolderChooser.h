#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

// Asks for one folder with Qt's directory dialog, window-modal over `window`
// (application-modal without one), `message` as its title; creating folders
// is allowed. It starts in `startFolder` (else in defaultFolderToChooseFrom(),
// never the program's working folder) and titles its confirming button
// `acceptLabel` when that is given. Awaited through the dialog's finished signal, never a nested
// exec(). The folder's path, or none when the user cancels or the window
// closes while the dialog is shown. Main thread only.
namespace quill {

// Where a folder dialog without a folder of its own starts: the user's Pictures
// folder (XDG user-dirs) when it exists, else the home folder.
QString defaultFolderToChooseFrom();

QCoro::Task<std::optional<QString>> chooseFolderWindowModal(QWidget* window, QString message, QString startFolder = {},
                                                            QString acceptLabel = {});

// Shows `dialog` (set up by the caller, parented to `window` or to none)
// window-modal over `window`, application-modal without one, and awaits it the
// same way. The one path selected, or none when the user cancels, selects more
// than one, or the window closes meanwhile (taking the dialog with it). The
// dialog is deleted afterwards. Main thread only.
QCoro::Task<std::optional<QString>> runFileDialogWindowModal(QFileDialog* dialog, QWidget* window);

}  // namespace quill
