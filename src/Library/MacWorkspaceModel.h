#pragma once
#include "Library/EditorSession.h"
#include "Library/ExportFileWriter.h"
#include "Library/FilmstripSortOrder.h"
#include "Library/ImageFileItem.h"
#include "Library/LibraryRoot.h"
#include "Library/MacThumbnailCache.h"
#include "Library/PreviewZoom.h"
#include "Library/WorkspaceUi.h"
#include "Model/EditProfile.h"
#include "Model/ExportScaleDraft.h"
#include "Platform/Tasks.h"

#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <expected>

#include <memory>
#include <optional>
#include <vector>

// The state of one main window (one window tab): its library roots and folder
// trees, the listing and selection of the selected folder, the flags that open
// its sheets and dialogs, its status line, the zoom of its preview, the progress
// of its batch runs and the handles of its running tasks. It owns the window's
// editor (through the EditorSession seam) and uses the one ProfileStore all
// windows share.
//
// MADE by the window's scene when the window is first shown, with create(): the
// editor first (from the factory it is given), then the profile store, then every
// property at the initial value below. Making it reads no setting and starts no
// task; the library bootstrap, run later by the scene, reads the settings.
//
// THREADS. A QObject of the main thread: every property is read and written, and
// every operation runs, there. Work off the main thread (folder listings, folder
// trees) hands its results back on the main thread and holds the model weakly,
// so a closed window's model is released and its late results dropped.
//
// OBSERVATION. Every tracked property has a getter, a setter and a notify signal
// <property>Changed. A setter given the stored value stores it without
// notifying; equality is the type's own (numbers numerically, so a NaN always
// notifies; records field by field; sets as sets; task handles by identity),
// except `libraryRoots`, whose elements compare by root id: a list with the same
// roots in the same order is unchanged even when other fields differ, so changes
// to a root's fields go through updateRoot(), which notifies when any field
// changed. Setters do nothing else: the operations do the work.
//
// PREVIEW ZOOM. previewScale, previewFitMode and previewOffset share one signal,
// previewZoomChanged, so a zoom command is one observed change; while it is
// emitted, previewZoomAnimation() tells the view how to animate it (none for a
// change made through the setters). previewFitZoom, written by the preview, has
// its own signal. Offsets compare component by component, exactly.
//
// SETTINGS. Read and written through UserDefaults::standard() under the keys
// below (and FilmstripSortOrder's).
//
// THE DISK. The selected folder and the current photo's folder are watched
// (PhotoFolderWatcher) from the moment they are set: what changes there by
// anyone is listed again (rereadSelectedFolder), and the open photo's file going
// away is said in the status line at once ("status.photoGoneWhileOpen", as an
// error; cleared when the file is back). The editor keeps the photo and its
// edits meanwhile; no sidecar is written for a file that is not there (leaving
// the photo then says "status.photoRemoved"). So every window showing a folder
// shows what is in it, whichever window or program changed it.
namespace quill {

class FileOperationQueue;
class PhotoFolderWatcher;
class ProfileStore;

// What the window's creator hands to a new workspace.
struct WorkspaceEnvironment {
    std::shared_ptr<EditorSessionFactory> editors;  // required: makes the window's editor
    std::shared_ptr<WorkspaceUi> ui;                // the window's panels; none: every panel is cancelled
    ProfileStore* profiles = nullptr;               // none: ProfileStore::shared()
};

class MacWorkspaceModel final : public QObject, public std::enable_shared_from_this<MacWorkspaceModel> {
    Q_OBJECT
    struct Passkey {};

public:
    // What the file-name sheet does.
    enum class FileNameSheetMode { rename, duplicate };

    // How the view animates the zoom change being notified.
    enum class ZoomCurve { none, easeOut, easeInOut };
    struct ZoomAnimation {
        ZoomCurve curve = ZoomCurve::none;
        double seconds = 0;
        bool operator==(const ZoomAnimation&) const = default;
    };

    // User-defaults keys.
    static inline const QString libraryBookmarksKey = QStringLiteral("quillmarrow.mac.libraryBookmarks.v2");
    static inline const QString librarySelectedPathKey = QStringLiteral("quillmarrow.mac.librarySelectedPath.v2");
    static inline const QString librarySelectedImagePathKey =
        QStringLiteral("quillmarrow.mac.librarySelectedImagePath.v1");
    static inline const QString legacyLibraryBookmarkKey = QStringLiteral("quillmarrow.mac.libraryBookmark.v1");
    static inline const QString legacyLibrarySelectedRelativeKey =
        QStringLiteral("quillmarrow.mac.librarySelectedRelative.v1");
    static inline const QString externalFolderBookmarksKey =
        QStringLiteral("quillmarrow.mac.externalFolderBookmarks.v1");

    // Main thread only.
    static std::shared_ptr<MacWorkspaceModel> create(WorkspaceEnvironment environment);
    MacWorkspaceModel(Passkey, WorkspaceEnvironment environment);
    ~MacWorkspaceModel() override;

    // ---- collaborators ----
    // The window's editor; never replaced.
    EditorSession& editor() const { return *editor_; }
    const std::shared_ptr<EditorSession>& editorSession() const { return editor_; }
    EditorSessionFactory& editorFactory() const { return *environment_.editors; }
    // The profiles every window shares.
    ProfileStore& profiles() const { return *profiles_; }
    WorkspaceUi* ui() const { return environment_.ui.get(); }

    // ---- Library ----
    // the library roots in the sidebar, in the order of their names; two lists are
    // equal with the same ids in the same order (updateRoot() for field changes)
    const std::vector<LibraryRoot>& libraryRoots() const { return libraryRoots_; }
    void setLibraryRoots(std::vector<LibraryRoot> value);
    // standardized paths of folders whose disclosure triangle is open
    const QSet<QString>& expandedFolderURLs() const { return expandedFolderURLs_; }
    void setExpandedFolderURLs(QSet<QString> value);
    // the scene ran (or is running) the library bootstrap
    bool didBootstrapLibrary() const { return didBootstrapLibrary_; }
    void setDidBootstrapLibrary(bool value);

