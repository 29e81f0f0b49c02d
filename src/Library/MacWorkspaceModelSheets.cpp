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

#include <QFile>

#include <sys/stat.h>

namespace quill {
namespace {

// Anything at the path, a dangling symbolic link included.
bool somethingAt(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The file-name sheet's refusal: the message, the beep, the sheet left open.
void refuse(MacWorkspaceModel& workspace, const QString& message) {
    workspace.setStatusText(message);
    workspace.setStatusIsError(true);
    if (WorkspaceUi* ui = workspace.ui()) ui->beep();
}

// The checks the rename and the duplicate share: the trimmed name when the
// operation may go on, else none (the refusal shown).
std::optional<QString> checkedNewPath(MacWorkspaceModel& workspace) {
    const std::optional<QString> target = workspace.fileNameTargetURL();
    const QString name = MacWorkspaceModel::trimmedFileName(workspace.fileNameDraft());
    if (!target || !MacWorkspaceModel::isValidFileName(name)) {
        refuse(workspace, L10n::text("mac.renameInvalid"));
        return std::nullopt;
    }
    const QString path = parentPath(*target) + QLatin1Char('/') + name;
    if (somethingAt(path)) {
        refuse(workspace, L10n::text("mac.renameExists"));
        return std::nullopt;
    }
    return path;
}

}  // namespace

bool MacWorkspaceModel::bootstrapIfNeeded(bool restoreSelection) {
    if (didBootstrapLibrary_) return false;
    setDidBootstrapLibrary(true);
    setRestoreEditorImageAfterFolderLoad(restoreSelection);
    bootstrapLibrary(restoreSelection);
    if (!selectedFolderURL_) setRestoreEditorImageAfterFolderLoad(false);
    return true;
}

void MacWorkspaceModel::reloadThumbnailsIfNeeded() {
    if (!thumbnailsNeedReload_) return;
    setThumbnailsNeedReload(false);
    setThumbnailReloadToken(thumbnailReloadToken_ + 1);
}

QString MacWorkspaceModel::trimmedFileName(const QString& draft) { return draft.trimmed(); }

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

void MacWorkspaceModel::dismissFileNameSheet() {
    setShowFileNameSheet(false);
    setFileNameTargetURL(std::nullopt);
    setFileNameDraft(QString());
    setFileNameSheetMode(FileNameSheetMode::rename);
}

QCoro::Task<> MacWorkspaceModel::renameFile() {
    if (!checkedNewPath(*this)) co_return;
    // Renaming moves the photo with its sidecars and mask files, never over an
    // existing file; that file layer is not part of the workspace yet.
    refuse(*this, L10n::text("mac.renameFailed"));
}

QCoro::Task<> MacWorkspaceModel::duplicateFile() {
    if (!checkedNewPath(*this)) co_return;
    // Duplicating copies the photo with its companion files, never over an
    // existing file; that file layer is not part of the workspace yet.
    refuse(*this, L10n::text("mac.duplicateFailed"));
}

std::optional<ExportPixelSize> MacWorkspaceModel::runPendingScaledExport() {
    if (!pendingExportPixels_) return std::nullopt;
    const std::optional<ExportPixelSize> size = pendingExportPixels_;
    setPendingExportPixels(std::nullopt);
    setPendingExportScaleDraft(std::nullopt);
    // The export of `size` (with the taken draft, in-place saving not allowed)
    // starts here once the workspace can export.
    return size;
}

QString MacWorkspaceModel::trashConfirmationMessage() const {
    if (pendingTrashURLs_.size() == 1) return L10n::macMoveToTrashConfirmOne(lastPathComponent(pendingTrashURLs_.front()));
    return L10n::macMoveToTrashConfirmMany(qint64(pendingTrashURLs_.size()));
}

std::vector<QString> MacWorkspaceModel::confirmMoveToTrash() {
    std::vector<QString> taken = pendingTrashURLs_;
    setShowTrashConfirm(false);
    setPendingTrashURLs({});
    // The taken photos are moved to the Trash here once the workspace has its
    // file operations.
    return taken;
}

bool MacWorkspaceModel::canExport() const { return selectedImageURLs_.size() > 1 || editor_->hasPhoto(); }

void MacWorkspaceModel::selectAllImages() {
    const std::vector<ImageFileItem> list = isGalleryMode_ ? filteredImageFiles() : imageFiles_;
    QSet<QString> urls;
    urls.reserve(qsizetype(list.size()));
    for (const ImageFileItem& item : list) urls.insert(standardizedPath(item.url));
    setSelectedImageURLs(std::move(urls));
}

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
