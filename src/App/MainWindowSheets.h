#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// The sheets and the trash confirmation of one main window, presented from its
// workspace's flags: a dialog opens window-modal over the page's frame when its
// flag turns true and closes when it turns false. When a dialog finishes, however
// it was closed, its flag is cleared first and then its dismissal action runs.
//
//   flag                 dialog                                  dismissal action
//   showProfileManager   ProfileManagerView on the profiles      —
//   showLUTManager       SceneManager::presentLUTLibrary         —
//   showBatchProgress    the batch progress (pending view);      —
//                        Escape ignored while the batch runs
//   showFileNameSheet    MacFileNameSheet                        dismissFileNameSheet
//   showExportScaleSheet the export size sheet (pending view);   runPendingScaledExport
//                        its button cancels (no pending size)
//   showTrashConfirm     "mac.moveToTrashConfirmTitle" with the  Move to Trash: confirmMoveToTrash;
//                        workspace's message, a destructive      otherwise the list emptied
//                        "mac.moveToTrash" and "common.cancel"
//
// Main thread.
namespace quill {

class MacAppScene;
class MacWorkspaceModel;

class MainWindowSheets final : public QObject {
    Q_OBJECT
public:
    enum class Sheet { profileManager, lutManager, batchProgress, fileName, exportScale, trashConfirm };

    explicit MainWindowSheets(MacAppScene* page);

    // The dialog shown for `sheet`, else null.
    QDialog* dialog(Sheet sheet) const;

private:
    struct Binding {
        Sheet sheet;
        std::function<bool()> flag;
        std::function<void()> clear;
        std::function<QDialog*(QWidget*)> make;
        std::function<void(QDialog*)> dismissed;
        QPointer<QDialog> shown;
    };
    void add(Binding binding, void (MacWorkspaceModel::*changed)());
    void sync(std::size_t index);

    MacAppScene* page_;
    std::vector<Binding> bindings_;
};

}  // namespace quill