    // ---- Selected folder, listing and selection ----
    // the folder whose photos are listed, standardized
    const std::optional<QString>& selectedFolderURL() const { return selectedFolderURL_; }
    void setSelectedFolderURL(std::optional<QString> value);
    // the sorted listing of the selected folder
    const std::vector<ImageFileItem>& imageFiles() const { return imageFiles_; }
    void setImageFiles(std::vector<ImageFileItem> value);
    // the current photo, the one the editor is asked to show
    const std::optional<QString>& selectedImageURL() const { return selectedImageURL_; }
    void setSelectedImageURL(std::optional<QString> value);
    // the photos highlighted in the gallery and filmstrip
    const QSet<QString>& selectedImageURLs() const { return selectedImageURLs_; }
    void setSelectedImageURLs(QSet<QString> value);
    // the next folder load reopens the persisted current photo
    bool restoreEditorImageAfterFolderLoad() const { return restoreEditorImageAfterFolderLoad_; }
    void setRestoreEditorImageAfterFolderLoad(bool value);
    // the running open-photo task (equal: the same task)
    const TaskHandle& openImageTask() const { return openImageTask_; }
    void setOpenImageTask(TaskHandle value);
    // raised on every folder change and open request; stale opens give up
    int openGeneration() const { return openGeneration_; }
    void setOpenGeneration(int value);

    // ---- Gallery and window view state ----
    // the centre shows the gallery grid instead of the single photo
    bool isGalleryMode() const { return isGalleryMode_; }
    void setIsGalleryMode(bool value);
    // the focus preview mode is on
    bool isFocusPreview() const { return isFocusPreview_; }
    void setIsFocusPreview(bool value);
    // the gallery's search field
    const QString& gallerySearchText() const { return gallerySearchText_; }
    void setGallerySearchText(QString value);
    // columns the gallery grid shows now (written by the grid)
    int galleryColumnCount() const { return galleryColumnCount_; }
    void setGalleryColumnCount(int value);
    // the screen magnifier loupe is shown
    bool showScreenMagnifier() const { return showScreenMagnifier_; }
    void setShowScreenMagnifier(bool value);

    // ---- Thumbnails ----
    int thumbnailGeneration() const { return thumbnailGeneration_; }
    void setThumbnailGeneration(int value);
    int thumbnailReloadToken() const { return thumbnailReloadToken_; }
    void setThumbnailReloadToken(int value);
    bool thumbnailsNeedReload() const { return thumbnailsNeedReload_; }
    void setThumbnailsNeedReload(bool value);
    // The window's in-memory thumbnails (not observed; its entries are).
    MacThumbnailCache& thumbnailCache() { return thumbnailCache_; }
    // Loads the thumbnail of `url` into its entry unless the entry has one: waits
    // for a slot of ThumbnailLoadLimiter::shared(), decodes off the main thread,
    // and stores the result only when the token is not cancelled and neither
    // thumbnailGeneration nor the entry's revision moved meanwhile. A cell cancels
    // its load with ThumbnailLoadLimiter::shared().cancel(token).
    QCoro::Task<> loadThumbnail(QString url, CancellationToken token);
    // Drops pixel memory: the editor's pixel undo history and every thumbnail of
    // this window; loads in flight drop their results, and thumbnailsNeedReload
    // asks the scene to reload them when the application is next active.
    void handleMemoryPressure();

    // ---- Status line (the two are written independently) ----
    // the window's status message; none shows nothing
    const std::optional<QString>& statusText() const { return statusText_; }
    void setStatusText(std::optional<QString> value);
    // the message reports a failure
    bool statusIsError() const { return statusIsError_; }
    void setStatusIsError(bool value);

    // ---- Sheets and dialogs ----
    bool showProfileManager() const { return showProfileManager_; }
    void setShowProfileManager(bool value);
    bool showLUTManager() const { return showLUTManager_; }
    void setShowLUTManager(bool value);
    bool showFileNameSheet() const { return showFileNameSheet_; }
    void setShowFileNameSheet(bool value);
    FileNameSheetMode fileNameSheetMode() const { return fileNameSheetMode_; }
    void setFileNameSheetMode(FileNameSheetMode value);
    // the file the file-name sheet acts on
    const std::optional<QString>& fileNameTargetURL() const { return fileNameTargetURL_; }
    void setFileNameTargetURL(std::optional<QString> value);
    // the text of the file-name sheet's field
    const QString& fileNameDraft() const { return fileNameDraft_; }
    void setFileNameDraft(QString value);
    bool showTrashConfirm() const { return showTrashConfirm_; }
    void setShowTrashConfirm(bool value);
    // the photos the Trash confirmation is about
    const std::vector<QString>& pendingTrashURLs() const { return pendingTrashURLs_; }
    void setPendingTrashURLs(std::vector<QString> value);
    bool showExportScaleSheet() const { return showExportScaleSheet_; }
    void setShowExportScaleSheet(bool value);
    // the values edited in the export size sheet
    const ExportScaleDraft& exportScaleDraft() const { return exportScaleDraft_; }
    void setExportScaleDraft(ExportScaleDraft value);
    // the size confirmed in that sheet
    const std::optional<ExportPixelSize>& pendingExportPixels() const { return pendingExportPixels_; }
    void setPendingExportPixels(std::optional<ExportPixelSize> value);
    // the confirmed draft, kept for an export of several photos
    const std::optional<ExportScaleDraft>& pendingExportScaleDraft() const { return pendingExportScaleDraft_; }
    void setPendingExportScaleDraft(std::optional<ExportScaleDraft> value);
    bool showBatchProgress() const { return showBatchProgress_; }
    void setShowBatchProgress(bool value);

    // ---- Batch progress ----
    const QString& batchSheetTitle() const { return batchSheetTitle_; }
    void setBatchSheetTitle(QString value);
    const QString& batchProfileName() const { return batchProfileName_; }
    void setBatchProfileName(QString value);
    int batchCurrent() const { return batchCurrent_; }
    void setBatchCurrent(int value);
    int batchTotal() const { return batchTotal_; }
    void setBatchTotal(int value);
    const QString& batchFileName() const { return batchFileName_; }
    void setBatchFileName(QString value);
    int batchCompletedCount() const { return batchCompletedCount_; }
    void setBatchCompletedCount(int value);
    int batchFailedCount() const { return batchFailedCount_; }
    void setBatchFailedCount(int value);
    // One line per photo of the run that failed, in run order: its file name and
    // why ("batch.failureLine"). Cleared when a run starts and when it is dismissed.
    const QStringList& batchFailures() const { return batchFailures_; }
    bool batchCancelRequested() const { return batchCancelRequested_; }
    void setBatchCancelRequested(bool value);
    bool batchFinished() const { return batchFinished_; }
    void setBatchFinished(bool value);

    // ---- Access to folders outside the library (in memory only) ----
    // a folder outside the roots whose access this workspace started
    const std::optional<QString>& transientFolderURL() const { return transientFolderURL_; }
    void setTransientFolderURL(std::optional<QString> value);
    // that access is held
    bool transientFolderAccessing() const { return transientFolderAccessing_; }
    void setTransientFolderAccessing(bool value);
    // a single photo outside the roots whose access this workspace started
    const std::optional<QString>& transientFileURL() const { return transientFileURL_; }
    void setTransientFileURL(std::optional<QString> value);
    // that access is held
    bool transientFileAccessing() const { return transientFileAccessing_; }
    void setTransientFileAccessing(bool value);

