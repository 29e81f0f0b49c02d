// The workspace members behind the main window's sheets and its File, Edit and
// View menu items: the one-time start-up, the thumbnail reload, the file-name
// sheet, the export-size sheet's dismissal, the trash confirmation, the export
// rule, Select All and Open Photo.
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/RawImageExtensions.h"
#include "Platform/SupportedImageExtensions.h"

namespace quill {

// Runs the start-up once and returns true for the call that did it. The flag is set before the
// work, so a call arriving during bootstrapLibrary returns at once.
bool MacWorkspaceModel::bootstrapIfNeeded(bool restoreSelection) {
    if (didBootstrapLibrary_) return false;
    setDidBootstrapLibrary(true);
    setRestoreEditorImageAfterFolderLoad(restoreSelection);
    bootstrapLibrary(restoreSelection);
    // Without a selected folder there is no folder load to restore the photo after, so the request
    // is withdrawn and cannot affect a folder chosen later.
    if (!selectedFolderURL_) setRestoreEditorImageAfterFolderLoad(false);
    return true;
}

// Turns the flag set by handleMemoryPressure into one step of the token, say from 3 to 4. Several
// memory warnings before this call still cause a single reload.
void MacWorkspaceModel::reloadThumbnailsIfNeeded() {
    if (!thumbnailsNeedReload_) return;
    setThumbnailsNeedReload(false);
    setThumbnailReloadToken(thumbnailReloadToken_ + 1);
}

QString MacWorkspaceModel::trimmedFileName(const QString& draft) { return draft.trimmed(); }

// The trimmed name is judged, and its length is counted in UTF-8 bytes, not characters: 127
// letters "é" take 254 bytes and pass, 128 take 256 and fail.
bool MacWorkspaceModel::isValidFileName(const QString& draft) {
    const QString name = trimmedFileName(draft);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c.category() == QChar::Other_Control) return false;
    return name.toUtf8().size() <= 255;
}

void MacWorkspaceModel::commitFileNameSheet() {
    if (!isFileNameDraftValid()) return;
    if (fileNameSheetMode_ == FileNameSheetMode::duplicate)
        duplicateFile();
    else
        renameFile();
}

// Also puts the mode back to rename, so a sheet opened for duplicating leaves nothing behind for
// the next one.
void MacWorkspaceModel::dismissFileNameSheet() {
    setShowFileNameSheet(false);
    setFileNameTargetURL(std::nullopt);
    setFileNameDraft(QString());
    setFileNameSheetMode(FileNameSheetMode::rename);
}

// The pending size and draft are copied and cleared before the export starts, so a second call
// finds nothing and cannot export twice. An empty result means nothing was pending.
std::optional<ExportPixelSize> MacWorkspaceModel::runPendingScaledExport() {
    if (!pendingExportPixels_) return std::nullopt;
    const std::optional<ExportPixelSize> size = pendingExportPixels_;
    const std::optional<ExportScaleDraft> draft = pendingExportScaleDraft_;
    setPendingExportPixels(std::nullopt);
    setPendingExportScaleDraft(std::nullopt);
    // The scaled export runs on its own; the workspace outlives it (the window
    // closes only after its work has ended).
    exportImages(size, draft);
    return size;
}

QString MacWorkspaceModel::trashConfirmationMessage() const {
    if (pendingTrashURLs_.size() == 1) return L10n::macMoveToTrashConfirmOne(lastPathComponent(pendingTrashURLs_.front()));
    return L10n::macMoveToTrashConfirmMany(qint64(pendingTrashURLs_.size()));
}

// The list is copied first because the pending one is emptied before the move starts. The caller
// gets the paths handed to moveToTrash, which says nothing about whether they were moved.
std::vector<QString> MacWorkspaceModel::confirmMoveToTrash() {
    std::vector<QString> taken = pendingTrashURLs_;
    setShowTrashConfirm(false);
    setPendingTrashURLs({});
    moveToTrash(taken);
    return taken;
}

// Two or more highlighted photos can be exported with an empty editor; a single one needs a photo
// open there.
bool MacWorkspaceModel::canExport() const { return orderedSelectedImageURLs().size() > 1 || editor_->hasPhoto(); }

// Uses the same list as orderedSelectedImageURLs and replaces the highlight, so in the gallery
// photos hidden by the filter are no longer highlighted.
void MacWorkspaceModel::selectAllImages() {
    const std::vector<ImageFileItem> list = isGalleryMode_ ? filteredImageFiles() : imageFiles_;
    QSet<QString> urls;
    urls.reserve(qsizetype(list.size()));
    for (const ImageFileItem& item : list) urls.insert(standardizedPath(item.url));
    setSelectedImageURLs(std::move(urls));
}

// The weak pointer is taken before the await, and members are reached only through it afterwards.
// Cancelling the panel or an empty path opens nothing.
QCoro::Task<> MacWorkspaceModel::pickImageFile() {
    WorkspaceUi* panels = ui();
    if (!panels) co_return;
    const std::weak_ptr<MacWorkspaceModel> weak = weak_from_this();
    QStringList extensions = supportedImageExtensions().values() + rawImageExtensions().values();
    extensions.sort();
    auto choosing = panels->chooseImageFile(extensions);
    const std::optional<QString> chosen = co_await choosing;
    const auto self = weak.lock();  // the window may have closed meanwhile
    if (self && chosen && !chosen->isEmpty()) self->openImageFile(*chosen);
}

}  // namespace quill
