// Making a workspace and the setters of its tracked properties: each stores its
// value by the observation rule (MacWorkspaceModel.h) and notifies only on a change.
#include "Library/MacWorkspaceModel.h"

#include "Model/ProfileStore.h"
#include "Platform/Observable.h"

namespace quill {

// Passkey is private, so code outside the class comes through here; make_shared still needs a
// public constructor. The shared owner is what lets tasks hold the model weakly.
std::shared_ptr<MacWorkspaceModel> MacWorkspaceModel::create(WorkspaceEnvironment environment) {
    return std::make_shared<MacWorkspaceModel>(Passkey{}, std::move(environment));
}

// Members are initialised in their declared order, environment_ first, and the later ones read the
// member because the parameter has been moved from. `editors` is dereferenced unchecked and must
// be set.
MacWorkspaceModel::MacWorkspaceModel(Passkey, WorkspaceEnvironment environment)
    : environment_(std::move(environment)),
      editor_(environment_.editors->makeSession()),
      profiles_(environment_.profiles ? environment_.profiles : &ProfileStore::shared()) {
    // A newer message of the editor is not hidden behind an older plain text of the
    // workspace (an added folder's name, an export's result); a failure stays.
    if (const std::shared_ptr<EditorViewModel> shown = editor_->viewModel()) {
        // `this` as the context ends the connection with the workspace. The view model is captured
        // weakly: a strong capture, stored in its own connection, would keep it alive.
        connect(shown.get(), &EditorViewModel::statusMessageChanged, this,
                [this, weak = std::weak_ptr<EditorViewModel>(shown)] {
                    // A workspace text goes when the editor has a message to show. When the editor
                    // merely clears its own message, statusMessage() is empty and the text stays.
                    const std::shared_ptr<EditorViewModel> model = weak.lock();
                    if (model && model->statusMessage() && statusText_ && !statusIsError_) setStatusText(std::nullopt);
                });
    }
    // Runs last, when the editor and the profile store are in place.
    startFollowingDisk();
}

MacWorkspaceModel::~MacWorkspaceModel() = default;

// The shared body of the setters. The field is written before the signal goes out, so a directly
// connected slot reads the new value, and it runs before the setter returns. A slot that calls the
// same setter therefore nests inside the first call.
template <typename T, typename U>
void MacWorkspaceModel::assign(T& field, U&& value, Signal signal) {
    if (setIfChanged(field, std::forward<U>(value))) Q_EMIT(this->*signal)();
}

void MacWorkspaceModel::updateRoot(int index, LibraryRoot root) {
    // An index kept from before a root was removed may lie past the end; it is ignored.
    if (index < 0 || index >= int(libraryRoots_.size())) return;
    LibraryRoot& stored = libraryRoots_[std::size_t(index)];
    // Operator== would compare ids alone and miss a reconnected root, which keeps its id while its
    // url changes.
    if (hasSameFields(stored, root)) return;
    stored = std::move(root);
    Q_EMIT libraryRootsChanged();
}

void MacWorkspaceModel::setLibraryRoots(std::vector<LibraryRoot> value) {
    // The same roots in another order are a change: {A, B} to {B, A} notifies.
    assign(libraryRoots_, std::move(value), &MacWorkspaceModel::libraryRootsChanged);
}
void MacWorkspaceModel::setExpandedFolderURLs(QSet<QString> value) {
    assign(expandedFolderURLs_, std::move(value), &MacWorkspaceModel::expandedFolderURLsChanged);
}
void MacWorkspaceModel::setDidBootstrapLibrary(bool value) {
    assign(didBootstrapLibrary_, value, &MacWorkspaceModel::didBootstrapLibraryChanged);
}
void MacWorkspaceModel::setSelectedFolderURL(std::optional<QString> value) {
    assign(selectedFolderURL_, std::move(value), &MacWorkspaceModel::selectedFolderURLChanged);
}
void MacWorkspaceModel::setImageFiles(std::vector<ImageFileItem> value) {
    // Compared before assign, which moves `value` away. The folded names and the revision must be
    // out of date before imageFilesChanged is emitted: a slot that searches would otherwise match
    // against the old names, and a re-read started earlier would still count as current.
    if (value != imageFiles_) {
        foldedNamesStale_ = true;
        ++listingRevision_;
    }
    assign(imageFiles_, std::move(value), &MacWorkspaceModel::imageFilesChanged);
}
void MacWorkspaceModel::setSelectedImageURL(std::optional<QString> value) {
    assign(selectedImageURL_, std::move(value), &MacWorkspaceModel::selectedImageURLChanged);
}
void MacWorkspaceModel::setSelectedImageURLs(QSet<QString> value) {
    // Compared as a set, so the order in which photos were highlighted makes no difference.
    assign(selectedImageURLs_, std::move(value), &MacWorkspaceModel::selectedImageURLsChanged);
}
void MacWorkspaceModel::setRestoreEditorImageAfterFolderLoad(bool value) {
    assign(restoreEditorImageAfterFolderLoad_, value, &MacWorkspaceModel::restoreEditorImageAfterFolderLoadChanged);
}
void MacWorkspaceModel::setOpenImageTask(TaskHandle value) {
    assign(openImageTask_, std::move(value), &MacWorkspaceModel::openImageTaskChanged);
}
void MacWorkspaceModel::setOpenGeneration(int value) {
    // Stores the number given; raising it is the caller's part. Going from 4 to 5 makes the opens
    // started under 4 stale, while storing 4 again leaves them current.
    assign(openGeneration_, value, &MacWorkspaceModel::openGenerationChanged);
}
void MacWorkspaceModel::setIsGalleryMode(bool value) {
    assign(isGalleryMode_, value, &MacWorkspaceModel::isGalleryModeChanged);
}
void MacWorkspaceModel::setIsFocusPreview(bool value) {
    assign(isFocusPreview_, value, &MacWorkspaceModel::isFocusPreviewChanged);
}
void MacWorkspaceModel::setGallerySearchText(QString value) {
    // The folded names belong to the listing, not to the search text, so typing does not mark them
    // stale.
    assign(gallerySearchText_, std::move(value), &MacWorkspaceModel::gallerySearchTextChanged);
}
void MacWorkspaceModel::setGalleryColumnCount(int value) {
    // Stored without a lower bound; code that computes with the count has to keep it at 1 or more
    // itself.
    assign(galleryColumnCount_, value, &MacWorkspaceModel::galleryColumnCountChanged);
}
void MacWorkspaceModel::setShowScreenMagnifier(bool value) {
    assign(showScreenMagnifier_, value, &MacWorkspaceModel::showScreenMagnifierChanged);
}
void MacWorkspaceModel::setThumbnailGeneration(int value) {
    // A thumbnail load under way compares this number before storing, so a change here makes it
    // drop its result.
    assign(thumbnailGeneration_, value, &MacWorkspaceModel::thumbnailGenerationChanged);
}
void MacWorkspaceModel::setThumbnailReloadToken(int value) {
    assign(thumbnailReloadToken_, value, &MacWorkspaceModel::thumbnailReloadTokenChanged);
}
void MacWorkspaceModel::setThumbnailsNeedReload(bool value) {
    assign(thumbnailsNeedReload_, value, &MacWorkspaceModel::thumbnailsNeedReloadChanged);
}
void MacWorkspaceModel::setStatusText(std::optional<QString> value) {
    // Leaves statusIsError_ alone: clearing the text after a failure does not clear the flag, and
    // a text set next would still show as an error until setStatusIsError(false).
    assign(statusText_, std::move(value), &MacWorkspaceModel::statusTextChanged);
}
void MacWorkspaceModel::setStatusIsError(bool value) {
    // Text and flag have separate signals, so between the two calls an observer sees one new and
    // one old value.
    assign(statusIsError_, value, &MacWorkspaceModel::statusIsErrorChanged);
}
void MacWorkspaceModel::setShowProfileManager(bool value) {
    assign(showProfileManager_, value, &MacWorkspaceModel::showProfileManagerChanged);
}
void MacWorkspaceModel::setShowLUTManager(bool value) {
    assign(showLUTManager_, value, &MacWorkspaceModel::showLUTManagerChanged);
}
void MacWorkspaceModel::setShowFileNameSheet(bool value) {
    // Changes the flag alone. Mode, target and draft should be set before true is passed, or a
    // view that opens on this signal reads the values of the last use.
    assign(showFileNameSheet_, value, &MacWorkspaceModel::showFileNameSheetChanged);
}
void MacWorkspaceModel::setFileNameSheetMode(FileNameSheetMode value) {
    assign(fileNameSheetMode_, value, &MacWorkspaceModel::fileNameSheetModeChanged);
}
void MacWorkspaceModel::setFileNameTargetURL(std::optional<QString> value) {
    assign(fileNameTargetURL_, std::move(value), &MacWorkspaceModel::fileNameTargetURLChanged);
}
void MacWorkspaceModel::setFileNameDraft(QString value) {
    assign(fileNameDraft_, std::move(value), &MacWorkspaceModel::fileNameDraftChanged);
}
void MacWorkspaceModel::setShowTrashConfirm(bool value) {
    // Hiding the confirmation keeps pendingTrashURLs_; the list is emptied by its own setter.
    assign(showTrashConfirm_, value, &MacWorkspaceModel::showTrashConfirmChanged);
}
void MacWorkspaceModel::setPendingTrashURLs(std::vector<QString> value) {
    // Unlike the highlight set, this is a list: the same photos in another order count as a
    // change.
    assign(pendingTrashURLs_, std::move(value), &MacWorkspaceModel::pendingTrashURLsChanged);
}
void MacWorkspaceModel::setShowExportScaleSheet(bool value) {
    assign(showExportScaleSheet_, value, &MacWorkspaceModel::showExportScaleSheetChanged);
}
void MacWorkspaceModel::setExportScaleDraft(ExportScaleDraft value) {
    assign(exportScaleDraft_, std::move(value), &MacWorkspaceModel::exportScaleDraftChanged);
}
void MacWorkspaceModel::setPendingExportPixels(std::optional<ExportPixelSize> value) {
    // Has to be stored before the size sheet closes, since runPendingScaledExport looks for it
    // then.
    assign(pendingExportPixels_, std::move(value), &MacWorkspaceModel::pendingExportPixelsChanged);
}
void MacWorkspaceModel::setPendingExportScaleDraft(std::optional<ExportScaleDraft> value) {
    assign(pendingExportScaleDraft_, std::move(value), &MacWorkspaceModel::pendingExportScaleDraftChanged);
}
void MacWorkspaceModel::setShowBatchProgress(bool value) {
    assign(showBatchProgress_, value, &MacWorkspaceModel::showBatchProgressChanged);
}
void MacWorkspaceModel::setBatchSheetTitle(QString value) {
    assign(batchSheetTitle_, std::move(value), &MacWorkspaceModel::batchSheetTitleChanged);
}
void MacWorkspaceModel::setBatchProfileName(QString value) {
    assign(batchProfileName_, std::move(value), &MacWorkspaceModel::batchProfileNameChanged);
}
void MacWorkspaceModel::setBatchCurrent(int value) {
    // Not checked against batchTotal_; the two notify separately, so a view may briefly see a new
    // position with an old total.
    assign(batchCurrent_, value, &MacWorkspaceModel::batchCurrentChanged);
}
void MacWorkspaceModel::setBatchTotal(int value) {
    assign(batchTotal_, value, &MacWorkspaceModel::batchTotalChanged);
}
void MacWorkspaceModel::setBatchFileName(QString value) {
    assign(batchFileName_, std::move(value), &MacWorkspaceModel::batchFileNameChanged);
}
void MacWorkspaceModel::setBatchCompletedCount(int value) {
    assign(batchCompletedCount_, value, &MacWorkspaceModel::batchCompletedCountChanged);
}
void MacWorkspaceModel::setBatchFailedCount(int value) {
    assign(batchFailedCount_, value, &MacWorkspaceModel::batchFailedCountChanged);
}
void MacWorkspaceModel::setBatchCancelRequested(bool value) {
    // Only records the wish: the run reads it between its steps, so the photo being worked on is
    // not interrupted.
    assign(batchCancelRequested_, value, &MacWorkspaceModel::batchCancelRequestedChanged);
}
void MacWorkspaceModel::setBatchFinished(bool value) {
    // Does not hide the sheet, which stays up to show the counts until dismissBatchProgress.
    assign(batchFinished_, value, &MacWorkspaceModel::batchFinishedChanged);
}
void MacWorkspaceModel::setTransientFolderURL(std::optional<QString> value) {
    // Neither starts nor stops access. The path is what the access is later stopped by, so access
    // still held must be stopped before another path replaces it.
    assign(transientFolderURL_, std::move(value), &MacWorkspaceModel::transientFolderURLChanged);
}
void MacWorkspaceModel::setTransientFolderAccessing(bool value) {
    // Records whether access is held; true without a matching start would lead to a stop that
    // nothing balances.
    assign(transientFolderAccessing_, value, &MacWorkspaceModel::transientFolderAccessingChanged);
}
void MacWorkspaceModel::setTransientFileURL(std::optional<QString> value) {
    // The photo's path and flag are kept apart from the folder's, because access to a photo can be
    // held without access to its folder.
    assign(transientFileURL_, std::move(value), &MacWorkspaceModel::transientFileURLChanged);
}
void MacWorkspaceModel::setTransientFileAccessing(bool value) {
    assign(transientFileAccessing_, value, &MacWorkspaceModel::transientFileAccessingChanged);
}

}  // namespace quill