    // Replaces the root at `index` (outside the list: nothing), notifying when any
    // field of it changed.
    void updateRoot(int index, LibraryRoot root);

    // ---- library roots (MacWorkspaceModelRoots.cpp) ----
    // Roots are kept in the Finder's order of their names. Adding, removing and
    // reconnecting a root persist the library at once. Everything here runs on the
    // main thread and blocks it for the file-system calls it makes (existence
    // tests, bookmark resolution).
    //
    // Asks the window's panel for a folder ("mac.pickFolderMessage") and adds it.
    void pickLibraryFolder();
    // A dropped folder becomes a root; a dropped photo opens like a file given
    // from outside; anything else is ignored.
    void handleDroppedURL(const QString& path);
    // Adds the folder as a root and selects it; a folder that already is a root is
    // checked and selected, nothing added. A folder that cannot be bookmarked is
    // not added, silently.
    void addLibraryRoot(const QString& folder);
    // Removes the root (never touching its files); when the selection was inside
    // it, selects the first online root, else the first root, else nothing.
    void removeLibraryRoot(const QUuid& id);
    // Whether the root at `index` can be used: an online root whose folder exists
    // is; otherwise its bookmark is resolved and the root reconnected (same id, a
    // new tree, a new access) or marked offline with "mac.folderVolumeOffline".
    bool ensureRootAvailable(int index);
    // Writes the roots' bookmarks in root order and the selected folder; removes
    // the legacy keys and a stored photo path outside the selected folder.
    void persistLibrary();
    void persistSelectedImagePath(const std::optional<QString>& path);
    // A stored grant covering `folder` whose access could be started (the caller
    // now holds it), refreshing stale grants and dropping unresolvable ones.
    std::optional<QString> grantedExternalFolder(const QString& folder);
    // Stores a grant for `folder` (its access started by the caller), replacing
    // grants that overlap it; at most maxExternalFolderGrants, oldest dropped.
    void storeExternalFolderGrant(const QString& folder);
    static constexpr int maxExternalFolderGrants = 24;

    // ---- library bootstrap and photos from outside the library ----
    // (MacWorkspaceModelBootstrap.cpp, MacWorkspaceModelExternal.cpp)
    //
    // Restores the library from the settings, once per workspace (the scene's
    // start-up, through bootstrapIfNeeded). With a non-empty current list of
    // bookmarks: restoreLibraryRoots, then, with `restoreSelection`,
    // restoreSelectedFolder; nothing is written back. Otherwise the earlier
    // single-root bookmark, when there is one and it gives a root, becomes the
    // one root: an online root gets its tree scan and, with `restoreSelection`,
    // its stored relative folder is selected when that folder still exists inside
    // it, else the root; an offline root shows "mac.folderVolumeOffline" when
    // `restoreSelection`. Either way the library is then persisted, which writes
    // the current keys and removes the earlier ones (the migration happens once).
    void bootstrapLibrary(bool restoreSelection);
    // Makes one root of each bookmark (dropping those that give none, which stay
    // stored until the library is next persisted), sorts them by display name in
    // the Finder's order (stable), installs them and starts the tree scan of each
    // online root.
    void restoreLibraryRoots(const QByteArrayList& bookmarks);
    // One root from a stored bookmark, with a new id: resolved to an existing
    // folder, an online root whose access is started (isAccessing: whether that
    // succeeded); resolved to a missing folder, an offline root at that path;
    // unresolvable, an offline root at recordedFolderURL (BookmarkPathRecovery.h),
    // or none when no path can be recovered. No workspace state is touched.
    static std::optional<LibraryRoot> libraryRootFromBookmark(const QByteArray& bookmark);
    // Selects the persisted folder: when it lies in an online root and both still
    // exist, that folder; when it is missing inside an online root,
    // "mac.folderUnavailable" with its name and the root (if the root's folder
    // exists); under an offline root, "mac.folderVolumeOffline" with the root's
    // name. Otherwise (also with no stored folder, or one under no root) the
    // first online root; nothing when no root is online.
    void restoreSelectedFolder();

    // Opens a photo given from outside (the Finder, a drop, the Open panel): a
    // file whose extension (any case) is not a photo's is ignored; otherwise, in
    // a task holding the workspace weakly, openExternal with the photo and its
    // folder, then, unless another outside photo was opened or the transient
    // access was given up meanwhile, selectFolder of the folder when something
    // exists there and selectImage of the photo. Runs to its end at once unless
    // the folder-access panel is shown.
    void openImageFile(const QString& path);
    // Secures access to a photo outside the library and, where it can, to its
    // folder: nothing when the folder lies in an online root whose access is held
    // (transient access is given up) or in the held transient folder; otherwise
    // the photo's own access, then a folder from accessibleFolderURL, else, when
    // the folder's other photos cannot be read, the one folder the user grants in
    // askForFolderAccess. True when the access it set up is still the workspace's
    // when it ends (false: superseded while the panel was shown).
    QCoro::Task<bool> openExternal(QString photo, QString folder);
    // Selecting `folder`: gives the transient access up unless the folder lies in
    // the transient folder, or, with only a photo held, in the photo's folder.
    void releaseTransientAccessIfLeaving(const QString& folder);
    // Stops the transient folder's and the transient photo's access and forgets both.
    void releaseTransientAccess();
    // A folder covering `folder` whose access is now started: a stored grant
    // covering it, else the folder itself (a new grant stored for it); none when
    // its access cannot be started.
    std::optional<QString> accessibleFolderURL(const QString& folder);
    // Records `folder` (its access started) as the transient folder; the held
    // photo's access, now covered, is given up.
    void beginTransientFolderAccess(const QString& folder);
    // The window's panel for one folder, starting in `folder`, with
    // "mac.externalFolderAccessMessage" and the button "mac.externalFolderAccessPrompt";
    // the chosen folder standardized, none when cancelled or without panels.
    QCoro::Task<std::optional<QString>> askForFolderAccess(QString folder);

