#include "App/MacWorkspaceRegistry.h"

#include <QHash>

namespace quill::MacWorkspaceRegistry {
namespace {

struct Entry {
    QPointer<PageWorkspace> workspace;
    QPointer<QWidget> window;
};

QHash<const PageWorkspace*, Entry>& entries() {
    static QHash<const PageWorkspace*, Entry> map;
    return map;
}

QPointer<PageWorkspace>& active() {
    static QPointer<PageWorkspace> workspace;
    return workspace;
}

void prune() {
    entries().removeIf([](const auto& item) { return item.value().workspace.isNull(); });
}

}  // namespace

void registerWorkspace(PageWorkspace* workspace, QWidget* window) {
    if (!workspace) return;
    prune();
    Entry& entry = entries()[workspace];
    entry.workspace = workspace;
    if (window) entry.window = window;
}

void remove(const PageWorkspace* workspace) {
    entries().remove(workspace);
    prune();
}

QWidget* window(const PageWorkspace* workspace) {
    prune();
    const auto it = entries().constFind(workspace);
    return it == entries().cend() ? nullptr : it->window.data();
}

PageWorkspace* workspace(const QWidget* window) {
    prune();
    if (!window) return nullptr;
    for (const Entry& entry : std::as_const(entries()))
        if (entry.window.data() == window) return entry.workspace.data();
    return nullptr;
}

QList<PageWorkspace*> liveWorkspaces() {
    prune();
    QList<PageWorkspace*> list;
    for (const Entry& entry : std::as_const(entries()))
        if (entry.workspace) list.append(entry.workspace.data());
    return list;
}

PageWorkspace* activeWorkspace() { return active().data(); }
void setActiveWorkspace(PageWorkspace* workspace) { active() = workspace; }

}  // namespace quill::MacWorkspaceRegistry
