/*
 * Encodes a finished bitmap fully in memory before anything on disk changes, then writes it as a
 * new file or over the photo itself. Both routes share encodeFor and hand every failure back as a
 * message. The in-place route depends on its order: encode, find the real file, plan the companion
 * names, journal the plan, rename the companions, replace the photo, and only then drop caches and
 * trash the companions. The plan made once is passed to each later step, so the renames, the undo
 * and the clean-up work on the same names.
 */
#include "Library/BatchResultWriter.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Library/CompanionFiles.h"
#include "Library/ExportFileWriter.h"
#include "Library/FileOperationJournal.h"
#include "Library/LibraryPaths.h"
#include "Library/ThumbnailDiskCache.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileKind.h"
#include "Platform/FileOps.h"
#include "Platform/RawImageExtensions.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace quill {
namespace {

using FileKind::entryExists;

// Reads the properties from the source at call time, so an in-place save must encode before it
// replaces that file. The quality is looked up for the extension asked for, even when the encoder
// then falls back to another format.
std::expected<EncodedExport, QString> encodeFor(const Bitmap& image, const QString& extension, const QString& source,
                                                const EditProfile& profile) {
    auto encoded =
        encodeExport(image, extension, readImageProperties(source), profile.outputQualityForExtension(extension));
    if (!encoded) return std::unexpected(encoded.error().message);
    // Empty output counts as a failure; otherwise a zero-length file could take the place of a
    // photo.
    if (encoded->bytes.isEmpty()) return std::unexpected(QStringLiteral("the encoder gave no data"));
    return std::move(*encoded);
}

// "photo" is the path the caller gave and "file" the one the bytes go to; they differ when the
// photo is reached through a symbolic link. The fingerprint's fields go into the same top-level
// object as these.
QJsonObject inPlaceRecord(const QString& photo, const QString& file, const FileFingerprint& before,
                          const std::vector<SetAsideCompanion>& plan) {
    QJsonArray companions;
    for (const SetAsideCompanion& c : plan)
        companions.append(QJsonObject{{QStringLiteral("original"), standardizedPath(c.original)},
                                      {QStringLiteral("setAside"), standardizedPath(c.setAside)}});
    QJsonObject record{{QStringLiteral("operation"), QStringLiteral("saveInPlace")},
                       {QStringLiteral("photo"), standardizedPath(photo)},
                       {QStringLiteral("file"), standardizedPath(file)},
                       {QStringLiteral("companions"), companions}};
    before.writeTo(record);
    return record;
}

// Tests the plain name only, before any search for a free one: folder "/out", base name "a" and
// extension "jpg" ask whether "/out/a.jpg" is the source.
bool namesSource(const QString& folder, const QString& baseName, const QString& extension, const QString& source) {
    const QString target = appendingPathComponent(folder, baseName + QLatin1Char('.') + extension);
    return FileOps::isSameFile(standardizedPath(target), standardizedPath(source));
}

}  // namespace

std::expected<QString, QString> writeBatchCopy(const Bitmap& image, const BatchCopyRequest& request) {
    const QString extension = EditProfile::outputExtension(request.profile.outputFormat, pathExtension(request.source));
    if (namesSource(request.folder, request.baseName, extension, request.source))
        return std::unexpected(QStringLiteral("the copy would replace its source"));
    auto encoded = encodeFor(image, extension, request.source, request.profile);
    if (!encoded) return std::unexpected(encoded.error());
    // A fallback names the file by the format written; that name may be the source's.
    if (encoded->extension != extension && namesSource(request.folder, request.baseName, encoded->extension, request.source))
        return std::unexpected(QStringLiteral("the copy would replace its source"));
    // Uses the extension the encoder reports, not the one requested, so the name matches the
    // bytes.
    auto written = writeNewExportFile(request.folder, request.baseName, encoded->extension, encoded->bytes);
    if (!written) return std::unexpected(written.error().message);
    return *written;
}

std::expected<QString, QString> saveBatchResultInPlace(const Bitmap& image, const QString& source,
                                                       const EditProfile& profile) {
    // Lower case, so that "NEF" and "nef" are looked up alike in the RAW list.
    const QString extension = pathExtension(source).toLower();
    if (rawImageExtensions().contains(extension)) return std::unexpected(QStringLiteral("a RAW file is never overwritten"));
    auto encoded = encodeFor(image, extension, source, profile);
    if (!encoded) return std::unexpected(encoded.error());
    if (encoded->formatChanged) return std::unexpected(QStringLiteral("the encoder could not write the file's own format"));
    // Through a link to its file; never parting a hard link from its other names.
    const auto file = FileOps::replacementTarget(source);
    if (!file) return std::unexpected(file.error().message);
    const QString thumbnailKey = ThumbnailDiskCache::keyFor(source);
    // The edits go into the pixels: their files must not be applied again.
    const auto plan = planCompanionsAside(source);
    if (!plan) return std::unexpected(plan.error());
    std::optional<JournalRecord> record;
    // With no companions nothing will be renamed, so no record is written; the later calls then
    // loop over an empty plan and succeed.
    if (!plan->empty()) {
        // Recorded before anything moves, so that a kill from here on leaves the
        // edits with the pixels they describe (SaveInPlaceRepair.h).
        const auto fingerprint = FileFingerprint::of(*file);
        if (!fingerprint) return std::unexpected(QStringLiteral("cannot read %1").arg(*file));
        auto written = JournalRecord::write(inPlaceRecord(source, *file, *fingerprint, *plan));
        if (!written) return std::unexpected(written.error());
        record = std::move(*written);
    }
    if (const auto setAside = setCompanionsAside(*plan); !setAside) {
        if (record) record->finish();
        return std::unexpected(setAside.error());
    }
    if (const auto written = writeFileAtomically(*file, encoded->bytes); !written) {
        putCompanionsBack(*plan);
        // putCompanionsBack returns nothing, so the disk is asked instead. If one of two
        // companions still has its set-aside name, back is false and the record is kept for the
        // repair rather than finished.
        const bool back = std::none_of(plan->begin(), plan->end(),
                                       [](const SetAsideCompanion& c) { return entryExists(c.setAside); });
        if (record) back ? record->finish() : record->abandon();
        return std::unexpected(written.error().message);
    }
    // Reached only after the write succeeded. After a failed write the old pixels are still there,
    // and the thumbnail and stored results still match them.
    ThumbnailDiskCache::removeKey(thumbnailKey);
    // The stored AI results were made from the old pixels: reopening the photo must
    // not replay them over the new ones.
    AIBakeDiskCache::invalidate(source);
    const bool cleared = trashSetAsideCompanions(*plan);
    if (record) {
        // Set-aside files the Trash could not take are tried again at the next listing.
        if (cleared)
            record->finish();
        else
            record->abandon();
    }
    // The caller's own path, not the resolved file, so a photo opened through a link keeps the
    // name it is known by.
    return source;
}

}  // namespace quill
