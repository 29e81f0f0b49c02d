#pragma once
#include "Library/MacWorkspaceModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// Which workspaces are alive, which main window shows each, and which one the user
// works in: files opened from outside, the menus, the shortcuts, memory pressure
// and quitting reach the windows through here.
//
// Entries are keyed by the workspace's identity and hold two weak references, the
// workspace and its main window (a MacAppScene page). An entry lives while its
// workspace does; every call first drops the entries of released workspaces, so a
// new workspace made at a released one's address never inherits its window.
// Lists come in the hash's order, not the order of registration.
//
// `activeWorkspace` is the workspace of the main window that was made active last;
// it reads as null once that workspace is released. Main thread.
namespace quill::MacWorkspaceRegistry {

// Adds or updates the workspace's entry; a null window keeps the one recorded.
void registerWorkspace(MacWorkspaceModel* workspace, QWidget* window = nullptr);
// Removes the workspace's entry (its window's content went away); unknown ones are ignored.
void remove(const MacWorkspaceModel* workspace);

QWidget* window(const MacWorkspaceModel* workspace);
MacWorkspaceModel* workspace(const QWidget* window);
QList<MacWorkspaceModel*> liveWorkspaces();

MacWorkspaceModel* activeWorkspace();
void setActiveWorkspace(MacWorkspaceModel* workspace);

}  // namespace quill::MacWorkspaceRegistry