    // ---- folder selection and listing (MacWorkspaceModelListing.cpp) ----
    // Selects a folder (a folder of an offline root shows the root offline),
    // first giving transient access up when the folder lies outside it, and
    // starts its listing off the main thread; a listing lands only while its
    // folder is still selected and the load was not cancelled.
    void selectFolder(const QString& folder);
    void showOfflineRoot(int index);
    void pruneThumbnailsToListing();
    void persistSelectedFolder(const QString& folder);
    // Lists `folder` again at once, on the main thread (after the workspace
    // changed files in it).
    void reloadImageFiles(const QString& folder);
    // Before a listing or an open repairs its folder: the file operations' records
    // no repair will meet are dropped on the file queue, never on the main thread,
    // at most once a day per process (FileOperationJournal.h).
    void pruneFileRecordsIfDue();
    // The items whose names contain the trimmed search text (case and accents
    // ignored); all items when it is blank.
    std::vector<ImageFileItem> filteredImageFiles() const;
    std::optional<QString> savedSelectedImageURL() const;
    std::optional<QString> listedImageURL(const QString& path) const;
    // The running folder load (untracked).
    const TaskHandle& folderScanTask() const { return folderScanTask_; }
    // Lists the selected folder again off the main thread, after a folder load
    // under way has landed, and applies the listing while the folder is still
    // selected and no other listing replaced imageFiles meanwhile: imageFiles
    // changes only when the listing differs (new, gone, renamed files; new dates
    // re-sorted by the stored order), the thumbnails of files whose modification
    // date moved are made anew, the highlight keeps the photos still listed, and
    // the current photo stays while the editor shows it (its file gone, its edits
    // still on screen), otherwise it goes as in reloadImageFiles. The gallery's
    // search, the gallery mode and the editor are left alone. Runs whenever the
    // folder changes on disk; a new call cancels the one before.
    void rereadSelectedFolder();

    // ---- the current photo and opening it (MacWorkspaceModelOpen.cpp) ----
    // Makes the photo current and the only highlighted one, stores its path and
    // opens it in the editor in openImageTask: the sidecar of the photo being
    // left is saved first (with the active profile's id, also when the request
    // has become stale meanwhile), then the photo opens with its fast preview and
    // the preview is fitted. Every request and re-selection increments
    // openGeneration; a request stops at its two checks (after the save, after
    // the open) once it is cancelled or its generation is no longer current.
    // Selecting the current photo again only cancels its open and highlights it.
    // A status shown as an error (statusIsError) belongs to the photo being left:
    // making another photo current clears the status line.
    void selectImage(const QString& path);
    // The editor's photo when it is set and is not `path` (standardized forms).
    std::optional<QString> photoBeingLeft(const QString& path) const;
    // Command-click: adds the photo to the highlight or removes it.
    void toggleSelection(const QString& path);
    bool isCurrentImage(const QString& path) const;

    // ---- gallery and single-photo navigation (MacWorkspaceModelNavigation.cpp) ----
    // The highlighted photos in the shown list's order (the search-filtered list in
    // the gallery, else the listing); highlighted photos not shown are left out.
    std::vector<QString> orderedSelectedImageURLs() const;
    // Where arrow keys in the gallery start: the one highlighted photo, else the
    // highlighted photo that comes last in the filtered list, else the current
    // photo when listed there; none on an empty list or when nothing matches.
    std::optional<QString> selectionAnchorItem() const;
    // The anchor's index in `items` (standardized URLs compared); -1 when absent.
    int selectionAnchorIndex(const std::vector<ImageFileItem>& items) const;
    // Arrow keys in the gallery: the highlight becomes the one photo at
    // anchor + dx + dy × columns (columns at least 1), clamped to the filtered
    // list, never wrapping; the first photo when there is no anchor. Nothing is
    // opened.
    void moveGallerySelection(int dx, int dy);
    // Next (1) and previous (-1) photo of the listing, no wrapping: opens it and
    // awaits the open; true when the current photo moved. With no current photo
    // next goes to the first photo and previous to the last.
    QCoro::Task<bool> selectAdjacentImage(int offset);
    void showGallery();
    // Leaves the gallery and, in a task holding the workspace weakly, makes sure
    // the editor shows a photo: the current one (reopened when the editor shows
    // another), else the remembered one when listed, else the first listed.
    void showSingleImage();

    // ---- folder tree (MacWorkspaceModelTree.cpp) ----
    // Scans the folder of the root off the main thread (at most one scan per root
    // and folder at a time) and merges the result into the root's tree.
    void startFolderTreeScan(const QString& folder, const LibraryRoot& root);
    // Inserts the folder into its root's tree when missing (scanning its own
    // subfolders when it lies beyond the scan's reach) and expands the root, its
    // ancestors and the folder.
    void revealFolderInTree(const QString& folder);
    void cancelTreeScans(const QUuid& rootID);
    // Takes the root's tree down: no scans, no access, offline, collapsed.
    void markRootOffline(int index);
    // The disclosure state of a folder in the sidebar.
    bool isFolderExpanded(const QString& folder) const;
    void setFolderExpanded(const QString& folder, bool expanded);
    // The running tree scans, by root id and standardized folder (untracked).
    const QHash<QUuid, QHash<QString, TaskHandle>>& libraryTreeTasks() const { return libraryTreeTasks_; }

    // ---- preview zoom ----
    double previewScale() const { return zoom_.scale; }
    void setPreviewScale(double value);
    bool previewFitMode() const { return zoom_.fitMode; }
    void setPreviewFitMode(bool value);
    const QSizeF& previewOffset() const { return zoom_.offset; }
    void setPreviewOffset(QSizeF value);
    const PreviewZoomState& previewZoom() const { return zoom_; }
    // The scale at which the photo fits the preview; written by the preview.
    double previewFitZoom() const { return previewFitZoom_; }
    void setPreviewFitZoom(double value);
    // The animation of the change being notified (previewZoomChanged,
    // isFocusPreviewChanged); none outside a notification.
    const ZoomAnimation& previewZoomAnimation() const { return zoomAnimation_; }

    // A photo is open and either the focus preview is on or the geometry tool is
    // not selected: the zoom commands act. Views re-read it when the editor's
    // image or tool, or isFocusPreview, changes.
    bool canZoomPreview() const;
    void zoomIn();            // × 1.25, ease-out 0.12 s
    void zoomOut();           // × 0.8, ease-out 0.12 s
    void zoomToActualSize();  // scale 1, ease-out 0.15 s
    void zoomToFit();         // fit mode, ease-out 0.15 s
    // Writes the whole zoom state as one change (no notify when equal), animated
    // as `animation`: the preview's gestures and the zoom controls use it.
    void applyPreviewZoom(const PreviewZoomState& next, ZoomAnimation animation);
    void applyPreviewZoom(const PreviewZoomState& next);  // not animated
    // Leaves the focus preview (ease-in-out 0.22 s); returns at once.
    void exitFocusPreviewAnimated();
    // Full Screen: the focus preview on or off, with the same easing.
    void toggleFocusPreviewAnimated();

