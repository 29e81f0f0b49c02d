#pragma once
#include "Model/EditProfile.h"
#include "Platform/Imaging/Bitmap.h"

#include <QString>

#include <expected>

// Writing one result of a batch run: a new file for a copies-only profile, or
// the photo's own file for a profile that saves in place. Either answers the
// path written, or why nothing was written (the message is for the log).
//
// IN PLACE. A photo reached through a symbolic link is written through it (the
// link stays); one with other hard links fails untouched (FileOps::
// replacementTarget). A RAW source, and a source whose extension no encoder writes in its
// own format (GIF, …), fail untouched; a HEIC encode that falls back
// to JPEG fails too, since JPEG bytes never go into a ".heic" file. The bytes,
// encoded with the source's properties and the profile's quality for that
// extension, replace the file atomically (a failed write leaves the old file).
// Its companion files (sidecar, mask) describe edits that will be in the pixels
// and would be applied a second time on the next open: before the write they are
// set aside (setCompanionsAside), and a photo whose companions cannot be set
// aside (a read-only folder) fails untouched; a failed write puts them back.
// After the write the photo's disk thumbnail goes (its key taken before), so do its
// stored AI results (made from the old pixels, they would be replayed over the new
// ones when the photo is reopened), and the set-aside companions go to the Trash, or stay under their set-aside name where
// the Trash cannot be reached. Never deleted, so the user can take them back.
// The step is recorded before anything moves (FileOperationJournal: the photo,
// the file written, its fingerprint and the set-aside names), and the record goes
// once nothing is left aside. A kill, or a Trash out of reach, leaves the record
// for repairInterruptedSavesInPlace (SaveInPlaceRepair.h), which reads it.
//
// COPIES. The extension follows the profile's output format (a HEIC encode that
// falls back to JPEG is named ".jpg"); the file goes into `folder` under
// `baseName` and that extension. A target that names the source file itself
// (the same path, another spelling of it or a hard link to it) fails untouched.
// An existing file is never replaced: a taken name gets the next free one.
//
// THREADS. Any thread; blocks for the encode and the write.
namespace quill {

struct BatchCopyRequest {
    QString source;    // the photo's path
    QString folder;    // the destination folder
    QString baseName;  // the file name without extension (EditProfile::exportBaseName)
    EditProfile profile;
};

std::expected<QString, QString> writeBatchCopy(const Bitmap& image, const BatchCopyRequest& request);
std::expected<QString, QString> saveBatchResultInPlace(const Bitmap& image, const QString& source,
                                                       const EditProfile& profile);

}  // namespace quill
