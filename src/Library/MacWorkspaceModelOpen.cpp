// The current photo and the highlight, and the open task that brings the
// current photo into the window's editor.
#include "Library/MacWorkspaceModel.h"

#include "Editor/UnsavedEdits.h"
#include "Library/InterruptedFileOperations.h"
#include "Library/LibraryPaths.h"
#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Platform/WriteFailureReason.h"

namespace quill {

std::optional<QString> MacWorkspaceModel::photoBeingLeft(const QString& path) const {
    const std::optional<QString> shown = editor_->sourceImageURL();
    if (!shown || shown->isEmpty() || standardizedPath(*shown) == standardizedPath(path)) return std::nullopt;
    return shown;
}

bool MacWorkspaceModel::isCurrentImage(const QString& path) const {
    return selectedImageURL_ && standardizedPath(*selectedImageURL_) == standardizedPath(path);
}

void MacWorkspaceModel::toggleSelection(const QString& path) {
    QSet<QString> selection = selectedImageURLs_;
    const QString id = standardizedPath(path);
    if (!selection.remove(id)) selection.insert(id);
    setSelectedImageURLs(std::move(selection));
}

void MacWorkspaceModel::selectImage(const QString& path) { requestOpen(path, false); }

void MacWorkspaceModel::requestOpen(const QString& path, bool evenIfCurrent) {
    openImageTask_.cancel();
    const int generation = openGeneration_ + 1;
    setOpenGeneration(generation);
    setIsGalleryMode(false);
    const QString id = standardizedPath(path);
    if (!evenIfCurrent && isCurrentImage(path)) {
        setSelectedImageURLs({id});
        return;
    }
    std::optional<QString> leaving = photoBeingLeft(path);
    // What the status line says (a failure, an added folder's name, an export's
    // result) belongs to the photo being left: another photo starts with a clear
    // line, where the editor's messages about it show.
    setStatusText(std::nullopt);
    setStatusIsError(false);
    setSelectedImageURL(path);
    setSelectedImageURLs({id});
    persistSelectedImagePath(path);
    // The task holds the workspace: the photo being left is saved even when the
    // window goes meanwhile.
    setOpenImageTask(TaskHandle::start(
        [self = shared_from_this(), path, generation, leaving](CancellationToken cancel) -> QCoro::Task<> {
            auto opening = self->openImageBody(path, generation, leaving, cancel);
            co_await opening;
        }));
}

QCoro::Task<> MacWorkspaceModel::openImageBody(QString path, int generation, std::optional<QString> leaving,
                                               CancellationToken cancel) {
    // Keeps the editor alive across the awaits even if the session is replaced.
    const std::shared_ptr<EditorSession> editor = editor_;
    // A photo whose file went while it was open gets no sidecar (it would name a
    // file that is not there); the person is told once, after the next photo opened.
    const bool leavingRemoved = leaving && editor->photoFileIsGone(*leaving);
    bool leavingSaved = true;
    if (leaving && !leavingRemoved) {
        // A failed save is reported by the editor; the open goes on.
        auto saving = editor->saveSidecar(*leaving, profiles_->activeProfileID());
        leavingSaved = co_await saving;
    }
    if (cancel.isCancelled() || openGeneration_ != generation) co_return;
    // Edits a kill left set aside or behind come back before the photo is read.
    pruneFileRecordsIfDue();
    repairInterruptedFileOperations(parentPath(path));
    auto opening = editor->openPhoto(path, true, cancel);
    co_await opening;
    if (cancel.isCancelled() || openGeneration_ != generation) co_return;
    zoomToFit();
    if (leavingRemoved) {
        setStatusText(L10n::format("status.photoRemoved", lastPathComponent(*leaving)));
        setStatusIsError(true);
    } else if (!leavingSaved) {
        // The editor's own message went with the photo it was about: the line says it
        // over the next one, with why when the edits were kept for a retry.
        const std::optional<UnsavedEdits::Entry> kept = UnsavedEdits::shared().find(*leaving);
        setStatusText(withWriteFailureReason(L10n::text("status.saveFailed"), kept ? kept->error : 0));
        setStatusIsError(true);
    }
}

}  // namespace quill
