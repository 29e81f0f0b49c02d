// Library roots: adding by panel or drop, removing, the availability check that
// reconnects a returned folder, persisting the library, and the stored grants
// for folders outside the library.
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Library/LocalizedStandardOrder.h"
#include "Platform/Bookmark.h"
#include "Platform/FileAccessGate.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/SupportedImageExtensions.h"
#include "Platform/UserDefaults.h"

namespace quill {

// The workspace is held weakly while the panel is open. If it goes before the person chooses, the
// choice is dropped.
void MacWorkspaceModel::pickLibraryFolder() {
    if (!environment_.ui) return;
    TaskHandle::start([weak = weak_from_this(), ui = environment_.ui](CancellationToken) -> QCoro::Task<> {
        const QString message = L10n::text("mac.pickFolderMessage");
        auto choosing = ui->chooseFolder(message);
        const std::optional<QString> chosen = co_await choosing;
        auto self = weak.lock();
        if (self && chosen) self->addLibraryRoot(*chosen);
    });
}

// Access is started before the path is examined, and stopped at the end only if that start
// succeeded. What is neither a folder nor a photo by its extension is ignored.
void MacWorkspaceModel::handleDroppedURL(const QString& path) {
    const QString u = standardizedPath(path);
    FileAccessGate& gate = FileAccessGate::shared();
    const bool accessing = gate.startAccessing(u);
    // The slash is looked for in the path as it was dropped, not in the standardized one. It marks
    // a folder even when the folder check fails.
    if (isFolderAt(u) || path.endsWith(QLatin1Char('/'))) {
        addLibraryRoot(u);
    } else if (isPhotoFileExtension(pathExtension(u))) {
        openImageFile(u);
    }
    if (accessing) gate.stopAccessing(u);
}

void MacWorkspaceModel::sortRoots() {
    sortByLocalizedName(libraryRoots_, [](const LibraryRoot& root) { return lastPathComponent(root.url); });
}

// Adds a folder once: a path that is already a root is reconnected if needed and selected, with no
// second entry. Roots are compared by standardized path.
void MacWorkspaceModel::addLibraryRoot(const QString& folder) {
    const QString s = standardizedPath(folder);
    for (std::size_t i = 0; i < libraryRoots_.size(); ++i) {
        if (standardizedPath(libraryRoots_[i].url) != s) continue;
        ensureRootAvailable(int(i));
        // The url is read from the list again because ensureRootAvailable may have moved the root
        // to the place its bookmark resolves to.
        selectFolder(libraryRoots_[i].url);
        return;
    }
    FileAccessGate& gate = FileAccessGate::shared();
    const bool accessing = gate.startAccessing(s);
    auto bookmark = makeBookmark(s);
    // persistLibrary stores a root as its bookmark and nothing else, so a folder without one is
    // not added, and the access just started is given back.
    if (!bookmark) {
        if (accessing) gate.stopAccessing(s);
        return;
    }
    LibraryRoot root;
    root.id = QUuid::createUuid();
    root.url = s;
    root.isAccessing = accessing;
    root.bookmarkData = *bookmark;
    root.isOnline = true;
    root.displayName = lastPathComponent(s);
    libraryRoots_.push_back(root);
    Q_EMIT libraryRootsChanged();
    sortRoots();
    Q_EMIT libraryRootsChanged();
    startFolderTreeScan(s, root);
    persistLibrary();
    selectFolder(s);
    setStatusText(lastPathComponent(s));
}

// Removes the root and ends its scans and its file access. The listing, the current photo and the
// highlight are cleared only when the folder being shown lies inside that root.
void MacWorkspaceModel::removeLibraryRoot(const QUuid& id) {
    const auto it = std::find_if(libraryRoots_.begin(), libraryRoots_.end(),
                                 [&](const LibraryRoot& root) { return root.id == id; });
    if (it == libraryRoots_.end()) return;
    // Copied before the erase, which invalidates the iterator; the id and url are still needed
    // below.
    const LibraryRoot removed = *it;
    libraryRoots_.erase(it);
    Q_EMIT libraryRootsChanged();
    cancelTreeScans(removed.id);
    if (removed.isAccessing) FileAccessGate::shared().stopAccessing(removed.url);

    if (!selectedFolderURL_ || !isPathInside(*selectedFolderURL_, removed.url)) {
        persistLibrary();
        return;
    }
    folderScanTask_.cancel();
    openImageTask_.cancel();
    // Cancelling is not enough by itself: openImageBody also compares this number after its
    // awaits, and a changed one makes it leave without touching the status line or zoom.
    setOpenGeneration(openGeneration_ + 1);
    setThumbnailGeneration(thumbnailGeneration_ + 1);
    setSelectedFolderURL(std::nullopt);
    setImageFiles({});
    setSelectedImageURL(std::nullopt);
    persistSelectedImagePath(std::nullopt);
    setSelectedImageURLs({});

    // Prefers the first root that is online. If all are offline, the first in the list is
    // selected.
    const auto online =
        std::find_if(libraryRoots_.begin(), libraryRoots_.end(), [](const LibraryRoot& root) { return root.isOnline; });
    if (online != libraryRoots_.end()) {
        selectFolder(online->url);
    } else if (!libraryRoots_.empty()) {
        selectFolder(libraryRoots_.front().url);
    }
    // Saved last, so that the stored folder is the one selected after the removal and not the one
    // just cleared.
    persistLibrary();
}

// Returns true when the root can be used, reconnecting it through its bookmark if its folder moved
// or came back. An index outside the list gives false. On failure the root stays in the list,
// marked offline, and the status line names it.
bool MacWorkspaceModel::ensureRootAvailable(int index) {
    if (index < 0 || index >= int(libraryRoots_.size())) return false;
    // A copy, because the entry in the list is replaced further down while its old url and id are
    // still needed.
    const LibraryRoot r = libraryRoots_[std::size_t(index)];
    if (r.isOnline && isFolderAt(r.url)) return true;

    const auto resolved = resolveBookmark(r.bookmarkData);
    if (!resolved || !isFolderAt(resolved->path)) {
        markRootOffline(index);
        setStatusText(L10n::macFolderVolumeOffline(r.displayName));
        return false;
    }
    const QString n = standardizedPath(resolved->path);
    FileAccessGate& gate = FileAccessGate::shared();
    // The old access is stopped under the old url before one is started for the new path, which
    // may differ. The id stays the same, so scans begun for the old place are cancelled before the
    // new scan starts.
    if (r.isAccessing) gate.stopAccessing(r.url);
    cancelTreeScans(r.id);
    QByteArray bookmark = r.bookmarkData;
    // A stale bookmark still resolved, so it is kept if no fresh one can be made.
    if (resolved->isStale) {
        if (auto fresh = makeBookmark(n)) bookmark = *fresh;
    }
    LibraryRoot root;
    root.id = r.id;
    root.url = n;
    root.isAccessing = gate.startAccessing(n);
    root.bookmarkData = bookmark;
    root.isOnline = true;
    root.displayName = lastPathComponent(n);
    updateRoot(index, root);
    startFolderTreeScan(n, root);
    persistLibrary();
    return true;
}

// Writes the bookmarks in the order of the roots, together with the selected folder. With no
// folder selected, the saved photo path is removed too, so that it cannot outlast its folder.
void MacWorkspaceModel::persistLibrary() {
    UserDefaults& defaults = UserDefaults::standard();
    QByteArrayList bookmarks;
    for (const LibraryRoot& root : libraryRoots_) bookmarks.append(root.bookmarkData);
    defaults.set(libraryBookmarksKey, QVariant::fromValue(bookmarks));
    if (!selectedFolderURL_) {
        defaults.remove(librarySelectedPathKey);
        persistSelectedImagePath(std::nullopt);
    } else {
        persistSelectedFolder(*selectedFolderURL_);
    }
    defaults.remove(legacyLibraryBookmarkKey);
    defaults.remove(legacyLibrarySelectedRelativeKey);
}

void MacWorkspaceModel::persistSelectedImagePath(const std::optional<QString>& path) {
    UserDefaults& defaults = UserDefaults::standard();
    if (path) {
        defaults.set(librarySelectedImagePathKey, standardizedPath(*path));
    } else {
        defaults.remove(librarySelectedImagePathKey);
    }
}

// Looks for a stored grant whose folder contains the wanted one. On success, access to the
// returned folder has been started and is left running, so the caller has to stop it. The same
// pass tidies the stored list.
std::optional<QString> MacWorkspaceModel::grantedExternalFolder(const QString& folder) {
    UserDefaults& defaults = UserDefaults::standard();
    const QByteArrayList stored = defaults.dataArray(externalFolderBookmarksKey).value_or(QByteArrayList{});
    if (stored.isEmpty()) return std::nullopt;
    const QString wanted = standardizedPath(folder);
    QByteArrayList kept;
    std::optional<QString> result;
    for (const QByteArray& bookmark : stored) {
        const auto resolved = resolveBookmark(bookmark);
        // A bookmark that no longer resolves is dropped from the list; one that resolves to a path
        // where nothing exists now is kept, since the folder may return.
        if (!resolved) continue;
        const QString g = standardizedPath(resolved->path);
        if (!somethingExistsAt(g)) {
            kept.append(bookmark);
            continue;
        }
        QByteArray data = bookmark;
        if (resolved->isStale) {
            if (auto fresh = makeBookmark(g)) data = *fresh;
        }
        kept.append(data);
        // The loop goes on after a match so that the remaining bookmarks are kept or refreshed.
        // The check on result comes first, so access is not started for a second folder.
        if (!result && isPathInside(wanted, g) && FileAccessGate::shared().startAccessing(g)) result = g;
    }
    if (kept != stored) defaults.set(externalFolderBookmarksKey, QVariant::fromValue(kept));
    return result;
}

// The new grant takes the place of stored ones that overlap its path and goes to the end. The
// front of the list is therefore the oldest, and is dropped first once the limit is passed.
void MacWorkspaceModel::storeExternalFolderGrant(const QString& folder) {
    const QString path = standardizedPath(folder);
    auto bookmark = makeBookmark(path);
    if (!bookmark) return;
    UserDefaults& defaults = UserDefaults::standard();
    QByteArrayList grants;
    for (const QByteArray& stored : defaults.dataArray(externalFolderBookmarksKey).value_or(QByteArrayList{})) {
        if (!bookmarkOverlapsPath(stored, path)) grants.append(stored);
    }
    grants.append(*bookmark);
    while (grants.size() > maxExternalFolderGrants) grants.removeFirst();
    defaults.set(externalFolderBookmarksKey, QVariant::fromValue(grants));
}

}  // namespace quill
