// Selecting a folder and listing its photos: the background folder load that
// lands only while it is still wanted, the synchronous relisting, the search.
#include "Library/MacWorkspaceModel.h"

#include "Library/FileOperationJournal.h"
#include "Library/FileOperationQueue.h"
#include "Library/ImageListing.h"
#include "Library/LibraryPaths.h"
#include "Library/LocalizedStandardOrder.h"
#include "Library/InterruptedFileOperations.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"

namespace quill {

// Switching folders happens in two stages. selectFolder cancels the previous load, empties the
// listing and starts a pool task; loadFolderContents then applies the result, provided that folder
// is still the selected one. A folder on an unavailable root goes to showOfflineRoot instead,
// which leaves an empty gallery and a status message. imageFiles_ is the shared result: thumbnails
// are pruned against it, the selection is checked against it and the search filters it, so it has
// to be set before any of these run.
int MacWorkspaceModel::rootIndexContaining(const QString& path) const {
    for (std::size_t i = 0; i < libraryRoots_.size(); ++i) {
        // With nested roots the first match in libraryRoots_ order wins, not the deepest one.
        if (isPathInside(path, libraryRoots_[i].url)) return int(i);
    }
    return -1;
}

// The selected photo is deliberately not cleared here, unlike in showOfflineRoot: whether it stays
// is known only once the listing has arrived. A folder outside every root skips the availability
// check.
void MacWorkspaceModel::selectFolder(const QString& folder) {
    releaseTransientAccessIfLeaving(folder);
    QString f = standardizedPath(folder);
    if (const int index = rootIndexContaining(f); index >= 0) {
        if (!ensureRootAvailable(index)) {
            showOfflineRoot(index);
            return;
        }
        // A reconnected root may have moved: its folder then stands for f.
        const QString rootURL = standardizedPath(libraryRoots_[std::size_t(index)].url);
        // For example, with f at /Volumes/A/2024 and the root now at /Volumes/B, f becomes
        // /Volumes/B; the subfolder is not carried over.
        if (!isPathInside(f, rootURL)) f = rootURL;
    }
    folderScanTask_.cancel();
    openImageTask_.cancel();
    setThumbnailGeneration(thumbnailGeneration_ + 1);
    setOpenGeneration(openGeneration_ + 1);
    revealFolderInTree(f);
    setSelectedFolderURL(f);
    // Emptied at once, so the old folder's photos don't stand under the new folder while the
    // listing runs.
    setImageFiles({});
    setSelectedImageURLs({});
    setGallerySearchText(QString());
    setIsFocusPreview(false);
    // Read before the reset: the request to restore a photo counts for one folder load only, and
    // the task carries its own copy.
    const bool restoreImage = restoreEditorImageAfterFolderLoad_;
    setRestoreEditorImageAfterFolderLoad(false);
    setIsGalleryMode(!restoreImage);
    // Has to come before the restore in loadFolderContents: it drops a saved photo outside f, so
    // what savedSelectedImageURL finds later belongs to this folder.
    persistSelectedFolder(f);
    pruneFileRecordsIfDue();
    const FilmstripSortOrder order = loadFilmstripSortOrder();
    folderScanTask_ =
        TaskHandle::start([weak = weak_from_this(), f, order, restoreImage](CancellationToken cancel) -> QCoro::Task<> {
            // The listing runs on the pool; the model is held only weakly while it
            // does. (Awaited values are kept out of the co_await expressions: g++ 12
            // destroys temporaries of one twice.)
            auto listing = runInPool([f, order, cancel] {
                // Repaired before listing, so the listing already shows the result.
                repairInterruptedFileOperations(f);  // a photo and its edits left apart by a crash
                return listImageFiles(f, order, cancel);
            });
            std::vector<ImageFileItem> items = co_await listing;
            auto self = weak.lock();
            // A later selectFolder or showOfflineRoot cancels this token; without the check an old
            // listing could replace the newer state.
            if (!self || cancel.isCancelled()) co_return;
            auto applying = self->loadFolderContents(f, order, restoreImage, cancel, std::move(items));
            co_await applying;
        });
}

// Folder and items are taken by value because the coroutine can suspend and must own what it uses
// afterwards. The calling task holds the model strongly until this ends.
QCoro::Task<> MacWorkspaceModel::loadFolderContents(QString folder, FilmstripSortOrder order, bool restoreImage,
                                                    CancellationToken cancel, std::vector<ImageFileItem> items) {
    if (cancel.isCancelled() || selectedFolderURL_ != folder) co_return;
    // The sort order may have changed while the pool was listing; sorting again is enough, the
    // disk is not read twice.
    if (const FilmstripSortOrder now = loadFilmstripSortOrder(); now != order)
        items = sortImageFiles(std::move(items), now);
    setImageFiles(std::move(items));
    pruneThumbnailsToListing();
    if (selectedImageURL_ && !listedURL(*selectedImageURL_, imageFiles_)) {
        setSelectedImageURL(std::nullopt);
        setSelectedImageURLs({});
    }
    if (restoreImage) {
        const auto saved = savedSelectedImageURL();
        const auto listed = saved ? listedURL(*saved, imageFiles_) : std::nullopt;
        if (listed) {
            selectImage(*listed);
            // Waiting here makes the folder load last until the photo has opened, so whoever waits
            // on folderScanTask_, as rereadSelectedFolder does, also waits for that.
            if (openImageTask_.isValid()) {
                auto opening = openImageTask_.wait();
                co_await opening;
            }
        } else {
            setIsGalleryMode(true);
            // The saved path is forgotten only when no photo is current; one that survived the
            // listing keeps its record.
            if (!selectedImageURL_) persistSelectedImagePath(std::nullopt);
        }
    } else if (selectedImageURL_) {
        // selectFolder emptied the highlight, so the photo that is still current is highlighted
        // again.
        setSelectedImageURLs({standardizedPath(*selectedImageURL_)});
    }
}

void MacWorkspaceModel::showOfflineRoot(int index) {
    if (index < 0 || index >= int(libraryRoots_.size())) return;
    const LibraryRoot& root = libraryRoots_[std::size_t(index)];
    const QString url = standardizedPath(root.url);
    const QString name = root.displayName;
    folderScanTask_.cancel();
    openImageTask_.cancel();
    setThumbnailGeneration(thumbnailGeneration_ + 1);
    setOpenGeneration(openGeneration_ + 1);
    setSelectedFolderURL(url);
    setImageFiles({});
    setSelectedImageURL(std::nullopt);
    persistSelectedImagePath(std::nullopt);
    setSelectedImageURLs({});
    setGallerySearchText(QString());
    setIsFocusPreview(false);
    setIsGalleryMode(true);
    setRestoreEditorImageAfterFolderLoad(false);
    persistSelectedFolder(url);
    setStatusText(L10n::macFolderVolumeOffline(name));
}

void MacWorkspaceModel::pruneThumbnailsToListing() {
    // Thumbnails of files that left the listing are forgotten, live entries included.
    QSet<QString> listed;
    listed.reserve(qsizetype(imageFiles_.size()));
    for (const ImageFileItem& item : imageFiles_) listed.insert(item.url);
    thumbnailCache_.prune(listed);
}

void MacWorkspaceModel::persistSelectedFolder(const QString& folder) {
    UserDefaults& defaults = UserDefaults::standard();
    const QString f = standardizedPath(folder);
    defaults.set(librarySelectedPathKey, f);
    const auto image = defaults.string(librarySelectedImagePathKey);
    // With /P/2024 selected, a saved /P/2023/a.jpg is removed and /P/2024/a.jpg is kept.
    if (image && !isPathInside(*image, f)) defaults.remove(librarySelectedImagePathKey);
}

void MacWorkspaceModel::pruneFileRecordsIfDue() {
    if (!interruptedRecordsPruneIsDue()) return;
    auto pruning = fileOperationQueue().run([] { pruneInterruptedRecords(); });
    Q_UNUSED(pruning);  // nothing to apply: the queue's end waits for it
}

// Lists on the calling thread and returns with the listing in place. The selected folder, the
// highlight and both generations stay as they are; only a current photo missing from the new
// listing is dropped, together with its saved path.
void MacWorkspaceModel::reloadImageFiles(const QString& folder) {
    pruneFileRecordsIfDue();
    repairInterruptedFileOperations(standardizedPath(folder));
    setImageFiles(listImageFiles(standardizedPath(folder), loadFilmstripSortOrder()));
    pruneThumbnailsToListing();
    if (selectedImageURL_) {
        const bool listed = std::any_of(imageFiles_.begin(), imageFiles_.end(),
                                        [&](const ImageFileItem& item) { return item.url == *selectedImageURL_; });
        if (!listed) {
            setSelectedImageURL(std::nullopt);
            persistSelectedImagePath(std::nullopt);
        }
    }
}

std::vector<ImageFileItem> MacWorkspaceModel::filteredImageFiles() const {
    const QString needle = gallerySearchText_.trimmed();
    if (needle.isEmpty()) return imageFiles_;
    // foldedNames_ is matched to imageFiles_ by index, so any change to the listing must mark it
    // stale. It is rebuilt on the next search rather than on each keystroke.
    if (foldedNamesStale_) {
        foldedNames_.clear();
        foldedNames_.reserve(imageFiles_.size());
        for (const ImageFileItem& item : imageFiles_) foldedNames_.push_back(foldedForSearch(item.name));
        foldedNamesStale_ = false;
    }
    // Needle and names go through the same folding, or they would not compare; matches keep the
    // listing's order.
    const QString folded = foldedForSearch(needle);
    std::vector<ImageFileItem> found;
    for (std::size_t i = 0; i < imageFiles_.size(); ++i) {
        if (foldedNames_[i].contains(folded)) found.push_back(imageFiles_[i]);
    }
    return found;
}

std::optional<QString> MacWorkspaceModel::savedSelectedImageURL() const {
    const auto path = UserDefaults::standard().string(librarySelectedImagePathKey);
    if (!path || path->isEmpty()) return std::nullopt;
    return standardizedPath(*path);
}

// Compares standardized paths but returns the URL as the listing spells it, so the result can be
// matched directly against item.url.
std::optional<QString> MacWorkspaceModel::listedImageURL(const QString& path) const {
    const QString id = standardizedPath(path);
    for (const ImageFileItem& item : imageFiles_) {
        if (standardizedPath(item.url) == id) return item.url;
    }
    return std::nullopt;
}

}  // namespace quill