    // ---- the window's sheets and menu items (MacWorkspaceModelSheets.cpp) ----
    // The one-time start-up of the window's workspace: the first call sets
    // didBootstrapLibrary and restoreEditorImageAfterFolderLoad (= restoreSelection),
    // runs bootstrapLibrary(restoreSelection), and clears the flag again when no
    // folder ends up selected; later calls do nothing. True when this call ran it.
    bool bootstrapIfNeeded(bool restoreSelection);
    // The application became active: when thumbnailsNeedReload, clears it and
    // raises thumbnailReloadToken by one; otherwise nothing.
    void reloadThumbnailsIfNeeded();

    // A file name typed in the file-name sheet, trimmed of white space and line
    // breaks at both ends, is usable when it is not empty, not "." or "..", holds
    // no "/", ":", NUL or other control character, and is at most 255 bytes in
    // UTF-8 (the file system's limit for one name).
    static bool isValidFileName(const QString& draft);
    static QString trimmedFileName(const QString& draft);
    bool isFileNameDraftValid() const { return isValidFileName(fileNameDraft_); }
    // OK in the sheet: with a valid draft, starts the operation of the sheet's mode
    // (the sheet stays open; the operation closes it when done); else nothing.
    void commitFileNameSheet();
    // Closes the sheet and resets its state: flag, target, draft, then mode rename.
    void dismissFileNameSheet();

    // The export-size sheet closed: when a size was confirmed, takes it and its
    // draft and clears both; the scaled export of them starts here once the
    // workspace can export. Returns the taken size (none: cancelled).
    std::optional<ExportPixelSize> runPendingScaledExport();
    // The trash confirmation's message: the file's name for one photo, else the count.
    QString trashConfirmationMessage() const;
    // Its destructive button: takes pendingTrashURLs, closes the confirmation,
    // empties the list and starts moveToTrash() with the taken photos. Returns them.
    std::vector<QString> confirmMoveToTrash();

    // The export items' rule: more than one selected photo shown (the ordered selection,
    // which the export takes: highlighted photos a gallery search hides do not count),
    // or the editor holds a photo.
    bool canExport() const;
    // Select All: every photo of the list shown (the gallery's filtered list in
    // gallery mode, else the folder's listing) becomes selected; the current photo
    // stays as it is.
    void selectAllImages();
    // Open Photo: the window's file panel for one image or RAW file, then
    // openImageFile(); a cancelled panel or another kind of file changes nothing.
    QCoro::Task<> pickImageFile();

    // ---- file operations: new name, duplicate, copy, move, Trash (MacWorkspaceModelFileOps.cpp) ----
    // Each carries the photo's companion files (CompanionFiles.h) and changes
    // files only through FileOps, so no existing file is ever replaced and nothing
    // is deleted: a photo leaves only by a move or the Trash. Their byte work runs
    // file by file on the window's file queue (one worker thread) and is awaited,
    // so a long copy leaves the window responsive; every state change happens here
    // on the main thread. One operation of the window runs at a time: a second one
    // waits for the first to end. Each holds the workspace until it ends.
    //
    // Failures set statusText to the key's text, statusIsError, and beep; success
    // clears the status line. Only a photo whose own move or trash succeeded
    // leaves the highlight, the listing, the current photo and the editor.
    //
    // The file-name sheet: mode, target, the whole file name as the draft (a
    // duplicate's draft is L10n::macCopyOfName of it), shown.
    void beginRename(const QString& path);
    void beginDuplicate(const QString& path);
    // The sheet's target with the trimmed draft as its name in the same folder;
    // none after showing "mac.renameInvalid" (see isValidFileName) or
    // "mac.renameExists" (something is at that path).
    std::optional<QString> validatedFileNameTarget(const QString& source);
    // New name: after a save of the open photo's sidecar, moves the photo (a name
    // taken meanwhile: "mac.renameExists"; other failures "mac.renameFailed", the
    // sheet left open) and its companions; then the thumbnail follows, the old
    // path's disk thumbnail and AI results go, the selection and the editor
    // follow, the listing is reloaded and the sheet closed.
    QCoro::Task<> renameFile();
    // Duplicate: copies the photo (content, mode and dates) and its companions;
    // the copy alone is highlighted; the current photo and the editor stay.
    // Failure: "mac.duplicateFailed" (or "mac.renameExists"), sheet left open.
    QCoro::Task<> duplicateFile();
    // The files a context menu acts on: the highlighted photos in listing order
    // when there are two or more and the clicked one is among them, else it alone.
    std::vector<QString> operationTargets(const QString& clicked) const;
    // Context menus: asks for the destination and starts copyOrMoveFiles.
    void copyToFolder(const QString& clicked);
    void moveToFolder(const QString& clicked);
    // The destination panel, starting in the first file's folder; none when
    // cancelled, or, after "mac.copyMoveSameFolder", when the chosen folder is
    // the folder of any of the files (FileOps::isSameFile: links, other spellings).
    QCoro::Task<std::optional<QString>> pickDestinationFolder(QString message, std::vector<QString> files);
    // Copies or moves each file into `destination` under its own name; a name
    // taken there skips that file untouched. One message after the last file
    // ("mac.copyToFailed", "mac.moveToFailed") when any was skipped or failed.
    // A move then selects the next photo (selectionAfterMove) when the current
    // one left; the editor follows a moved open photo. No files: nothing at all.
    QCoro::Task<> copyOrMoveFiles(std::vector<QString> files, QString destination, bool move);
    // Moves the photos to the Trash (the open one's sidecar saved first), each
    // with its companions; "mac.trashFailed" when any stayed. No files: nothing.
    QCoro::Task<> moveToTrash(std::vector<QString> paths);
    // The photo to select when the current one is removed with `removed`: the
    // nearest listed photo not removed, the later one first at equal distance;
    // none when the current photo is not removed, not listed, or nothing is left.
    std::optional<QString> selectionAfterRemoval(const QSet<QString>& removed) const;
    // For a move, selectionAfterRemoval of the files; none for a copy.
    std::optional<QString> selectionAfterMove(const std::vector<QString>& files, bool move) const;
    // ---- end of file operations ----

    // ---- choosing the active profile (MacWorkspaceModelActiveProfile.cpp) ----
    // A chip of the profile bar was picked: `id` is the chosen profile's, none for
    // the none chip. Main thread; a window closed while its warning is shown is left
    // alone (the workspace is held weakly across the warning).
    //   1. `id` equal to the store's activeProfileID (both none included): nothing.
    //   2. O = the store's active profile; N = the stored profile with `id` (none
    //      for none or an unknown id).
    //   3. N has steps, the editor holds a photo with unsaved changes or a pixel
    //      bake: ui()->confirmProfileApply(N's name) (no ui: declined); declined
    //      leaves everything as it was.
    //   4. The store's activeProfileID = `id` (stored even when unknown).
    //   5. Neither O nor N has steps: only the editor's status, "status.noProfileManual"
    //      without N, else "status.profileExportPreset" with N's name. Otherwise
    //      EditorSession::applyProfileAdjustments (the run, or back to manual edits).
    //   6. The window's status line is cleared: no text, not an error.
    QCoro::Task<> applyActiveProfile(std::optional<QUuid> id);
    // ---- end of choosing the active profile ----

