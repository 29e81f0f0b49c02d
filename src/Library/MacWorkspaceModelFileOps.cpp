// The workspace's file operations: new name, duplicate, copy and move to a
// folder, and the Trash, with the companion files following each photo and the
// listing, highlight, thumbnails, AI results and editor kept in step.
#include "Library/MacWorkspaceModel.h"

#include "Editor/UnsavedEdits.h"
#include "Inpainting/AIBakeDiskCache.h"
#include "Library/CompanionFiles.h"
#include "Library/FileOperationQueue.h"
#include "Library/LibraryPaths.h"
#include "Library/PhotoTransfer.h"
#include "Library/ThumbnailDiskCache.h"
#include "Model/ProfileStore.h"
#include "Platform/FileAccessGate.h"
#include "Platform/FileOps.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/Log.h"

#include <QFile>

#include <sys/stat.h>

namespace quill {
namespace {

const QLoggingCategory& fileOpsLog() {
    return logCategory("Library");
}

// Anything at the path, a dangling symbolic link included.
bool somethingAt(const QString& path) {
    struct stat info {};
    // lstat examines the link itself, where stat would follow it and report a dangling one as
    // missing. Any error counts as a free name here, so the transfer's own check for an existing
    // target still matters.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// What the file queue reports of one photo.
struct Outcome {
    // All three false is a plain failure without a special reason, which the callers report with
    // their general message.
    bool done = false;
    bool targetExisted = false;  // the no-replace step found the name taken
    bool editsStayed = false;    // its companions could not follow: nothing was done
};

// The file work of moving or copying one photo with its companions; a move also
// drops the old path's disk thumbnail (its key taken while the file was still
// there) and its AI results. Runs on the file queue.
Outcome carryPhoto(const QString& from, const QString& to, bool move) {
    const QString thumbnailKey = ThumbnailDiskCache::keyFor(from);
    // The last argument is true for a copy, hence the negation. Only a taken name and companions
    // that cannot follow are told apart; other errors are logged and count as a plain failure.
    if (const auto result = transferPhoto(from, to, !move); !result) {
        qCWarning(fileOpsLog()) << (move ? "Cannot move" : "Cannot copy") << from << ":" << result.error().message;
        return {false, result.error().kind == PhotoTransferError::Kind::targetExists,
                result.error().kind == PhotoTransferError::Kind::companions};
    }
    // Done only after the transfer succeeded: a failed move leaves the photo at its old path,
    // where its cached results still apply. A copy keeps them too, since the original remains.
    if (move) {
        ThumbnailDiskCache::removeKey(thumbnailKey);
        AIBakeDiskCache::invalidate(from);
    }
    return {true, false, false};
}

// The photo to the Trash, then its companions, its disk thumbnail and AI results.
Outcome trashPhoto(const QString& path) {
    const QString thumbnailKey = ThumbnailDiskCache::keyFor(path);
    // The photo goes first. If that fails, its companions and cached results are left alone and
    // stay with it.
    if (const auto trashed = FileOps::trash(path); !trashed) {
        qCWarning(fileOpsLog()) << trashed.error().message;
        return {};
    }
    trashCompanionFiles(path);
    ThumbnailDiskCache::removeKey(thumbnailKey);
    AIBakeDiskCache::invalidate(path);
    return {true, false};
}

// A missing and an empty path both become nullopt. Two missing paths compare equal, so a caller
// must know that one side has a value before it reads equality as the same photo.
std::optional<QString> standardized(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) return std::nullopt;
    return standardizedPath(*path);
}

}  // namespace

// Created at first use. The operations take a turn on it for their whole length and run the disk
// work of each photo through it, so one operation does not work on a listing another is still
// changing.
FileOperationQueue& MacWorkspaceModel::fileOperationQueue() {
    if (!fileOperationQueue_) fileOperationQueue_ = std::make_shared<FileOperationQueue>();
    return *fileOperationQueue_;
}

void MacWorkspaceModel::showFileOperationFailure(const char* key) {
    setStatusText(L10n::text(key));
    setStatusIsError(true);
    if (WorkspaceUi* panels = ui()) panels->beep();
}

void MacWorkspaceModel::beginRename(const QString& path) {
    setFileNameSheetMode(FileNameSheetMode::rename);
    setFileNameTargetURL(path);
    setFileNameDraft(lastPathComponent(path));
    setShowFileNameSheet(true);
}

void MacWorkspaceModel::beginDuplicate(const QString& path) {
    setFileNameSheetMode(FileNameSheetMode::duplicate);
    setFileNameTargetURL(path);
    setFileNameDraft(L10n::macCopyOfName(lastPathComponent(path)));
    setShowFileNameSheet(true);
}

// Reports the reason itself, so callers just stop on nullopt. The parent is compared as well as
// the name: in /P the name "sub/x.jpg" would lead to /P/sub and is refused.
std::optional<QString> MacWorkspaceModel::validatedFileNameTarget(const QString& source) {
    const QString name = trimmedFileName(fileNameDraft_);
    const QString folder = parentPath(source);
    const QString target = appendingPathComponent(folder, name);
    if (!isValidFileName(name) || parentPath(target) != folder) {
        showFileOperationFailure("mac.renameInvalid");
        return std::nullopt;
    }
    // This early look gives a clear message before any work is done. A file that appears later is
    // still met by the transfer, which reports it as targetExisted.
    if (somethingAt(target)) {
        showFileOperationFailure("mac.renameExists");
        return std::nullopt;
    }
    return target;
}

// Swaps the path only if the photo was highlighted, so renaming an unhighlighted photo does not
// add it to the selection.
void MacWorkspaceModel::highlightMovedPhoto(const QString& from, const QString& to) {
    if (!selectedImageURLs_.contains(from)) return;
    QSet<QString> highlight = selectedImageURLs_;
    highlight.remove(from);
    highlight.insert(to);
    setSelectedImageURLs(std::move(highlight));
}

QCoro::Task<> MacWorkspaceModel::renameFile() {
    return renameOrDuplicateFile(true);
}

QCoro::Task<> MacWorkspaceModel::duplicateFile() {
    return renameOrDuplicateFile(false);
}

// The turn is held until the coroutine ends. A refused name or a failed transfer leaves the sheet
// open with its draft, so the user can correct it; only success or a missing source closes it.
QCoro::Task<> MacWorkspaceModel::renameOrDuplicateFile(bool move) {
    const auto self = shared_from_this();
    auto turning = fileOperationQueue().takeTurn();
    const auto turn = co_await turning;
    // Read only after the wait for the turn, so the name is checked against the files as the
    // operation before left them.
    const std::optional<QString> source = standardized(fileNameTargetURL_);
    if (!source) {
        dismissFileNameSheet();
        co_return;
    }
    const std::optional<QString> target = validatedFileNameTarget(*source);
    if (!target) co_return;
    if (move && *target == *source) {
        dismissFileNameSheet();
        co_return;
    }
    // Edits that live only in the editor must be in the sidecar before the companions are carried
    // along; otherwise the new file would get an older state.
    if (standardized(editor_->sourceImageURL()) == source) {
        auto saving = editor_->saveSidecar(*source, profiles_->activeProfileID());
        co_await saving;
    }
    auto working =
        fileOperationQueue().run([from = *source, to = *target, move] { return carryPhoto(from, to, move); });
    const Outcome outcome = co_await working;
    if (!outcome.done) {
        // The most specific reason comes first: a taken name, then edits that could not follow,
        // then the general message for a rename or a duplicate.
        showFileOperationFailure(outcome.targetExisted ? "mac.renameExists"
                                 : outcome.editsStayed ? "mac.editsCannotFollow"
                                 : move                ? "mac.renameFailed"
                                                       : "mac.duplicateFailed");
        co_return;
    }
    if (move) {
        // The loaded thumbnail is stored again under the new path, so it need not be made anew. A
        // move takes it from the old path, while the copy below leaves the original's in place.
        if (const Bitmap image = thumbnailCache_.removeImage(*source); !image.isNull())
            thumbnailCache_.setImage(image, *target);
        // The path is set directly instead of through selectImage, because the same photo stays
        // open and only its name has changed.
        if (standardized(selectedImageURL_) == source) {
            setSelectedImageURL(*target);
            persistSelectedImagePath(*target);
        }
        highlightMovedPhoto(*source, *target);
        UnsavedEdits::shared().moved(*source, *target);
        editor_->sourceFileMoved(*source, *target);
        // The reload comes last in a move. By then the selection, highlight, unsaved edits and
        // editor know the new path; a current photo still under its old one would be forgotten as
        // gone.
        if (selectedFolderURL_) reloadImageFiles(*selectedFolderURL_);
    } else {
        if (const Bitmap image = thumbnailCache_.image(*source); !image.isNull())
            thumbnailCache_.setImage(image, *target);
        if (selectedFolderURL_) reloadImageFiles(*selectedFolderURL_);
        // The copy becomes the only highlighted photo, while the open photo and its editor session
        // stay as they were.
        setSelectedImageURLs({*target});
    }
    dismissFileNameSheet();
    setStatusText(std::nullopt);
    setStatusIsError(false);
}

// With a and b highlighted, a click on a acts on both, but a click on c acts on c alone. With
// fewer than two highlighted the clicked photo is the only target.
std::vector<QString> MacWorkspaceModel::operationTargets(const QString& clicked) const {
    std::vector<QString> ordered = orderedSelectedImageURLs();
    const QString id = standardizedPath(clicked);
    const bool among =
        std::any_of(ordered.begin(), ordered.end(), [&](const QString& u) { return standardizedPath(u) == id; });
    if (ordered.size() >= 2 && among) return ordered;
    return {clicked};
}

void MacWorkspaceModel::copyToFolder(const QString& clicked) {
    copyOrMoveToFolder(clicked, false);
}

void MacWorkspaceModel::moveToFolder(const QString& clicked) {
    copyOrMoveToFolder(clicked, true);
}

QCoro::Task<> MacWorkspaceModel::copyOrMoveToFolder(QString clicked, bool move) {
    const std::weak_ptr<MacWorkspaceModel> weak = weak_from_this();
    // The files are fixed before the panel appears, so a change of the highlight while it is shown
    // does not change what is copied or moved.
    const std::vector<QString> files = operationTargets(clicked);
    auto picking =
        pickDestinationFolder(L10n::text(move ? "mac.moveToFolderMessage" : "mac.copyToFolderMessage"), files);
    const std::optional<QString> destination = co_await picking;
    const auto self = weak.lock();  // the window may have closed meanwhile
    if (!self || !destination) co_return;
    auto running = copyOrMoveFiles(files, *destination, move);
    co_await running;
}

// Cancelling and a refused folder both give nullopt, but only the refusal shows a message, so the
// caller need not report either.
QCoro::Task<std::optional<QString>> MacWorkspaceModel::pickDestinationFolder(QString message,
                                                                             std::vector<QString> files) {
    WorkspaceUi* panels = ui();
    if (!panels) co_return std::nullopt;
    const std::weak_ptr<MacWorkspaceModel> weak = weak_from_this();
    const QString start = files.empty() ? QString() : parentPath(standardizedPath(files.front()));
    auto choosing = panels->chooseDestinationFolder(std::move(message), start);
    const std::optional<QString> chosen = co_await choosing;
    const auto self = weak.lock();
    if (!self || !chosen || chosen->isEmpty()) co_return std::nullopt;
    const QString folder = standardizedPath(*chosen);
    // One file that already lies in the chosen folder refuses the whole batch, before anything is
    // copied or moved.
    for (const QString& file : files) {
        if (FileOps::isSameFile(parentPath(standardizedPath(file)), folder)) {
            showFileOperationFailure("mac.copyMoveSameFolder");
            co_return std::nullopt;
        }
    }
    co_return folder;
}

QCoro::Task<> MacWorkspaceModel::copyOrMoveFiles(std::vector<QString> files, QString destination, bool move) {
    if (files.empty()) co_return;
    const auto self = shared_from_this();
    auto turning = fileOperationQueue().takeTurn();
    const auto turn = co_await turning;
    const QString folder = standardizedPath(destination);
    FileAccessGate& gate = FileAccessGate::shared();
    // A refusal does not stop the operation, because the folder may be reachable without it. The
    // result is kept so that only an access really started is stopped at the end.
    const bool accessing = gate.startAccessing(folder);

    for (QString& file : files) file = standardizedPath(file);
    std::optional<QString> open = standardized(editor_->sourceImageURL());
    // For a move, a selected photo counts as the open one when the editor has no source; a copy
    // looks at the editor alone.
    if (!open && move) open = standardized(selectedImageURL_);
    if (open && std::find(files.begin(), files.end(), *open) != files.end()) {
        auto saving = editor_->saveSidecar(*open, profiles_->activeProfileID());
        co_await saving;
    }
    // Worked out before the first file moves, because it needs the neighbours from a listing that
    // still contains the photos about to leave.
    const std::optional<QString> next = selectionAfterMove(files, move);

    bool failed = false;
    bool editsStayed = false;
    bool openMoved = false;
    QSet<QString> moved;
    for (const QString& file : files) {
        const QString target = appendingPathComponent(folder, lastPathComponent(file));
        // A taken name skips this file and the batch goes on. That also covers two sources of the
        // same name: after /A/x.jpg has gone over, /B/x.jpg finds its target taken and stays.
        if (somethingAt(target)) {
            failed = true;
            continue;
        }
        auto working = fileOperationQueue().run([file, target, move] { return carryPhoto(file, target, move); });
        const Outcome outcome = co_await working;
        if (!outcome.done) {
            failed = true;
            editsStayed = editsStayed || outcome.editsStayed;
            continue;
        }
        if (move) {
            // Holds only the moves that succeeded, so files that failed keep their highlight and
            // selection.
            moved.insert(file);
            UnsavedEdits::shared().moved(file, target);
            if (const Bitmap image = thumbnailCache_.removeImage(file); !image.isNull())
                thumbnailCache_.setImage(image, target);
            if (file == open) {
                openMoved = true;
                editor_->sourceFileMoved(file, target);
            }
        } else if (const Bitmap image = thumbnailCache_.image(file); !image.isNull()) {
            thumbnailCache_.setImage(image, target);
        }
    }
    // An editor that followed its photo to the new folder must not be closed when no neighbour is
    // left to select, hence the negated openMoved.
    if (move) applyRemoval(moved, next, !openMoved);
    if (failed) {
        // One photo whose edits could not follow decides the message for the whole batch, even if
        // others failed for another reason.
        showFileOperationFailure(editsStayed ? "mac.editsCannotFollow" : move ? "mac.moveToFailed" : "mac.copyToFailed");
    } else {
        setStatusText(std::nullopt);
        setStatusIsError(false);
    }
    // No return lies between the start of the access and this line. An early exit added above
    // would have to stop the access too.
    if (accessing) gate.stopAccessing(folder);
}

QCoro::Task<> MacWorkspaceModel::moveToTrash(std::vector<QString> paths) {
    if (paths.empty()) co_return;
    const auto self = shared_from_this();
    auto turning = fileOperationQueue().takeTurn();
    const auto turn = co_await turning;
    QSet<QString> requested;
    // The assignment inside the call puts the standardized path into both the vector and the set,
    // so the later comparisons use one spelling.
    for (QString& path : paths) requested.insert(path = standardizedPath(path));
    std::optional<QString> open = standardized(editor_->sourceImageURL());
    if (!open) open = standardized(selectedImageURL_);
    // Saved first so that the latest edits lie in the sidecar and go to the Trash with the photo's
    // other companions.
    if (open && requested.contains(*open)) {
        auto saving = editor_->saveSidecar(*open, profiles_->activeProfileID());
        co_await saving;
    }
    const std::optional<QString> next = selectionAfterRemoval(requested);

    bool failed = false;
    QSet<QString> trashed;
    for (const QString& path : paths) {
        auto working = fileOperationQueue().run([path] { return trashPhoto(path); });
        const Outcome outcome = co_await working;
        // A photo that cannot be trashed does not stop the rest. It is left out of the trashed
        // set, so it stays highlighted and keeps its thumbnail.
        if (!outcome.done) {
            failed = true;
            continue;
        }
        trashed.insert(path);
        thumbnailCache_.removeImage(path);
    }
    // An editor left on a trashed photo would write its sidecar beside it again
    // when it is left: it is emptied (its edits were saved and went with it).
    if (const auto shown = standardized(editor_->sourceImageURL()); shown && trashed.contains(*shown))
        editor_->closeSession();
    // Only photos really trashed are passed on, so a current photo that failed stays selected
    // although a neighbour was already chosen.
    applyRemoval(trashed, next, true);
    if (failed) {
        showFileOperationFailure("mac.trashFailed");
    } else {
        setStatusText(std::nullopt);
        setStatusIsError(false);
    }
}

// Brings the highlight, the listing and the current photo into step with files that have left, in
// that order. next must have been chosen before the files went, since the listing is changed here.
void MacWorkspaceModel::applyRemoval(const QSet<QString>& removed, const std::optional<QString>& next,
                                     bool closeEditor) {
    QSet<QString> highlight = selectedImageURLs_;
    for (const QString& path : removed) highlight.remove(path);
    setSelectedImageURLs(std::move(highlight));
    // Taken before the listing changes: a reload forgets a current photo that left.
    const std::optional<QString> current = standardized(selectedImageURL_);
    // Without a selected folder there is nothing to read again, so the removed photos are filtered
    // out of the list at hand.
    if (!selectedFolderURL_) {
        std::vector<ImageFileItem> kept;
        for (const ImageFileItem& item : imageFiles_)
            if (!removed.contains(standardizedPath(item.url))) kept.push_back(item);
        setImageFiles(std::move(kept));
    } else {
        reloadImageFiles(*selectedFolderURL_);
    }
    // A current photo that was not removed stays open. Otherwise the neighbour is opened, or,
    // without one, the selection and its stored path are cleared.
    if (!current || !removed.contains(*current)) return;
    if (next) {
        selectImage(*next);
        return;
    }
    setSelectedImageURL(std::nullopt);
    persistSelectedImagePath(std::nullopt);
    if (closeEditor) editor_->closeSession();
}

// Finds the nearest photo that remains, the later one first at equal distance. In a, b, c, d with
// c current, removing c gives d; removing c and d gives b. If the current photo stays, the answer
// is nullopt, as nothing needs selecting.
std::optional<QString> MacWorkspaceModel::selectionAfterRemoval(const QSet<QString>& removed) const {
    const std::optional<QString> current = standardized(selectedImageURL_);
    if (!current || !removed.contains(*current)) return std::nullopt;
    std::vector<QString> urls;
    urls.reserve(imageFiles_.size());
    for (const ImageFileItem& item : imageFiles_) urls.push_back(standardizedPath(item.url));
    const auto found = std::find(urls.begin(), urls.end(), *current);
    if (found == urls.end()) return std::nullopt;
    // Signed positions are needed because position - d can fall below zero; an unsigned value
    // would wrap round and pass the range test.
    const std::ptrdiff_t position = found - urls.begin();
    const std::ptrdiff_t count = std::ptrdiff_t(urls.size());
    // The farthest possible neighbour is count - 1 away, so the loop reaches the whole list from
    // either end. A list with one photo skips it and gives nullopt.
    for (std::ptrdiff_t d = 1; d < count; ++d) {
        if (position + d < count && !removed.contains(urls[std::size_t(position + d)]))
            return imageFiles_[std::size_t(position + d)].url;
        if (position - d >= 0 && !removed.contains(urls[std::size_t(position - d)]))
            return imageFiles_[std::size_t(position - d)].url;
    }
    return std::nullopt;
}

// A copy removes nothing from the listing, so it never asks for a new selection.
std::optional<QString> MacWorkspaceModel::selectionAfterMove(const std::vector<QString>& files, bool move) const {
    if (!move) return std::nullopt;
    QSet<QString> removed;
    for (const QString& file : files) removed.insert(standardizedPath(file));
    return selectionAfterRemoval(removed);
}

}  // namespace quill
