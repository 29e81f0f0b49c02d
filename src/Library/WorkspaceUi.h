#pragma once
#include "Model/ExportSaveFormat.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"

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

// The answer of the export save panel: the file and how to encode it.
struct MacExportSavePanelResult {
    QString url;
    ExportSaveFormat format = ExportSaveFormat::jpeg;
    double quality = 0.92;  // 0.05…1; the encoder's default is used for PNG
};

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
    // The destination panel of a copy or a move: one folder (new ones may be made
    // in it), showing `message`, starting in `startFolder` when it is not empty;
    // none when cancelled. The default is chooseFolder(message).
    virtual QCoro::Task<std::optional<QString>> chooseDestinationFolder(QString message, QString startFolder) {
        (void)startFolder;
        return chooseFolder(std::move(message));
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

    // The warning before the profile `profileName` replaces the open photo's edits:
    // title "editor.profileApplyWarningTitle", the text of
    // L10n::editorProfileApplyWarningMessage(profileName), the buttons
    // "editor.profileApplyWarningConfirm" (first, default) and "common.cancel";
    // true exactly when the first button ended it. The default has no alert and
    // answers false (cancelled).
    virtual QCoro::Task<bool> confirmProfileApply(QString profileName) {
        (void)profileName;
        co_return false;
    }
    // ---- export ----
    // The save panel of a copy export without a profile: `suggestedName` in the
    // name field, a format (PNG alone when `forcePNG`) and a quality, `image` and
    // its metadata for the size estimate, starting in `startFolder` when not
    // empty; it asks before replacing a file. A name that would be written as
    // `refusedFile` (the photo being exported) is refused in the panel, before
    // any question, with "status.exportCopiesOnly"; the panel stays open. None
    // when cancelled; the default has no panel and answers none.
    virtual QCoro::Task<std::optional<MacExportSavePanelResult>> presentExportSavePanel(
        QString suggestedName, Bitmap image, std::optional<ImageProperties> properties, bool forcePNG,
        QString startFolder, std::optional<QString> refusedFile) {
        (void)suggestedName;
        (void)image;
        (void)properties;
        (void)forcePNG;
        (void)startFolder;
        (void)refusedFile;
        co_return std::nullopt;
    }
    // The plain save panel of a profile's copy: file types HEIC, JPEG and PNG (PNG
    // alone when `pngOnly`), `suggestedName` in the name field, folders can be
    // made, it asks before replacing a file, starting in `startFolder` when not
    // empty; `refusedFile` is refused as in presentExportSavePanel. The chosen
    // path, none when cancelled; the default has no panel and answers none.
    virtual QCoro::Task<std::optional<QString>> chooseExportFile(QString suggestedName, bool pngOnly,
                                                                 QString startFolder,
                                                                 std::optional<QString> refusedFile) {
        (void)suggestedName;
        (void)pngOnly;
        (void)startFolder;
        (void)refusedFile;
        co_return std::nullopt;
    }

    // ---- batch run and multi-export ----
    // The destination of a multi-export: one folder (files cannot be chosen, new
    // folders may be made), its confirming button titled `prompt`; none when
    // cancelled. The default is chooseDestinationFolder(prompt, no start folder).
    virtual QCoro::Task<std::optional<QString>> chooseExportFolder(QString prompt) {
        return chooseDestinationFolder(std::move(prompt), QString());
    }
};

}  // namespace quill
