// The sidebar's folder trees: scans off the main thread on a low-priority pool,
// their merge into the roots, revealing the selected folder, taking an offline
// root's tree down, and the disclosure state.
#include "Library/MacWorkspaceModel.h"

#include "Library/FolderTreeScan.h"
#include "Library/LibraryPaths.h"
#include "Platform/FileAccessGate.h"

#include <QThread>
#include <QThreadPool>

namespace quill {
namespace {

// Tree scans yield to everything else: a pool of their own at low priority.
QThreadPool& treeScanPool() {
    // Never deleted: a QThreadPool's destructor waits for its running work, so a slow listing
    // would hold up the exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        made->setThreadPriority(QThread::LowPriority);
        return made;
    }();
    return *pool;
}

// The body of a scan: the root's access held around the listing.
std::vector<FolderNode> scanFolderTree(const QString& rootURL, const QString& folder, const CancellationToken& cancel) {
    FileAccessGate& gate = FileAccessGate::shared();
    const bool accessing = gate.startAccessing(rootURL);
    std::vector<FolderNode> nodes = listSubfolders(folder, cancel);
    // Balances only a start that succeeded; a refused one has nothing to give back.
    if (accessing) gate.stopAccessing(rootURL);
    return nodes;
}

}  // namespace

void MacWorkspaceModel::startFolderTreeScan(const QString& folder, const LibraryRoot& root) {
    const QString f = standardizedPath(folder);
    QHash<QString, TaskHandle>& scans = libraryTreeTasks_[root.id];
    // One scan per root and folder at a time; a second request joins the one under way.
    if (scans.contains(f)) return;
    // The model is held weakly, so a scan doesn't keep it alive. The root's id and url are copied
    // because `root` is a reference that may not outlast the suspension.
    TaskHandle scan = TaskHandle::start([weak = weak_from_this(), id = root.id, rootURL = root.url,
                                         f](CancellationToken cancel) -> QCoro::Task<> {
        // Kept out of the co_await expression: g++ 12 destroys temporaries of
        // one twice.
        auto scanning = runInPool([rootURL, f, cancel] { return scanFolderTree(rootURL, f, cancel); }, &treeScanPool());
        std::vector<FolderNode> nodes = co_await scanning;
        auto self = weak.lock();
        // The model may have gone or the scan been cancelled during the wait; a cancelled scan's
        // nodes are dropped, as the listing may have stopped early.
        if (!self || cancel.isCancelled()) co_return;
        self->mergeFolderTree(id, rootURL, f, std::move(nodes));
    });
    // A scan that ended before we got here has merged already.
    if (!scan.isFinished()) libraryTreeTasks_[root.id].insert(f, scan);
}

void MacWorkspaceModel::mergeFolderTree(const QUuid& rootID, const QString& rootURL, const QString& folder,
                                        std::vector<FolderNode> nodes) {
    // Removed before the checks below, so the folder can be scanned again even when this result is
    // thrown away.
    if (auto scans = libraryTreeTasks_.find(rootID); scans != libraryTreeTasks_.end()) scans->remove(folder);
    const auto it = std::find_if(libraryRoots_.begin(), libraryRoots_.end(), [&](const LibraryRoot& root) {
        // During the scan the root may have been removed, gone offline or been given another url;
        // the nodes then belong to nothing shown.
        return root.id == rootID && root.isOnline && root.url == rootURL;
    });
    if (it == libraryRoots_.end()) return;
    const int index = int(it - libraryRoots_.begin());
    const auto components = relativePathComponents(folder, rootURL);
    if (!components) return;
    // Expanded folders below the scanned one keep their nodes, however deep.
    for (const QString& expanded : std::as_const(expandedFolderURLs_)) {
        if (auto below = relativePathComponents(expanded, folder)) insertFolderPath(*below, nodes, folder);
    }
    LibraryRoot root = *it;
    // No components means the root itself was scanned, and its children are replaced whole. With
    // root /p, a scan of /p/a/b gives a and b, and only that node takes the new children.
    if (components->isEmpty()) {
        root.children = std::move(nodes);
        updateRoot(index, std::move(root));
        // The fresh children may lack the nodes down to the selected folder, so its path is put
        // back.
        if (selectedFolderURL_ && *selectedFolderURL_ != folder && isPathInside(*selectedFolderURL_, folder))
            revealFolderInTree(*selectedFolderURL_);
    } else {
        insertFolderPath(*components, root.children, rootURL, std::move(nodes));
        updateRoot(index, std::move(root));
    }
}

// Makes sure the tree has nodes down to the folder, scans it when its node has no children yet,
// and opens the path to it. That scan is of a folder below the root, so its merge does not call
// back here.
void MacWorkspaceModel::revealFolderInTree(const QString& folder) {
    const int index = rootIndexContaining(folder);
    if (index < 0) return;
    LibraryRoot root = libraryRoots_[std::size_t(index)];
    const QString rootURL = standardizedPath(root.url);
    const auto components = relativePathComponents(folder, rootURL);
    if (!components) return;
    if (!components->isEmpty()) {
        const bool empty = insertFolderPath(*components, root.children, root.url);
        updateRoot(index, root);
        const auto scans = libraryTreeTasks_.constFind(root.id);
        const bool scanning = scans != libraryTreeTasks_.constEnd() && scans->contains(standardizedPath(folder));
        if (empty && !scanning && root.isOnline) startFolderTreeScan(folder, libraryRoots_[std::size_t(index)]);
    }
    // Collected in one set and applied once: for /p/a/b under root /p, the paths /p, /p/a and
    // /p/a/b are added.
    QSet<QString> expanded = expandedFolderURLs_;
    expanded.insert(rootURL);
    QString path = rootURL;
    for (const QString& component : *components) {
        path = appendingPathComponent(path, component);
        expanded.insert(path);
    }
    setExpandedFolderURLs(std::move(expanded));
}

void MacWorkspaceModel::cancelTreeScans(const QUuid& rootID) {
    // A cancelled scan returns before mergeFolderTree() could remove its entry. The entries are
    // taken out here, or startFolderTreeScan() would go on refusing those folders.
    const QHash<QString, TaskHandle> scans = libraryTreeTasks_.take(rootID);
    for (const TaskHandle& scan : scans) scan.cancel();
}

void MacWorkspaceModel::markRootOffline(int index) {
    if (index < 0 || index >= int(libraryRoots_.size())) return;
    LibraryRoot root = libraryRoots_[std::size_t(index)];
    // Scans end before the children are cleared; the isOnline test in mergeFolderTree() also keeps
    // a late result out.
    cancelTreeScans(root.id);
    if (root.isAccessing) {
        FileAccessGate::shared().stopAccessing(root.url);
        root.isAccessing = false;
    }
    root.isOnline = false;
    root.children.clear();
    const QString url = standardizedPath(root.url);
    updateRoot(index, std::move(root));
    // Closes the root alone. Expanded folders below it stay in the set, and the next merge of a
    // root scan gives them nodes again.
    setFolderExpanded(url, false);
}

bool MacWorkspaceModel::isFolderExpanded(const QString& folder) const {
    return expandedFolderURLs_.contains(standardizedPath(folder));
}

// Keys are standardized paths here as in isFolderExpanded(), so both find the same entry.
void MacWorkspaceModel::setFolderExpanded(const QString& folder, bool expanded) {
    QSet<QString> next = expandedFolderURLs_;
    if (expanded) {
        next.insert(standardizedPath(folder));
    } else {
        next.remove(standardizedPath(folder));
    }
    setExpandedFolderURLs(std::move(next));
}

}  // namespace quill
