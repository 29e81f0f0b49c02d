/*
 * Holds a process-wide hash from workspace pointer to a pair of weak pointers, and beside it one
 * weak slot for the active workspace. The lookups prune the hash before they read it, so a hit
 * belongs to a workspace that still exists. The active slot is independent of the hash: remove()
 * leaves it unchanged, and setting it needs no prior registration.
 */
#include "App/MacWorkspaceRegistry.h"

#include <QHash>

namespace quill::MacWorkspaceRegistry {
namespace {

struct Entry {
    QPointer<MacWorkspaceModel> workspace;
    QPointer<QWidget> window;
};

QHash<const MacWorkspaceModel*, Entry>& entries() {
    static QHash<const MacWorkspaceModel*, Entry> map;
    return map;
}

QPointer<MacWorkspaceModel>& activeSlot() {
    static QPointer<MacWorkspaceModel> workspace;
    return workspace;
}

void prune() {
    entries().removeIf([](const auto& item) { return item.value().workspace.isNull(); });
}

}  // namespace

void registerWorkspace(MacWorkspaceModel* workspace, QWidget* window) {
    if (!workspace) return;
    prune();
    Entry& entry = entries()[workspace];
    entry.workspace = workspace;
    if (window) entry.window = window;
}

void remove(const MacWorkspaceModel* workspace) {
    entries().remove(workspace);
    prune();
}

QWidget* window(const MacWorkspaceModel* workspace) {
    prune();
    const auto it = entries().constFind(workspace);
    // Null also comes back for a registered workspace whose window was destroyed or never given.
    return it == entries().cend() ? nullptr : it->window.data();
}

MacWorkspaceModel* workspace(const QWidget* window) {
    prune();
    // Entries without a window hold null and would otherwise match a null argument.
    if (!window) return nullptr;
    for (const Entry& entry : std::as_const(entries()))
        if (entry.window.data() == window) return entry.workspace.data();
    return nullptr;
}

QList<MacWorkspaceModel*> liveWorkspaces() {
    prune();
    QList<MacWorkspaceModel*> list;
    for (const Entry& entry : std::as_const(entries()))
        if (entry.workspace) list.append(entry.workspace.data());
    return list;
}

MacWorkspaceModel* activeWorkspace() { return activeSlot().data(); }
void setActiveWorkspace(MacWorkspaceModel* workspace) { activeSlot() = workspace; }

}  // namespace quill::MacWorkspaceRegistry
