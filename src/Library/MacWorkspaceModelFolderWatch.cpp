// Following the disk: the folders on show are watched, and what changed there
// behind the workspace's back (another program, another window, a batch or an
// export writing into the folder) is listed again; the open photo's file going
// away is said at once.
#include "Library/MacWorkspaceModel.h"

#include "Library/ImageListing.h"
#include "Library/LibraryPaths.h"
#include "Library/PhotoFolderWatcher.h"
#include "Platform/L10n.h"

namespace quill {

void MacWorkspaceModel::startFollowingDisk() {
    folderWatcher_ = new PhotoFolderWatcher(this);
    connect(folderWatcher_, &PhotoFolderWatcher::changed, this, &MacWorkspaceModel::folderChangedOnDisk);
    connect(this, &MacWorkspaceModel::selectedFolderURLChanged, this, &MacWorkspaceModel::watchShownFolders);
    connect(this, &MacWorkspaceModel::selectedImageURLChanged, this, &MacWorkspaceModel::watchShownFolders);
}

void MacWorkspaceModel::watchShownFolders() {
    QSet<QString> folders;
    if (selectedFolderURL_) folders.insert(*selectedFolderURL_);
    if (selectedImageURL_) folders.insert(parentPath(standardizedPath(*selectedImageURL_)));
    folderWatcher_->setFolders(folders);
}

std::optional<QString> MacWorkspaceModel::photoOpenInEditor() const {
    const std::optional<QString> open = editor_->sourceImageURL();
    if (!open || open->isEmpty() || !editor_->hasPhoto()) return std::nullopt;
    return standardizedPath(*open);
}

void MacWorkspaceModel::folderChangedOnDisk(const QString& folder) {
    // A watch lost with its folder comes back with the folder.
    watchShownFolders();
    if (selectedFolderURL_ == folder) rereadSelectedFolder();
    if (const auto open = photoOpenInEditor(); open && parentPath(*open) == folder) sayWhetherOpenPhotoIsOnDisk(*open);
}

void MacWorkspaceModel::sayWhetherOpenPhotoIsOnDisk(const QString& open) {
    const QString notice = L10n::format("status.photoGoneWhileOpen", lastPathComponent(open));
    if (editor_->photoFileIsGone(open)) {
        if (goneSaidFor_ == open) return;  // said already; what came after stays
        goneSaidFor_ = open;
        setStatusText(notice);
        setStatusIsError(true);
        return;
    }
    if (goneSaidFor_ == open) goneSaidFor_.reset();
    if (statusText_ == notice) {
        // Back (undeleted, moved back): its edits are saved as ever.
        setStatusText(std::nullopt);
        setStatusIsError(false);
    }
}

void MacWorkspaceModel::rereadSelectedFolder() {
    if (!selectedFolderURL_) return;
    rereadTask_.cancel();
    rereadTask_ = TaskHandle::start([weak = weak_from_this(), folder = *selectedFolderURL_](
                                        CancellationToken cancel) -> QCoro::Task<> {
        // A folder load under way lands first; the re-read then reads what came after.
        if (auto self = weak.lock(); self && !self->folderScanTask_.isFinished()) {
            const TaskHandle loading = self->folderScanTask_;
            self.reset();
            auto landing = loading.wait();
            co_await landing;
        }
        auto self = weak.lock();
        if (!self || cancel.isCancelled() || self->selectedFolderURL_ != folder) co_return;
        const int revision = self->listingRevision_;
        const FilmstripSortOrder order = loadFilmstripSortOrder();
        self.reset();
        auto listing = runInPool([folder, order, cancel] { return listImageFiles(folder, order, cancel); });
        std::vector<ImageFileItem> items = co_await listing;
        self = weak.lock();
        // A listing replaced meanwhile (a load, the workspace's own relisting) is newer.
        if (!self || cancel.isCancelled() || self->selectedFolderURL_ != folder || self->listingRevision_ != revision)
            co_return;
        if (const FilmstripSortOrder now = loadFilmstripSortOrder(); now != order)
            items = sortImageFiles(std::move(items), now);
        self->applyReread(std::move(items));
    });
}

void MacWorkspaceModel::applyReread(std::vector<ImageFileItem> items) {
    if (items == imageFiles_) return;
    // A file written anew keeps its path but not its picture: its thumbnail is made
    // again, also after a load that failed on the file half written.
    QHash<QString, std::optional<QDateTime>> modifiedBefore;
    for (const ImageFileItem& item : imageFiles_) modifiedBefore.insert(item.url, item.modificationDate);
    QStringList rewritten;
    QSet<QString> listed;
    for (const ImageFileItem& item : items) {
        listed.insert(item.id);
        const auto before = modifiedBefore.constFind(item.url);
        if (before != modifiedBefore.cend() && *before != item.modificationDate) rewritten.append(item.url);
    }
    setImageFiles(std::move(items));
    pruneThumbnailsToListing();
    for (const QString& url : rewritten) {
        thumbnailCache_.removeImage(url);
        (void)loadThumbnail(url, CancellationToken{});
    }
    QSet<QString> highlighted;
    for (const QString& id : selectedImageURLs_)
        if (listed.contains(id)) highlighted.insert(id);
    setSelectedImageURLs(std::move(highlighted));
    // The photo the editor shows stays current without its file: its edits are on screen.
    if (selectedImageURL_ && !listed.contains(standardizedPath(*selectedImageURL_)) &&
        photoOpenInEditor() != standardizedPath(*selectedImageURL_)) {
        setSelectedImageURL(std::nullopt);
        persistSelectedImagePath(std::nullopt);
    }
}

}  // namespace quill
