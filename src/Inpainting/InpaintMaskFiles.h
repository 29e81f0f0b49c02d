#pragma once
#include "Inpainting/InpaintMaskCodec.h"

#include <QString>

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <span>

// Where a photo's mask file lives. For photo file name N in folder D there are two
// candidates, tried in this order:
//   first   D/.Quillmarrow/N.msk          (the hidden folder that also holds sidecars)
//   second  D/N.quillmarrow.msk           (beside the photo, when the folder is unusable)
//
// The hidden folder is never followed when it is a symbolic link or not a folder:
// the mask then goes beside the photo, and nothing is read or deleted through it.
// Mask files are only ever replaced whole, atomically.
//
// A file at a candidate that does not read as a mask (damaged, cut short, of
// another format) is never overwritten or deleted: a save or a delete first
// renames it to "<its name>.unreadable" (".unreadable-2", …), and fails
// (maskInTheWay) when it cannot.
//
// Masks follow the sidecar's rule: a mask that the reader would still find first
// must never hide the result of a save or a delete. When the hidden folder holds a
// mask but cannot be written, a save (which would go beside the photo) and a delete
// fail with an error and change nothing.
namespace quill {

// The two candidate paths for a photo, first then second.
std::array<QString, 2> inpaintMaskFileURLs(const QString& photoPath);
// The photo's hidden folder (D/.Quillmarrow).
QString hiddenMaskFolder(const QString& photoPath);

// Whether the hidden folder can take files. An existing entry must be a real folder
// (not a symbolic link) that the process may write into, and is left as it is; a
// missing one is created with its parents. The leading dot already hides it.
bool ensureHiddenMaskFolder(const QString& folderPath);

struct InpaintMaskFileError {
    enum class Kind {
        encodeFailed,  // see codecError
        nameTooLong,   // the photo's name leaves no room for a usable mask file name
        writeFailed,   // see message
        maskInTheWay,  // a mask that cannot be replaced or removed would still be read first
        deleteFailed,  // a mask is still there after the delete
    };
    Kind kind = Kind::writeFailed;
    std::optional<InpaintMaskCodec::CodecError> codecError;
    QString message;
};

// Removes both candidates; a missing file is no failure. Fails, removing nothing,
// when a candidate that reads as a mask lies in a folder that does not let this
// process remove it; fails too when a mask is still read back afterwards (the
// removal failed for another reason).
std::expected<void, InpaintMaskFileError> deleteInpaintMaskFiles(const QString& photoPath);

// Encodes and stores a photo's mask: in the hidden folder when it can be used (and
// then removes the second candidate), else beside the photo — unless the hidden
// folder holds a mask it cannot replace (maskInTheWay; nothing is written).
// Failures are returned so that the save can be reported as failed.
std::expected<void, InpaintMaskFileError> writeInpaintMaskFile(const QString& photoPath, int width, int height,
                                                               std::span<const std::uint8_t> bytes);

// The stored mask of a photo: the first candidate that exists, is a regular file,
// reads and decodes. With `expectedSize`, a candidate whose header declares another
// size is skipped before anything is inflated. None when no candidate gives a mask.
std::optional<InpaintMaskCodec::DecodedMask> readInpaintMaskFile(
    const QString& photoPath, std::optional<InpaintMaskCodec::MaskSize> expectedSize = std::nullopt);

// What a photo's mask files hold: the mask of the first candidate that exists, is a
// regular file, reads and decodes; and whether a candidate tried before it (or any,
// when there is no mask) is there but cannot be read as a mask: cut short, damaged,
// of another format or not a regular file. Such a file is not "no mask": the caller
// should leave it alone rather than save over it or delete it. With `expectedSize`
// (the photo's), the first candidate that is a mask of another size ends the search
// as its mask would, from its header alone: nothing of it is inflated, it is left
// on disk, and `otherSizeFound` tells the caller so.
struct StoredInpaintMask {
    std::optional<InpaintMaskCodec::DecodedMask> mask;
    bool unreadableFound = false;
    bool otherSizeFound = false;
};
StoredInpaintMask readStoredInpaintMask(const QString& photoPath,
                                        std::optional<InpaintMaskCodec::MaskSize> expectedSize = std::nullopt);

// Test hook standing in for the file system's answer to "may this process add and
// remove entries in this folder" (root may write anywhere, so a read-only folder
// cannot be made for a test run as root). None restores the real check.
void setMaskFolderAccessCheckForTesting(std::function<bool(const QString& folder)> check);

}  // namespace quill
