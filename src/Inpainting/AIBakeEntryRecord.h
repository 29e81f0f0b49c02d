#pragma once
#include "Inpainting/AIBakeRecipe.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The record file of an AI result cache entry, internal to AIBakeDiskCache: the
// recipe's JSON object plus the image it belongs to ("imageByteCount",
// "imageSHA256") and the path hash of its photo ("sourcePathHash").
//
// An entry's image and record are written one after the other: a store writes the
// new image beside the entry ("<key>.png.next"), then the record, then puts the
// image in place. A crash leaves either the previous entry whole, or the new
// record beside the previous image and the pending one. The record therefore
// names its image, and an image it does not describe is never served.
namespace quill::AIBakeDiskCache {

struct EntryRecord {
    Recipe recipe;
    qint64 imageByteCount = -1;
    QString imageSHA256;
    QString sourcePathHash;

    bool describes(const QByteArray& image) const;
};

// None when the recipe cannot be encoded (a number that is not finite).
std::optional<QByteArray> encodeEntryRecord(const Recipe& recipe, const QByteArray& image, const QString& sourcePathHash);
// None when the recipe does not read, or when the file does not say which image it
// belongs to (written before entries recorded it, or damaged).
std::optional<EntryRecord> decodeEntryRecord(const QByteArray& json);

// Finishes or drops what a store cut short left of the entry: the pending image
// takes the entry's place when the record describes it, and otherwise goes. The
// caller holds the folder lock.
void settlePendingImage(const QString& folder, const QString& key);

}  // namespace quill::AIBakeDiskCache
