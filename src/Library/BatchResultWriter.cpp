#include "Library/BatchResultWriter.h"

#include "Library/CompanionFiles.h"
#include "Library/LibraryPaths.h"
#include "Library/ThumbnailDiskCache.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileOps.h"
#include "Platform/RawImageExtensions.h"
#include "Render/ImageEncoding.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <QFile>
#include <QUuid>

namespace quill {
namespace {

std::expected<EncodedImage, QString> encodeFor(const Bitmap& image, const QString& extension, const QString& source,
                                               const EditProfile& profile) {
    const std::optional<double> quality = profile.outputQualityForExtension(extension);
    auto encoded = encodeImage(image, extension, readImageProperties(source), quality.value_or(0), !quality);
    if (!encoded) return std::unexpected(encoded.error().message);
    if (encoded->bytes.isEmpty()) return std::unexpected(QStringLiteral("the encoder gave no data"));
    return std::move(*encoded);
}

// Puts `bytes` into `folder` as "<stem>.<ext>", or, when that name is taken,
// the first free "<stem>_ST.<ext>", "<stem>_ST_2.<ext>", …; never replaces.
std::expected<QString, QString> writeNewFile(const QString& folder, const QString& stem, const QString& extension,
                                             const QByteArray& bytes) {
    const QString staging = appendingPathComponent(
        folder, QStringLiteral(".%1.quilltmp-batch-%2").arg(stem.left(100), QUuid::createUuid().toString(QUuid::Id128)));
    if (const auto written = writeFileAtomically(staging, bytes); !written) return std::unexpected(written.error().message);
    for (int copy = 0; copy < 10000; ++copy) {
        QString name = stem;
        if (copy == 1) name += QStringLiteral("_ST");
        if (copy > 1) name += QStringLiteral("_ST_%1").arg(copy);
        const QString target = appendingPathComponent(folder, name + QLatin1Char('.') + extension);
        const auto placed = FileOps::moveNoReplace(staging, target);
        if (placed) return target;
        if (!placed.error().targetExists()) {
            QFile::remove(staging);
            return std::unexpected(placed.error().message);
        }
    }
    QFile::remove(staging);
    return std::unexpected(QStringLiteral("no free file name"));
}

}  // namespace

std::expected<QString, QString> writeBatchCopy(const Bitmap& image, const BatchCopyRequest& request) {
    QString extension = EditProfile::outputExtension(request.profile.outputFormat, pathExtension(request.source));
    const QString target = appendingPathComponent(request.folder, request.baseName + QLatin1Char('.') + extension);
    if (FileOps::isSameFile(standardizedPath(target), standardizedPath(request.source)))
        return std::unexpected(QStringLiteral("the copy would replace its source"));
    auto encoded = encodeFor(image, extension, request.source, request.profile);
    if (!encoded) return std::unexpected(encoded.error());
    if (encoded->format == ImageFileFormat::jpeg && encoderFormatForExtension(extension) != ImageFileFormat::jpeg) {
        extension = QStringLiteral("jpg");  // the HEIC encoder fell back to JPEG
        const QString renamed = appendingPathComponent(request.folder, request.baseName + QStringLiteral(".jpg"));
        if (FileOps::isSameFile(standardizedPath(renamed), standardizedPath(request.source)))
            return std::unexpected(QStringLiteral("the copy would replace its source"));
    }
    return writeNewFile(request.folder, request.baseName, extension, encoded->bytes);
}

std::expected<QString, QString> saveBatchResultInPlace(const Bitmap& image, const QString& source,
                                                       const EditProfile& profile) {
    const QString extension = pathExtension(source).toLower();
    if (rawImageExtensions().contains(extension)) return std::unexpected(QStringLiteral("a RAW file is never overwritten"));
    const auto ownFormat = encoderFormatForExtension(extension);
    if (!ownFormat) return std::unexpected(ownFormat.error().message);
    auto encoded = encodeFor(image, extension, source, profile);
    if (!encoded) return std::unexpected(encoded.error());
    if (encoded->format != *ownFormat)
        return std::unexpected(QStringLiteral("the encoder could not write the file's own format"));
    const QString thumbnailKey = ThumbnailDiskCache::keyFor(source);
    if (const auto written = writeFileAtomically(source, encoded->bytes); !written)
        return std::unexpected(written.error().message);
    ThumbnailDiskCache::removeKey(thumbnailKey);
    trashCompanionFiles(source);
    return source;
}

}  // namespace quill
