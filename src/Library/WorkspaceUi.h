#pragma once
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The panels, alerts and sounds the library workspace shows in its window. Each
// panel is window-modal and awaited: the workspace's coroutine resumes with the
// answer on the main thread, with no nested event loop. The window's views
// implement it with Qt's dialogs; tests script the answers.
//
// Threads: main thread only.
namespace quill {

class WorkspaceUi {
public:
    virtual ~WorkspaceUi() = default;

    // An open panel that chooses one folder (files cannot be chosen), showing
    // `message`; the chosen folder's path, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString message) = 0;
    // An open panel that chooses one existing file among `extensions` (lower
    // case, no dot; any case matches); its path, or none when the user cancels.
    // The default has no panel and answers none.
    virtual QCoro::Task<std::optional<QString>> chooseImageFile(QStringList extensions) {
        (void)extensions;
        co_return std::nullopt;
    }
    // The panel that asks for access to a folder outside the library: one folder
    // (files cannot be chosen), starting in `folder`, showing `message`, its
    // confirming button titled `prompt`; the chosen folder's path, or none when
    // the user cancels. The default has no panel and answers none.
    virtual QCoro::Task<std::optional<QString>> askForFolderAccess(QString folder, QString message, QString prompt) {
        (void)folder;
        (void)message;
        (void)prompt;
        co_return std::nullopt;
    }
    // The system's alert sound.
    virtual void beep() = 0;
};

}  // namespace quill
