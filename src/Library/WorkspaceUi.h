#pragma once
#include <QString>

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
    // The system's alert sound.
    virtual void beep() = 0;
};

}  // namespace quill
