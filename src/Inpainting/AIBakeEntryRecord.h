#pragma once
#include "Inpainting/AIBakeRecipe.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The record file of an AI result cache entry, internal to AIBakeDiskCache: the
// recipe's JSON object plus the image it belongs to ("imageByteCount",
// "imageSHA256") and the path hash of its photo ("sourcePathHash").
//
// An entry's image and record are written one after the other; a crash between
// the two writes leaves a new image beside the previous record. The record
// therefore names its image, and an image it does not describe is never served.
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

}  // namespace quill::AIBakeDiskCache
