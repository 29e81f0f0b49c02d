/*
 * Ties a cached image to its recipe by storing the image's size and digest in the recipe's JSON.
 * Encoding adds those fields, decoding demands them, and describes() compares them with actual
 * bytes. settlePendingImage() uses that comparison to decide whether an image left by an
 * interrupted store may take its final name.
 */
#include "Inpainting/AIBakeEntryRecord.h"

#include "Inpainting/AIBakeCacheFiles.h"
#include "Inpainting/SHA256HexText.h"
#include "Platform/JsonRead.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace quill::AIBakeDiskCache {
namespace {

const QString kImageByteCountKey = QStringLiteral("imageByteCount");
const QString kImageSHA256Key = QStringLiteral("imageSHA256");
const QString kSourcePathHashKey = QStringLiteral("sourcePathHash");

}  // namespace

bool EntryRecord::describes(const QByteArray& image) const {
    // The size is compared first, so an image of another length is turned down without hashing it.
    return image.size() == imageByteCount && sha256Hex(image) == imageSHA256;
}

std::optional<QByteArray> encodeEntryRecord(const Recipe& recipe, const QByteArray& image, const QString& sourcePathHash) {
    const auto json = encodeRecipe(recipe);
    if (!json) return std::nullopt;
    // The recipe's JSON is reopened so that the extra fields lie beside its own at the top level,
    // where decodeRecipe() can read the same bytes.
    QJsonObject object = QJsonDocument::fromJson(*json).object();
    object.insert(kImageByteCountKey, image.size());
    object.insert(kImageSHA256Key, sha256Hex(image));
    object.insert(kSourcePathHashKey, sourcePathHash);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<EntryRecord> decodeEntryRecord(const QByteArray& json) {
    auto recipe = decodeRecipe(json);
    if (!recipe) return std::nullopt;
    const auto object = parseJsonObject(json);
    if (!object) return std::nullopt;
    JsonReader reader(*object);
    EntryRecord record;
    record.recipe = std::move(*recipe);
    reader.require(kImageByteCountKey, record.imageByteCount);
    reader.require(kImageSHA256Key, record.imageSHA256);
    reader.require(kSourcePathHashKey, record.sourcePathHash);
    // Both digests have the shape of a key: 64 lowercase hexadecimal digits.
    if (!reader.ok() || record.imageByteCount < 0 || !isValidKey(record.imageSHA256) || !isValidKey(record.sourcePathHash))
        return std::nullopt;
    return record;
}

void settlePendingImage(const QString& folder, const QString& key) {
    if (!isValidKey(key)) return;
    const QString pending = nextImagePath(folder, key);
    if (!QFile::exists(pending)) return;
    const auto pendingBytes = readCacheFile(pending);
    const auto recordBytes = readCacheFile(recipePath(folder, key));
    const auto record = recordBytes ? decodeEntryRecord(*recordBytes) : std::nullopt;
    // The record tells how far the store got. If it already describes the pending image, only the
    // rename was left to do. If it still describes the previous image, the pending one is dropped
    // and the previous entry stays whole.
    if (pendingBytes && record && record->describes(*pendingBytes) &&
        ::rename(QFile::encodeName(pending).constData(), QFile::encodeName(imagePath(folder, key)).constData()) == 0)
        return;
    QFile::remove(pending);
}

}  // namespace quill::AIBakeDiskCache
