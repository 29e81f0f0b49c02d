#pragma once
#include "Model/EditProfile.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

// The menu of file actions on a thumbnail of the gallery or the filmstrip, built
// anew each time a cell is right-clicked (or the menu key pressed over it). It
// only starts the workspace's operations or raises its flags; the sheets, the
// folder panels and the Trash confirmation are shown by others.
//
// Three sets of files: the clicked photo; the action targets,
// operationTargets(clicked) — the ordered selection when it holds two or more and
// the clicked photo is among them, else the clicked photo alone; the ordered
// selection, orderedSelectedImageURLs (the shown list's order; photos hidden by
// the gallery's search do not count).
//
// Entries, top to bottom (each action's object name is its text key):
//   "batch.menu"          a submenu of the workspace's batchProfiles (see
//                         addBatchSubmenu); a profile starts startBatch over the
//                         ordered selection as it is when chosen (the clicked
//                         photo only when selected; an empty selection is
//                         refused by the workspace with "batch.noImages")
//   a separator
//   "mac.revealInFinder"  revealInFileManager(targets)
//   "mac.rename"          beginRename(clicked)      enabled with fewer than two in
//   "mac.duplicateAs"     beginDuplicate(clicked)   the ordered selection
//   "mac.copyTo"          copyToFolder(clicked)     (the workspace works on the
//   "mac.moveTo"          moveToFolder(clicked)      targets)
//   "mac.moveToTrash"     pendingTrashURLs = targets, then showTrashConfirm
// The actions hold the workspace weakly: after the window closed they do nothing.
//
// Main thread.
namespace quill {

class MacWorkspaceModel;

// What the menu offers for `clicked`, read from the workspace when it opens.
struct FileContextMenuPlan {
    QString clicked;
    std::vector<QString> targets;
    bool singleFileActions = false;  // rename and duplicate enabled

    static FileContextMenuPlan of(const MacWorkspaceModel& workspace, const QString& clicked);
};

// Appends the "batch.menu" submenu to `menu`: its only entry the disabled text
// "batch.noProfiles" when `profiles` is empty, else one action per profile in
// that order, titled with its name verbatim (no mnemonics), choosing it calls
// `run` with the profile. `enabled` false disables the whole submenu.
QMenu* addBatchSubmenu(QMenu& menu, const std::vector<EditProfile>& profiles,
                       std::function<void(const EditProfile&)> run, bool enabled = true);

// The menu for the clicked photo, a child of `parent`, deleted when it closes.
QMenu* fileContextMenu(const QString& clicked, const std::shared_ptr<MacWorkspaceModel>& workspace,
                       QWidget* parent);

}  // namespace quill