    // ---- export of the open photo, save in place and revert ----
    // (MacWorkspaceModelExport.cpp, MacWorkspaceModelSaveInPlace.cpp; files are
    // encoded and written by ExportFileWriter.h on a worker, awaited; every state
    // change happens here on the main thread.)
    //
    // Where the files of a multi-export go.
    struct MultiExportDestination {
        std::optional<QString> folder;  // none: beside each photo, in its own folder
        bool stopAccess = false;        // the run started access on `folder` and stops it at its end
    };
    // The profile that names and formats a copy when no profile applies: "tmp",
    // copies only, beside the original, the photo's own name, its own format
    // (matchSource), quality 0.92, serial 1. Never stored.
    static EditProfile temporaryExportProfile();
    // Writes one photo of a multi-export, rendered by `editor`: named by the
    // effective profile (a dateSerial serial is taken from the store only with a
    // chosen profile), formatted by the chosen profile (matchSource without one;
    // PNG when the editor's background was removed), at the chosen profile's
    // quality (the encoder's default without one), with the editor's source
    // metadata, into the destination as a new file under the next free name.
    // Refused (sameFile) when the name is the photo's own file. Returns the path
    // written; sets no status.
    QCoro::Task<std::expected<QString, ExportWriteError>> writeMultiExportResult(
        Bitmap image, QString source, std::shared_ptr<EditorSession> editor, EditProfile effective,
        std::optional<EditProfile> chosen, MultiExportDestination destination);

    // The photo an export or save acts on: the editor's photo, when it is the
    // current photo and no open is running (the editor may still hold the photo
    // being left); none otherwise.
    std::optional<QString> exportSourcePhoto() const;
    // The export of the one open photo: with an active profile that is not
    // copies-only and no pixel size, saveInPlace(); otherwise exportCopy(). (The
    // export command sends two or more highlighted photos to the multi-export.)
    QCoro::Task<> exportOpenPhoto(std::optional<ExportPixelSize> pixelSize);
    // The export command (toolbar button, menu, the size sheet's follow-up): two or
    // more highlighted photos go to exportMultiple(urls, pixelSize, scaleDraft) in
    // their order, otherwise the open photo to exportOpenPhoto(pixelSize). Returns
    // when that export (or save in place) has ended.
    QCoro::Task<> exportImages(std::optional<ExportPixelSize> pixelSize, std::optional<ExportScaleDraft> scaleDraft);
    // The open photo written as a new file: rendered (at exactly `pixelSize` when
    // given, else by the active profile's scale step), named, formatted and placed
    // by the profile R (the active profile, set aside when a pixel size is given
    // and it is not copies-only) or, without R, in the export save panel. R's
    // destinations: askEachTime and an unresolvable fixed folder or a photo
    // without a path ask in chooseExportFile; a fixed folder and besideOriginal
    // write a new file under the next free name. A dateSerial serial is taken
    // before any panel. A file a panel confirmed is replaced; a copy whose
    // encoder fell back to another format is named by it, as a new file. The
    // photo's own file is refused ("status.exportCopiesOnly", beep). Status:
    // "status.exported" with " [R]" and the file name; every failure
    // "status.exportFailed". Only the refusal is shown as an error (statusIsError
    // set); success and a failed write clear the flag, a failed render or encoding
    // leaves it. A cancelled panel ends silently.
    QCoro::Task<> exportCopy(std::optional<ExportPixelSize> pixelSize);
    // The folder an export panel opens in: the folder of the last file chosen in
    // one of this window's export panels while it still exists, else the folder
    // of `source` (the photo exported) when it exists, else empty (the panel's
    // own choice).
    QString exportPanelStartFolder(const std::optional<QString>& source) const;
    // The size sheet: its draft from the editor's export size (else the first
    // highlighted photo's pixel size when two or more are highlighted); nothing
    // when a side is 1 px or less. Confirm keeps the size (and the draft for
    // several photos); cancel clears both; both hide the sheet.
    void presentExportScaleSheet();
    void confirmExportScaleSheet();
    void cancelExportScaleSheet();

    // Save in place: the open photo rendered (the active profile's scale step
    // applies) and written over its own file in that file's own format (JPEG,
    // PNG, HEIC, TIFF) at the encoder's default quality, atomically; RAW files
    // ("status.rawExportOnly") and formats no encoder writes, or an encode that
    // fell back to another format ("status.saveFailed"), are refused, the file
    // untouched. A photo whose background was removed becomes "<stem>.png",
    // created without replacing (refused when another file has that name); the
    // old file and its companions go to the Trash and the selection and editor
    // follow. Then the thumbnail, the editor (the written file, still with its
    // session original, marked saved and clean), the listing and the zoom.
    // "status.saved" with the name (the error style cleared); failures
    // ("status.saveFailed") leave statusIsError as it is.
    QCoro::Task<> saveInPlace();
    // Revert after a save in place: the bytes the photo had when opened (or its
    // session original encoded in its format) written back first, to the file it
    // was opened from (after a save that made a PNG: the original name, refused
    // when another file took it, the PNG then going to the Trash); only when that
    // succeeded does the editor go back to its session original. Without a
    // current photo only the editor reverts. "status.revertedToPreSave";
    // "status.saveFailed", with the editor unchanged, on failure; neither touches
    // statusIsError. True when the photo is back as it was before the save.
    QCoro::Task<bool> revertToPreSave();
    // ---- end of export ----

    // ---- the Tools menu's workspace operations (MacWorkspaceModelTools.cpp) ----
    // One of the six sheets or confirmations is shown, tested in this order:
    // profile manager, LUT manager, batch progress, file name, export size, Trash.
    bool isAnySheetShown() const;
    // The multiple-exposure window wrote `path`: when the file lies directly in
    // the selected folder, its disk thumbnail (and a stale one in memory) goes,
    // the folder is listed again and the file's thumbnail starts loading. In
    // every case the status line reads L10n::statusExported("", name), not an error.
    void handleMultipleExposureExport(const QString& path);
    // ---- end of the Tools menu's workspace operations ----

