#pragma once
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// Encoding and writing the file of an export: the copy of the open photo, each
// photo of a multi-export, and the save over the photo's own file.
//
// NAMES FOLLOW THE BYTES. The encoder may fall back (a HEIC encode that fails
// gives JPEG): a copy is then named by the format written ("<base>.jpg"), and a
// save in place, whose name cannot change, fails instead.
//
// NEVER OVER ANOTHER FILE. A copy is created as a new file: "<base>.<ext>", and
// when that name is taken "<base>_ST.<ext>", "<base>_ST_2.<ext>", … (the export
// naming's copy suffix, the base shortened to keep the name within 255 bytes; a
// base that ends in a copy suffix itself, "<photo>_ST_<n>", goes on with
// "<photo>_ST_<n+1>", …),
// each put in place without replacing (FileOps::createWithFreeName), so no
// photo is ever overwritten by an export, also one that appears meanwhile. Only
// a target the user confirmed in a save panel, and the save in place, replace
// a file: atomically (AtomicFile).
//
// LEFTOVERS. Before an export writes into a folder, the temporaries a killed
// write left there (any of this program's, AtomicFile's naming) that are older
// than kStaleTemporaryAge are removed, as the sidecar and mask writes do in
// their folders.
//
// THREADS. Stateless; any thread (the workspace runs them on a worker).
namespace quill {

struct ExportWriteError {
    enum class Kind {
        sameFile,        // the target is the photo's own file
        encodingFailed,  // no encoder writes the format, or it refused the image
        formatChanged,   // the encoder fell back to another format where the name must stay
        writeFailed,     // the file system refused the write
    };
    Kind kind;
    QString message;
    int error = 0;  // for writeFailed: the system's error number (ENOSPC, EROFS, …), 0 when none applies
};

// The lower-case extension that names files of `format` ("jpg" for JPEG).
QString fileExtensionForFormat(ImageFileFormat format);

struct EncodedExport {
    QByteArray bytes;
    QString extension;           // the one asked for, or the written format's after a fallback
    bool formatChanged = false;  // the encoder fell back to another format
};

// Encodes `image` in the format of `extension` with `quality` (none: the
// encoder's default quality, HEIC 0.9 and JPEG 0.92) and the source's metadata.
std::expected<EncodedExport, ExportWriteError> encodeExport(const Bitmap& image, const QString& extension,
                                                            const std::optional<ImageProperties>& properties,
                                                            std::optional<double> quality);

// Creates a new file in `folder` named "<baseName>.<extension>" or its next free
// copy name; returns its path. Never replaces a file.
std::expected<QString, ExportWriteError> writeNewExportFile(const QString& folder, const QString& baseName,
                                                            const QString& extension, const QByteArray& bytes);

// One export file, encoded and written by the rules above.
struct ExportFileJob {
    Bitmap image;
    QString extension;  // the format to encode
    std::optional<ImageProperties> properties;
    std::optional<double> quality;  // none: the encoder's default
    QString folder;
    QString baseName;
    // The user confirmed replacing "<folder>/<baseName>.<extension>" in a save
    // panel: that file is replaced atomically, unless the format changed.
    bool replaceConfirmed = false;
};
// Returns the path written.
std::expected<QString, ExportWriteError> writeExportFile(const ExportFileJob& job);

}  // namespace quill
