/*
 * Tells whether one of the workspace's sheets is open, and takes in a finished multiple-exposure
 * export by refreshing the selected folder's listing and thumbnail and setting the status.
 */
#include "Library/LibraryPaths.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailDiskCache.h"
#include "Platform/L10nMessages.h"

namespace quill {

bool MacWorkspaceModel::isAnySheetShown() const {
    return showProfileManager_ || showLUTManager_ || showBatchProgress_ || showFileNameSheet_ ||
           showExportScaleSheet_ || showTrashConfirm_;
}

void MacWorkspaceModel::handleMultipleExposureExport(const QString& path) {
    const QString url = standardizedPath(path);
    // Direct children only: with /a selected, /a/x.jpg refreshes the listing, while /a/b/x.jpg
    // changes just the status.
    if (selectedFolderURL_ && parentPath(url) == *selectedFolderURL_) {
        const QString folder = *selectedFolderURL_;
        ThumbnailDiskCache::remove(url);
        // An export may have replaced a listed photo: its thumbnail in memory shows the old picture.
        thumbnailCache_.removeImage(url);
        reloadImageFiles(folder);
        (void)loadThumbnail(url, CancellationToken{});
    }
    setStatusText(L10n::statusExported(QString(), lastPathComponent(url)));
    setStatusIsError(false);
}

}  // namespace quill