    // ---- batch run and multi-export (MacWorkspaceModelBatch.cpp, MacWorkspaceModelMultiExport.cpp) ----
    // A batch run applies one profile to a list of photos, one after another, each
    // in a fresh editor from editorFactory() that is released before the next
    // photo starts (the window's editor is never touched), and writes each result
    // as a new file (a copies-only profile) or over the photo's own file. It runs
    // on the main thread in a task that holds the workspace until it ends; its
    // handle is not kept. Progress goes to the batch fields; the progress sheet
    // shows them and sets batchCancelRequested, which the run reads before each
    // photo and again after the photo's profile steps (a photo whose steps ended
    // after the flag was set is neither written nor counted). Nothing interrupts
    // an open, a profile run, a render or a write.
    //
    // STATUS. Refusals ("batch.noImages", "batch.requiresFixedDestination",
    // "batch.missingFixedFolder"), a photo's profile-step failure and the end
    // message ("batch.finished", "batch.cancelled") set statusText alone: the
    // batch never changes statusIsError.
    //
    // WRITING. A copy never replaces a file: an existing name gets the next free
    // one, so two outputs of one run never meet, and a target naming the source
    // file itself (also through another spelling or a hard link) fails the photo.
    // An in-place save encodes the photo's own format (RAW, GIF and formats no
    // encoder writes fail, untouched; a fallback to another format fails too),
    // replaces the file atomically, drops its disk thumbnail and moves its
    // companion files to the Trash, since they describe edits now in the pixels.
    //
    // The profiles the batch menus offer, worked out anew each call: in-place
    // profiles, copies-only profiles beside the original, and copies-only
    // profiles with a fixed folder whose bookmark resolves.
    std::vector<EditProfile> batchProfiles() const;
    // The gallery's batch entry: each path as an item (standardized id and url,
    // its last component as the name, no dates), then startBatch of the items.
    void startBatch(const std::vector<QString>& urls, const EditProfile& profile);
    // Starts a run of `profile` over `items` unless a run or multi-export is
    // under way (nothing happens), the destination is refused, or the list is
    // empty; resets the batch fields and shows the sheet.
    void startBatch(std::vector<ImageFileItem> items, const EditProfile& profile);
    // The start's destination check: false after setting the refusal message.
    bool validateBatchDestination(const EditProfile& profile);
    // Writes one result of `profile` for the photo at `source`: the written path,
    // or why it failed. Encoding and writing run off the main thread.
    QCoro::Task<std::expected<QString, QString>> exportBatchResult(Bitmap image, QString source, EditProfile profile);
    // Closes the progress sheet after a run: the flag and batchFinished cleared,
    // the file name, title and profile name emptied; the counts stay.
    void dismissBatchProgress();

    // The multi-export: new files for several photos, each rendered in its
    // current state (the photo the window's editor holds, by its editor with
    // its unsaved edits; every other photo in a fresh editor, as its sidecar
    // says) at `pixelSize`, or at the size `scaleDraft` gives for that photo's
    // own export size, or else by the active profile's scale step, and written
    // by writeMultiExportResult under the active profile's rules (a profile that
    // saves in place writes copies here; with a pixel size only a copies-only
    // profile applies) or the temporary profile's. A destination that needs
    // asking (no profile, ask each time, a fixed folder that does not resolve)
    // is asked in chooseExportFolder; a cancelled panel ends it silently. Same
    // progress fields, sheet ("common.export", no profile line) and end messages
    // as the batch run; the cancel flag is read before each photo and before its
    // render. Returns when the run has ended, at once when refused (a run under
    // way, no photos). A clean run counts as one manual export for the review.
    // `plainCopies`: no profile applies and the folder is always asked (the export
    // of photos whose edits could not be saved, whose own folders may not take files).
    QCoro::Task<> exportMultiple(std::vector<QString> urls, std::optional<ExportPixelSize> pixelSize,
                                 std::optional<ExportScaleDraft> scaleDraft, bool plainCopies = false);
    // The folder panel of the multi-export (WorkspaceUi::chooseExportFolder with
    // "common.export"); none when cancelled or without panels.
    QCoro::Task<std::optional<QString>> chooseExportFolder();
    // ---- end of batch run and multi-export ----

Q_SIGNALS:
    void libraryRootsChanged();
    void expandedFolderURLsChanged();
    void didBootstrapLibraryChanged();
    void selectedFolderURLChanged();
    void imageFilesChanged();
    void selectedImageURLChanged();
    void selectedImageURLsChanged();
    void restoreEditorImageAfterFolderLoadChanged();
    void openImageTaskChanged();
    void openGenerationChanged();
    void isGalleryModeChanged();
    void isFocusPreviewChanged();
    void gallerySearchTextChanged();
    void galleryColumnCountChanged();
    void showScreenMagnifierChanged();
    void thumbnailGenerationChanged();
    void thumbnailReloadTokenChanged();
    void thumbnailsNeedReloadChanged();
    void statusTextChanged();
    void statusIsErrorChanged();
    void showProfileManagerChanged();
    void showLUTManagerChanged();
    void showFileNameSheetChanged();
    void fileNameSheetModeChanged();
    void fileNameTargetURLChanged();
    void fileNameDraftChanged();
    void showTrashConfirmChanged();
    void pendingTrashURLsChanged();
    void showExportScaleSheetChanged();
    void exportScaleDraftChanged();
    void pendingExportPixelsChanged();
    void pendingExportScaleDraftChanged();
    void showBatchProgressChanged();
    void batchSheetTitleChanged();
    void batchProfileNameChanged();
    void batchCurrentChanged();
    void batchTotalChanged();
    void batchFileNameChanged();
    void batchCompletedCountChanged();
    void batchFailedCountChanged();
    void batchFailuresChanged();
    void batchCancelRequestedChanged();
    void batchFinishedChanged();
    void transientFolderURLChanged();
    void transientFolderAccessingChanged();
    void transientFileURLChanged();
    void transientFileAccessingChanged();
    void previewZoomChanged();
    void previewFitZoomChanged();

private:
    using Signal = void (MacWorkspaceModel::*)();
    template <typename T, typename U>
    void assign(T& field, U&& value, Signal signal);
    void applyZoom(const PreviewZoomState& next, ZoomAnimation animation);
    // The open task's body: save the photo being left, then open `path` while
    // `generation` is current and `cancel` is not cancelled.
    // Steps of selectImage; `evenIfCurrent` opens the current photo again (it is
    // current but the editor does not show it).
    void requestOpen(const QString& path, bool evenIfCurrent);
    // showSingleImage's choice: opens the photo the single view should show and
    // returns the open task to await (none when nothing was opened).
    TaskHandle openShownPhoto();
    QCoro::Task<> openImageBody(QString path, int generation, std::optional<QString> leaving,
                                CancellationToken cancel);
    // renameFile (`move`) or duplicateFile: one turn of the file-operation queue.
    QCoro::Task<> renameOrDuplicateFile(bool move);
    // A highlighted photo that moved stays highlighted under its new path.
    void highlightMovedPhoto(const QString& from, const QString& to);
    // A batch's photo in a new editor session of its own, fully decoded; when it
    // does not open, no editor and why (the localised reason the editor gave, else
    // "batch.failure.open").
    struct OwnEditor {
        std::shared_ptr<EditorSession> editor;
        QString failure;
    };
    QCoro::Task<OwnEditor> openInOwnEditor(QString path);
    // Save in place: `path` and its companions to the Trash (a failed trash keeps
    // both), its disk and memory thumbnails gone.
    QCoro::Task<> trashWithThumbnails(QString path);
    int rootIndexContaining(const QString& path) const;
    void sortRoots();
    QCoro::Task<> loadFolderContents(QString folder, FilmstripSortOrder order, bool restoreImage,
                                     CancellationToken cancel, std::vector<ImageFileItem> items);
    void mergeFolderTree(const QUuid& rootID, const QString& rootURL, const QString& folder,
                         std::vector<FolderNode> nodes);

