/*
 * Turns a bitmap into encoded bytes and puts them on disk, as a new file or over a confirmed
 * target. writeExportFile encodes before it touches the folder, so a failed encode leaves the disk
 * as it was. The extension that comes back with the bytes, not the one in the job, then names a
 * new copy. Failures of either step come back as an ExportWriteError whose kind tells encoding
 * from writing.
 */
#include "Library/ExportFileWriter.h"

#include "Model/QuillmarrowExportNaming.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileOps.h"
#include "Render/ImageEncoding.h"

#include <QDir>

#include <limits>

namespace quill {
namespace {

// More copies of one name than anyone keeps; the search ends there.
constexpr int kMaxCopyNames = 10'000;

}  // namespace

QString fileExtensionForFormat(ImageFileFormat format) {
    switch (format) {
    case ImageFileFormat::jpeg: return QStringLiteral("jpg");
    case ImageFileFormat::png: return QStringLiteral("png");
    case ImageFileFormat::tiff: return QStringLiteral("tiff");
    case ImageFileFormat::webp: return QStringLiteral("webp");
    case ImageFileFormat::heic: return QStringLiteral("heic");
    case ImageFileFormat::bmp: return QStringLiteral("bmp");
    case ImageFileFormat::gif:
    case ImageFileFormat::cameraRaw: break;  // never written
    }
    return {};
}

std::expected<EncodedExport, ExportWriteError> encodeExport(const Bitmap& image, const QString& extension,
                                                            const std::optional<ImageProperties>& properties,
                                                            std::optional<double> quality) {
    // Resolved before the encode, so an extension without an encoder fails early and the format
    // written can be compared with it below.
    const auto asked = encoderFormatForExtension(extension);
    if (!asked) return std::unexpected(ExportWriteError{ExportWriteError::Kind::encodingFailed, asked.error().message, 0});
    auto encoded = encodeImage(image, extension, properties, quality.value_or(0), !quality.has_value());
    // An encode that succeeds with no bytes counts as a failure too, or an empty file would be
    // written.
    if (!encoded || encoded->bytes.isEmpty())
        return std::unexpected(ExportWriteError{ExportWriteError::Kind::encodingFailed,
                                                encoded ? QStringLiteral("No data") : encoded.error().message, 0});
    EncodedExport out{std::move(encoded->bytes), extension.toLower(), encoded->format != *asked};
    // Only a fallback changes the extension: "HEIC" becomes "heic" when HEIC was written, but
    // "jpg" when the encoder gave JPEG.
    if (out.formatChanged) out.extension = fileExtensionForFormat(encoded->format);
    return out;
}

std::expected<QString, ExportWriteError> writeNewExportFile(const QString& folder, const QString& baseName,
                                                            const QString& extension, const QByteArray& bytes) {
    removeStaleTemporaries(folder, {});
    // A name that carries a copy suffix already ("photo_ST_3", the third copy of
    // "photo") goes on with that numbering when it is taken: "photo_ST_4", not
    // "photo_ST_3_ST".
    const QuillmarrowExportNaming::CopySuffixSplit split = QuillmarrowExportNaming::splitCopySuffix(baseName);
    // The bound keeps the index plus the copy number from overflowing; a larger index is treated
    // as part of the plain name.
    const bool numbered = split.copyIndex && *split.copyIndex <= std::numeric_limits<qint64>::max() - kMaxCopyNames;
    const auto nameAt = [&](int copy) {
        // Copy 0 tries the name exactly as given. For "photo_ST_3", copy 2 gives index 3 + 2, so
        // "photo_ST_5".
        if (copy == 0 || !numbered) return QuillmarrowExportNaming::copyFileName(baseName, extension, copy);
        return QuillmarrowExportNaming::copyFileName(split.base, extension, *split.copyIndex + copy);
    };
    const auto written = FileOps::createWithFreeName(folder, bytes, nameAt, kMaxCopyNames);
    if (!written) return std::unexpected(ExportWriteError{ExportWriteError::Kind::writeFailed, written.error().message,
                                                             written.error().code});
    return QDir(folder).filePath(*written);
}

std::expected<QString, ExportWriteError> writeExportFile(const ExportFileJob& job) {
    const auto encoded = encodeExport(job.image, job.extension, job.properties, job.quality);
    if (!encoded) return std::unexpected(encoded.error());
    // The confirmation covered one name only. If "a.heic" was confirmed and JPEG came out,
    // "a.heic" stays untouched and the bytes go to a new "a.jpg" or its next free name.
    if (job.replaceConfirmed && !encoded->formatChanged) {
        // Takes the job's own spelling, since the encoded extension is lower-cased and "a.JPG" and
        // "a.jpg" can be two files.
        const QString path = QDir(job.folder).filePath(job.baseName + QLatin1Char('.') + job.extension);
        removeStaleTemporaries(job.folder, {});
        if (auto written = writeFileAtomically(path, encoded->bytes); !written)
            return std::unexpected(
                ExportWriteError{ExportWriteError::Kind::writeFailed, written.error().message, written.error().error});
        return path;
    }
    return writeNewExportFile(job.folder, job.baseName, encoded->extension, encoded->bytes);
}

}  // namespace quill
