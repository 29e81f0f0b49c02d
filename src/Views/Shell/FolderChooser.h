#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// Asks for one folder with Qt's directory dialog, window-modal over `window`
// (application-modal without one), `message` as its title; creating folders
// is allowed. It starts in `startFolder` and titles its confirming button
// `acceptLabel` when these are given. Awaited through the dialog's finished signal, never a nested
// exec(). The folder's path, or none when the user cancels or the window
// closes while the dialog is shown. Main thread only.
namespace quill {

QCoro::Task<std::optional<QString>> chooseFolderWindowModal(QWidget* window, QString message,
                                                            QString startFolder = {}, QString acceptLabel = {});

}  // namespace quill