    WorkspaceEnvironment environment_;
    std::shared_ptr<EditorSession> editor_;
    ProfileStore* profiles_ = nullptr;

    std::vector<LibraryRoot> libraryRoots_;
    QSet<QString> expandedFolderURLs_;
    bool didBootstrapLibrary_ = false;
    std::optional<QString> selectedFolderURL_;
    std::vector<ImageFileItem> imageFiles_;
    std::optional<QString> selectedImageURL_;
    QSet<QString> selectedImageURLs_;
    bool restoreEditorImageAfterFolderLoad_ = false;
    TaskHandle openImageTask_;
    int openGeneration_ = 0;
    bool isGalleryMode_ = false;
    bool isFocusPreview_ = false;
    QString gallerySearchText_;
    int galleryColumnCount_ = 1;
    bool showScreenMagnifier_ = false;
    int thumbnailGeneration_ = 0;
    int thumbnailReloadToken_ = 0;
    bool thumbnailsNeedReload_ = false;
    MacThumbnailCache thumbnailCache_;
    std::optional<QString> statusText_;
    bool statusIsError_ = false;
    bool showProfileManager_ = false;
    bool showLUTManager_ = false;
    bool showFileNameSheet_ = false;
    FileNameSheetMode fileNameSheetMode_ = FileNameSheetMode::rename;
    std::optional<QString> fileNameTargetURL_;
    QString fileNameDraft_;
    bool showTrashConfirm_ = false;
    std::vector<QString> pendingTrashURLs_;
    bool showExportScaleSheet_ = false;
    ExportScaleDraft exportScaleDraft_{1, 1};
    std::optional<ExportPixelSize> pendingExportPixels_;
    std::optional<ExportScaleDraft> pendingExportScaleDraft_;
    std::optional<QString> lastExportPanelFolder_;  // where the last export panel's file was chosen
    bool showBatchProgress_ = false;
    QString batchSheetTitle_;
    QString batchProfileName_;
    int batchCurrent_ = 0;
    int batchTotal_ = 0;
    QString batchFileName_;
    int batchCompletedCount_ = 0;
    int batchFailedCount_ = 0;
    QStringList batchFailures_;
    bool batchCancelRequested_ = false;
    bool batchFinished_ = false;
    std::optional<QString> transientFolderURL_;
    bool transientFolderAccessing_ = false;
    std::optional<QString> transientFileURL_;
    bool transientFileAccessing_ = false;

    // ---- library bootstrap and photos from outside the library ----
    // Raised whenever transient access is given up or an outside photo is
    // opened: an open that awaited the panel is stale once it moved.
    int transientAccessGeneration_ = 0;

    TaskHandle folderScanTask_;
    // ---- following the disk (MacWorkspaceModelFolderWatch.cpp) ----
    // Made with the workspace: the watcher and the reactions to the shown folders changing.
    void startFollowingDisk();
    void watchShownFolders();
    void folderChangedOnDisk(const QString& folder);
    // The editor's photo, standardized, when one is loaded.
    std::optional<QString> photoOpenInEditor() const;
    // "status.photoGoneWhileOpen" as an error once the open photo's file is gone
    // (once while it stays gone: a later change of its folder, an export written
    // beside it, leaves what the line says since); cleared when the file is back
    // and the line still says so.
    void sayWhetherOpenPhotoIsOnDisk(const QString& open);
    void applyReread(std::vector<ImageFileItem> items);
    PhotoFolderWatcher* folderWatcher_ = nullptr;
    std::optional<QString> goneSaidFor_;  // the open photo whose going the status line said
    TaskHandle rereadTask_;
    // Moves on whenever imageFiles changes: a re-read started before is stale.
    int listingRevision_ = 0;
    // ---- end of following the disk ----
    QHash<QUuid, QHash<QString, TaskHandle>> libraryTreeTasks_;
    // The search's folded names of imageFiles_, made on the first search after a change.
    mutable std::vector<QString> foldedNames_;
    mutable bool foldedNamesStale_ = true;

    PreviewZoomState zoom_;
    double previewFitZoom_ = 1;
    ZoomAnimation zoomAnimation_;

    // ---- file operations (MacWorkspaceModelFileOps.cpp) ----
    FileOperationQueue& fileOperationQueue();
    void showFileOperationFailure(const char* key);
    QCoro::Task<> copyOrMoveToFolder(QString clicked, bool move);
    // After a move or a trash: the photos that left go from the highlight and the
    // listing; the current one among them gives way to `next`, or else is cleared
    // (and the editor closed when `closeEditor`).
    void applyRemoval(const QSet<QString>& removed, const std::optional<QString>& next, bool closeEditor);
    std::shared_ptr<FileOperationQueue> fileOperationQueue_;
    // ---- end of file operations ----

    // ---- export, save in place and revert ----
    // statusText = the key's text; statusIsError is left as it is.
    void showExportFailure(const char* key);
    // The thumbnail of `path` decoded anew off the main thread and stored.
    QCoro::Task<> refreshThumbnail(QString path);
    // A save in place that wrote a PNG beside the photo: where the photo was.
    struct SavedInPlaceMove {
        QString from;
        QString to;
        std::optional<QByteArray> originalBytes;  // the session's bytes as opened: tells the session apart
    };
    std::optional<SavedInPlaceMove> savedInPlaceMove_;
    // ---- end of export ----

    // ---- batch run and multi-export ----
    QCoro::Task<> runBatch(std::vector<ImageFileItem> items, EditProfile profile);
    // The fields of a new run (title, profile line and total), then the sheet shown.
    void resetBatchProgress(QString title, QString profileName, int total);
    // After the loop: finished, no file, and the end message.
    void finishBatchProgress();
    // One more failed photo: the count and the line of batchFailures.
    void recordBatchFailure(const QString& fileName, const QString& reason);
    // ---- end of batch run and multi-export ----
};

}  // namespace quill
