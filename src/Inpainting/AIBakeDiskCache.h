#pragma once
#include "Inpainting/AIBakeRecipe.h"
#include "Inpainting/SHA256HexText.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace quill {

// The results of the machine-learning bakes (restoration, denoising, deblurring,
// inpainting, colourisation) kept on disk, so that reopening a photo, undo/redo
// and the replay of a sidecar's bakes can take a stored image instead of running
// the models again.
//
// Folder: <Application Support>/<bundle id>/AIBakes/v1 with "index.json" and, per
// entry, "<key>.png" (JPEG data despite the name; read by content through the
// image decoders and their pixel budget) and "<key>.json" (the recipe, see
// AIBakeRecipe.h and AIBakeEntryRecord.h). The key hashes the photo's standardised path, its
// modification time (with nanoseconds) and size, and the recipe's signature, so
// editing the photo file orphans its entries until they are evicted or invalidated.
//
// An entry's two files are one unit: the recipe file also records the byte count
// and SHA-256 of its image and the photo's path hash ("imageByteCount",
// "imageSHA256", "sourcePathHash"). An image that does not match its recipe (a
// store cut short between the two writes, a file from an older version) is a miss,
// and the pair is removed.
//
// No instances and no state in memory: every call works on the files. Calls are
// synchronous, report nothing and never throw: failures read as a miss or as
// nothing written. They may come from any thread and from several running copies
// of the program: every read-modify-write of the index, with the file writes and
// deletions that must agree with it, holds a process-wide mutex and an advisory
// lock on "v1.lock" beside the folder (flock; released by the system when its
// holder dies). The first such operation of a process on a folder adopts complete
// entries the index does not list, removes incomplete ones and index entries
// without an image; every store removes the temporaries of interrupted writes.
namespace AIBakeDiskCache {

// A hit: the stored image and the recipe stored with it, which may differ from
// the requested one in the fields the signature leaves out (faceRestoreApplied,
// denoiseBakeApplied, superResScale, and the method of a neural denoise).
struct Payload {
    Bitmap image;
    Recipe recipe;
};

// The stored image and recipe for the photo at `photoPath`, when an entry signs
// like `recipe`. A hit marks the entry as used.
std::optional<Payload> lookup(const QString& photoPath, const Recipe& recipe);
// Stores `image` (as JPEG at quality 0.92, without metadata) and `recipe`, then
// evicts the least recently used entries beyond the size limit.
void store(const Bitmap& image, const QString& photoPath, const Recipe& recipe);
// Drops every entry made from the photo's path, whatever its recipe, date or size.
void invalidate(const QString& photoPath);
// Deletes the whole folder and starts again with an empty index.
void clearAll();

// 64 lowercase hexadecimal digits, or none when the path cannot be encoded as UTF-8.
std::optional<QString> cacheKey(const QString& photoPath, const Recipe& recipe);
// SHA-256 of the text's UTF-8 bytes as 64 lowercase hexadecimal digits. Callers pass
// a standardised path (standardizedPath()).
QString pathHash(const QString& text);
// The path with "." and ".." segments resolved as text (no file system access).
QString standardizedPath(const QString& photoPath);
std::optional<QString> cacheDirectory();
// The user's limit in megabytes of 1,048,576 bytes, an integer setting written by
// the preferences: one of kSizeChoicesMB, anything else counting as
// kDefaultSizeMB.
inline constexpr char kMaxMBKey[] = "quillmarrow.aiBakeCacheMaxMB.v1";
inline constexpr std::array<qint64, 4> kSizeChoicesMB{50, 100, 250, 500};
inline constexpr qint64 kDefaultSizeMB = 100;
// The user's limit in bytes.
qint64 maxCacheBytes();

// Index upkeep (AIBakeIndex.h), used by store and lookup; public so the eviction
// rules can be exercised directly.
void touchIndexEntry(const QString& key, const QString& sourcePathHash, qint64 byteCount);
void trimToLimit();

}  // namespace AIBakeDiskCache
}  // namespace quill
