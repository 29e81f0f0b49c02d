// Saving the open photo over its own file, and the revert to its bytes as opened.
#include "Library/MacWorkspaceModel.h"

#include "Library/CompanionFiles.h"
#include "Library/LibraryPaths.h"
#include "Library/ThumbnailDiskCache.h"
#include "Library/ThumbnailImageLoading.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileOps.h"
#include "Platform/ImageIO/QImageBitmap.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/RawImageExtensions.h"
#include "Platform/ReviewPrompt.h"
#include "Platform/Tasks.h"
#include "Render/ImageEncoding.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <cerrno>

namespace quill {
namespace {

// Turns "a.jpg" into "a.png" for "png". The extra 1 removes the dot; a path without an extension
// is extended as it stands.
QString withExtension(const QString& path, const QString& extension) {
    const QString current = pathExtension(path);
    const QString stem = current.isEmpty() ? path : path.chopped(current.size() + 1);
    return stem + QLatin1Char('.') + extension;
}

// Creates `path` with `bytes` when nothing is there, never replacing.
std::expected<void, QString> createFile(const QString& path, const QByteArray& bytes) {
    const QString name = lastPathComponent(path);
    const auto created =
        FileOps::createWithFreeName(parentPath(path), bytes, [&](int) { return name; }, 1);
    if (!created) return std::unexpected(created.error().message);
    return {};
}

// The file written by a save in place, read back as the editor's new photo.
struct SavedPhoto {
    QImage image;
    std::optional<PhotoFileInfo> info;
    std::optional<ImageProperties> properties;
};

// Prefers what the file really holds after encoding, and falls back to the rendered pixels if it
// cannot be decoded. The image is copied because the decoded bitmap ends with this function.
SavedPhoto readSavedPhoto(const QString& path, const Bitmap& rendered) {
    const auto decoded = loadOrientedImage(path);
    const Bitmap& image = decoded ? *decoded : rendered;
    SavedPhoto saved;
    saved.image = qImageSharingPixels(image).copy();
    saved.info = readPhotoFileInfo(path, PixelSize{double(image.width()), double(image.height())});
    saved.properties = readImageProperties(path);
    return saved;
}

}  // namespace

// The cache key is taken while the file is still at its path. Companions follow only if the photo
// itself reached the Trash, while the cached thumbnails are dropped either way.
QCoro::Task<> MacWorkspaceModel::trashWithThumbnails(QString path) {
    const QString key = ThumbnailDiskCache::keyFor(path);
    auto trashing = runInPool([path] {
        if (FileOps::trash(path)) trashCompanionFiles(path);
    });
    co_await trashing;
    ThumbnailDiskCache::removeKey(key);
    thumbnailCache_.removeImage(path);
}

// Drops the stored thumbnail and loads a new one from the file. If that fails, an empty bitmap
// replaces the old picture, so the former look does not stay in the cache.
QCoro::Task<> MacWorkspaceModel::refreshThumbnail(QString path) {
    ThumbnailDiskCache::remove(path);
    auto loading = runInPool([path] { return loadThumbnailImage(path); });
    const std::optional<Bitmap> thumbnail = co_await loading;
    thumbnailCache_.setImage(thumbnail.value_or(Bitmap()), path);
}

// Checks everything that can be refused cheaply, renders, writes in the pool, and only then
// changes the selection and the editor. A failure up to the write leaves those as they were. The
// workspace and the editor session are held throughout, because both are used after the awaits.
QCoro::Task<> MacWorkspaceModel::saveInPlace() {
    const auto self = shared_from_this();
    const std::shared_ptr<EditorSession> editor = editor_;
    const std::optional<QString> photo = exportSourcePhoto();
    if (!photo) {
        showExportFailure("status.saveFailed");
        co_return;
    }
    const QString source = *photo;
    const QString sourceExtension = pathExtension(source).toLower();
    if (rawImageExtensions().contains(sourceExtension)) {
        showExportFailure("status.rawExportOnly");
        co_return;
    }
    // A removed background is saved as PNG whatever the source format. A cutout of "photo.jpg"
    // goes to "photo.png", while one of "photo.png" replaces the file itself.
    const bool cutout = editor->backgroundRemoved();
    // A format no encoder writes (GIF, …) is refused before any work.
    if (!cutout && !encoderFormatForExtension(sourceExtension)) {
        showExportFailure("status.saveFailed");
        co_return;
    }
    const QString target = cutout ? withExtension(source, QStringLiteral("png")) : source;
    if (target != source && somethingExistsAt(target) && !FileOps::isSameFile(target, source)) {
        showExportFailure("status.saveFailed");  // another photo has the PNG's name
        co_return;
    }

    // The file a replacement writes: through a link; never parting hard links.
    QString written = target;
    // Settled before rendering, so that a file with several hard links is refused early and with
    // its own message.
    if (target == source) {
        const auto file = FileOps::replacementTarget(source);
        if (!file) {
            showExportFailure(file.error().code == EMLINK ? "status.saveInPlaceHardLink" : "status.saveFailed");
            co_return;
        }
        written = *file;
    }

    auto rendering = editor->renderForExport(std::nullopt, std::nullopt);
    auto rendered = co_await rendering;
    if (!rendered) {
        showExportFailure("status.saveFailed");
        co_return;
    }
    // The render was awaited and the editor may show another photo by now. Without this check,
    // pixels or properties of that photo could be written over source.
    if (exportSourcePhoto() != source) {  // another photo was opened meanwhile
        showExportFailure("status.saveFailed");
        co_return;
    }

    const Bitmap image = std::move(*rendered);
    const std::optional<ImageProperties> properties = editor->sourceImageProperties();
    const bool replacing = target == source;
    auto writing = runInPool([=]() -> std::expected<QString, QString> {
        // The key is taken before the write changes the file, and removed only after the write
        // succeeded, so a failed save keeps the stored thumbnail.
        const QString thumbnailKey = ThumbnailDiskCache::keyFor(target);
        const auto encoded = encodeExport(image, replacing ? sourceExtension : QStringLiteral("png"), properties,
                                          std::nullopt);
        if (!encoded) return std::unexpected(encoded.error().message);
        // Bytes in another format would no longer match the extension of the target, so nothing is
        // written.
        if (encoded->formatChanged) return std::unexpected(QStringLiteral("The encoder changed the format"));
        // Replacing goes to the resolved file behind a link. A new PNG is created without
        // replacing, so a file that took the name during the render makes the save fail instead of
        // being lost.
        if (replacing) {
            if (auto done = writeFileAtomically(written, encoded->bytes); !done)
                return std::unexpected(done.error().message);
        } else if (auto created = createFile(target, encoded->bytes); !created) {
            return std::unexpected(created.error());
        }
        ThumbnailDiskCache::removeKey(thumbnailKey);
        return target;
    });
    const auto stored = co_await writing;
    if (!stored) {
        showExportFailure("status.saveFailed");
        co_return;
    }

    if (!replacing) {
        // The photo now lives in the PNG: the old file and its companions go to
        // the Trash (a failure leaves both files), the selection and editor follow.
        auto trashing = trashWithThumbnails(source);
        co_await trashing;
        // The editor and the highlight move to the new path only after the write succeeded. The
        // move is then recorded with the session's original bytes, which revertToPreSave compares
        // before it trusts the record.
        editor->sourceFileMoved(source, target);
        highlightMovedPhoto(source, target);
        // The revert puts the photo back under the name it was opened with.
        savedInPlaceMove_ = SavedInPlaceMove{source, target, editor->sessionOriginalFileData()};
    }
    co_await refreshThumbnail(target);
    setSelectedImageURL(target);
    persistSelectedImagePath(target);

    // The editor gets the photo as read back from disk, so it shows the encoded result and the new
    // file's info. The rendered image is passed along as the fallback.
    auto reading = runInPool([target, image] { return readSavedPhoto(target, image); });
    const SavedPhoto saved = co_await reading;
    editor->reloadSavedPhoto(saved.image, saved.info, saved.properties);

    reloadImageFiles(parentPath(target));
    zoomToFit();
    setStatusText(L10n::statusSaved(lastPathComponent(target)));
    setStatusIsError(false);
    ReviewPrompt::recordManualSaveOrExport();
}

// Puts the bytes the photo was opened with back on disk, then resets the editor. True means the
// editor was reverted, which includes the cases where no file is written.
QCoro::Task<bool> MacWorkspaceModel::revertToPreSave() {
    const auto self = shared_from_this();
    const std::shared_ptr<EditorSession> editor = editor_;
    // With no current photo there is no file to restore, so the editor alone goes back.
    if (!selectedImageURL_) {
        editor->revertToPreSave();
        setStatusText(L10n::text("status.revertedToPreSave"));
        co_return true;
    }
    const std::optional<QString> photo = exportSourcePhoto();
    if (!photo) {
        showExportFailure("status.saveFailed");
        co_return false;
    }
    // After a save that made a PNG, the bytes go back under the original name.
    const std::optional<SavedInPlaceMove> move =
        savedInPlaceMove_ && savedInPlaceMove_->to == *photo &&
                savedInPlaceMove_->originalBytes == editor->sessionOriginalFileData()
            ? savedInPlaceMove_
            : std::nullopt;
    // For "photo.jpg" saved as "photo.png" the target is "photo.jpg" again. The record counts only
    // while its PNG is the current photo and its bytes equal the session's originals; otherwise
    // the open file is overwritten.
    const QString target = move ? move->from : *photo;

    // The original file bytes come first; failing that, the session's original is encoded for the
    // target's extension. With neither, the file is left alone and only the editor reverts.
    std::optional<QByteArray> bytes = editor->sessionOriginalFileData();
    if (!bytes) bytes = editor->encodedSessionOriginal(pathExtension(target));
    if (!bytes) {
        editor->revertToPreSave();
        setStatusText(L10n::text("status.revertedToPreSave"));
        co_return true;
    }
    // The original name must be free, since the photo is created there and not written over
    // something else.
    if (move && somethingExistsAt(target)) {
        showExportFailure("status.saveFailed");  // another file took the photo's old name
        co_return false;
    }

    // Write first: the editor goes back only once the file holds its bytes.
    auto writing = runInPool([target, bytes = *bytes, creating = move.has_value()]() -> std::expected<void, QString> {
        const QString thumbnailKey = ThumbnailDiskCache::keyFor(target);
        if (creating) {
            if (auto created = createFile(target, bytes); !created) return std::unexpected(created.error());
        } else {
            const auto file = FileOps::replacementTarget(target);  // through a link, never parting hard links
            if (!file) return std::unexpected(file.error().message);
            if (auto written = writeFileAtomically(*file, bytes); !written) return std::unexpected(written.error().message);
        }
        ThumbnailDiskCache::removeKey(thumbnailKey);
        return {};
    });
    const auto written = co_await writing;
    if (!written) {
        showExportFailure("status.saveFailed");
        co_return false;
    }

    // The original is on disk by now, so the PNG can go to the Trash. The record is cleared
    // because it describes a move that has just been undone.
    if (move) {
        const QString saved = move->to;
        auto trashing = trashWithThumbnails(saved);
        co_await trashing;
        savedInPlaceMove_.reset();
        editor->sourceFileMoved(saved, target);
        highlightMovedPhoto(saved, target);
        setSelectedImageURL(target);
        persistSelectedImagePath(target);
        reloadImageFiles(parentPath(target));
    }
    // Comes after the move, so that the editor already has the restored path when its state goes
    // back.
    editor->revertToPreSave();
    co_await refreshThumbnail(target);
    setStatusText(L10n::text("status.revertedToPreSave"));
    co_return true;
}

}  // namespace quill
