// Restoring the library at start-up: the roots from their stored bookmarks
// (offline roots under the path a bookmark recorded), the migration of the
// earlier single-root settings, and the persisted folder selection.
#include "Library/MacWorkspaceModel.h"

#include "Library/BookmarkPathRecovery.h"
#include "Library/LibraryPaths.h"
#include "Library/LocalizedStandardOrder.h"
#include "Platform/Bookmark.h"
#include "Platform/FileAccessGate.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"

namespace quill {
namespace {

// Keeps an unreachable folder in the library with its bookmark, so a later start can try it again.
// isAccessing stays false because no access was started for this root, and so none has to be given
// back.
LibraryRoot offlineRoot(const QString& url, const QByteArray& bookmark) {
    LibraryRoot root;
    root.id = QUuid::createUuid();
    root.url = url;
    root.isAccessing = false;
    root.bookmarkData = bookmark;
    root.isOnline = false;
    root.displayName = lastPathComponent(url);
    return root;
}

}  // namespace

std::optional<LibraryRoot> MacWorkspaceModel::libraryRootFromBookmark(const QByteArray& bookmark) {
    // A stale bookmark is stored on unchanged: only adding or reconnecting a root
    // makes a new one.
    const auto resolved = resolveBookmark(bookmark);
    // A bookmark that no longer resolves still gives a root when a path is recorded in it. Only
    // without such a path does the bookmark yield nothing, and the callers must expect that.
    if (!resolved) {
        const auto recorded = recordedFolderURL(bookmark);
        if (!recorded) return std::nullopt;
        return offlineRoot(*recorded, bookmark);
    }
    const QString u = resolved->path;
    // Resolving alone does not prove that the folder is there, so the disk is asked before access
    // is started. A root with nothing at its path is listed as offline.
    if (!somethingExistsAt(u)) return offlineRoot(u, bookmark);
    LibraryRoot root;
    root.id = QUuid::createUuid();
    root.url = u;
    // Access can be refused while the folder exists, so isOnline and isAccessing are separate
    // facts. openExternal relies on a root only when both are true.
    root.isAccessing = FileAccessGate::shared().startAccessing(u);
    root.bookmarkData = bookmark;
    root.isOnline = true;
    root.displayName = lastPathComponent(u);
    return root;
}

// Bookmarks that yield no root are dropped from the list. The whole sorted list is set before the
// first scan starts, so each scan is started for a root the model already holds, and offline roots
// are not scanned.
void MacWorkspaceModel::restoreLibraryRoots(const QByteArrayList& bookmarks) {
    std::vector<LibraryRoot> roots;
    for (const QByteArray& bookmark : bookmarks) {
        if (auto root = libraryRootFromBookmark(bookmark)) roots.push_back(std::move(*root));
    }
    sortByLocalizedName(roots, [](const LibraryRoot& root) { return root.displayName; });
    setLibraryRoots(roots);
    for (const LibraryRoot& root : roots) {
        if (root.isOnline) startFolderTreeScan(root.url, root);
    }
}

// A non-empty list of current bookmarks wins, and the earlier single-root values are then not even
// read. They are used only when that list is missing or empty.
void MacWorkspaceModel::bootstrapLibrary(bool restoreSelection) {
    UserDefaults& defaults = UserDefaults::standard();
    const QByteArrayList current = defaults.dataArray(libraryBookmarksKey).value_or(QByteArrayList{});
    if (!current.isEmpty()) {
        restoreLibraryRoots(current);
        if (restoreSelection) restoreSelectedFolder();
        return;
    }

    const auto legacy = defaults.data(legacyLibraryBookmarkKey);
    if (!legacy) return;
    const auto made = libraryRootFromBookmark(*legacy);
    if (!made) return;  // the earlier values stay stored
    const LibraryRoot root = *made;
    setLibraryRoots({root});
    if (root.isOnline) {
        startFolderTreeScan(root.url, root);
        if (restoreSelection) {
            const QString relative = defaults.string(legacyLibrarySelectedRelativeKey).value_or(QString());
            QString folder = root.url;
            if (!relative.isEmpty()) {
                // A stored relative path never leads out of the root.
                const QString wanted = appendingPathComponent(root.url, relative);
                // An empty stored path, one outside the root, or one that is no longer a folder
                // falls back to the root itself, so an online root gets a selection here in each
                // case.
                if (isPathInside(wanted, root.url) && isFolderAt(wanted)) folder = wanted;
            }
            selectFolder(folder);
        }
    } else if (restoreSelection) {
        setStatusText(L10n::macFolderVolumeOffline(root.displayName));
    }
    // Reached for an online and an offline root alike, but not after the return above for a
    // bookmark that gave no root.
    persistLibrary();
}

// Works on libraryRoots_, so the roots must be set first. It tries the stored folder, then the
// root that contains it, then the first online root in list order; with no root online nothing is
// selected.
void MacWorkspaceModel::restoreSelectedFolder() {
    const auto stored = UserDefaults::standard().string(librarySelectedPathKey);
    if (stored && !stored->isEmpty()) {
        const QString t = standardizedPath(*stored);
        const auto root = std::find_if(libraryRoots_.begin(), libraryRoots_.end(),
                                       [&](const LibraryRoot& r) { return isPathInside(t, r.url); });
        if (root != libraryRoots_.end()) {
            const LibraryRoot r = *root;
            // An offline root only sets the message and does not return, so the search for an
            // online root at the end still runs.
            if (!r.isOnline) {
                setStatusText(L10n::macFolderVolumeOffline(r.displayName));
            } else if (somethingExistsAt(r.url) && somethingExistsAt(t)) {
                selectFolder(t);
                return;
            } else {
                setStatusText(L10n::macFolderUnavailable(lastPathComponent(t)));
                if (somethingExistsAt(r.url)) {
                    selectFolder(r.url);
                    return;
                }
            }
        }
    }
    const auto online =
        std::find_if(libraryRoots_.begin(), libraryRoots_.end(), [](const LibraryRoot& r) { return r.isOnline; });
    if (online != libraryRoots_.end()) selectFolder(online->url);
}

}  // namespace quill
