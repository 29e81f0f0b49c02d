#include "Inpainting/AIBakeDiskCache.h"

#include "Inpainting/AIBakeCacheFiles.h"
#include "Inpainting/AIBakeEntryRecord.h"
#include "Inpainting/AIBakeFolderLock.h"
#include "Inpainting/AIBakeIndex.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <vector>

namespace quill {
namespace AIBakeDiskCache {
namespace {

const QLoggingCategory& diskCacheLog() { return logCategory("AIBakeCache"); }

constexpr double kJpegQuality = 0.92;

// The bitmap as a JPEG with no metadata; alpha is dropped (baked images are
// opaque). Empty when the bitmap is null or the encoder fails.
QByteArray encodeImage(const Bitmap& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    auto bytes = writeJpegWithoutMetadata(image, kJpegQuality);
    if (!bytes) {
        qCWarning(diskCacheLog()) << "JPEG encoding failed:" << bytes.error().message;
        return {};
    }
    return std::move(*bytes);
}

// Any image format the decoders recognise by content, upright.
std::optional<Bitmap> decodeImage(const QByteArray& data) {
    const auto source = ImageSource::fromData(data);
    if (!source) {
        qCDebug(diskCacheLog()) << "cached image does not open:" << source.error().message;
        return std::nullopt;
    }
    auto bitmap = source->decodeOriented();
    if (!bitmap) {
        qCDebug(diskCacheLog()) << "cached image does not decode:" << bitmap.error().message;
        return std::nullopt;
    }
    return std::move(*bitmap);
}

// The shortest text that reads back as the same double, always with a fractional
// part ("1718000000.0", "1718000000.25").
QString shortestWithFraction(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return {};
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace

// ---- Public operations -------------------------------------------------------

QString standardizedPath(const QString& photoPath) { return QDir::cleanPath(photoPath); }

QString pathHash(const QString& text) { return sha256Hex(text.toUtf8()); }

std::optional<QString> cacheKey(const QString& photoPath, const Recipe& recipe) {
    const QString path = standardizedPath(photoPath);
    const auto [modified, size] = fileDateAndSize(photoPath);
    const QString text = path + QLatin1Char('|') + shortestWithFraction(modified) + QLatin1Char('|') +
                         QString::number(size) + QLatin1Char('|') + recipeSignature(recipe);
    // An unpaired surrogate has no UTF-8 form; hashing a replacement character
    // instead would let different paths share keys.
    if (!QStringView(text).isValidUtf16()) return std::nullopt;
    return sha256Hex(text.toUtf8());
}

std::optional<QString> cacheDirectory() {
    if (AppPaths::applicationSupport().isEmpty()) return std::nullopt;
    return AppPaths::aiBakesDirectory();
}

qint64 maxCacheBytes() {
    qint64 megabytes = kDefaultSizeMB;
    if (const auto setting = UserDefaults::standard().integer(QString::fromLatin1(kMaxMBKey))) {
        if (std::ranges::find(kSizeChoicesMB, *setting) != kSizeChoicesMB.end()) megabytes = *setting;
    }
    return megabytes << 20;
}

std::optional<Payload> lookup(const QString& photoPath, const Recipe& recipe) {
    const auto key = cacheKey(photoPath, recipe);
    const auto folder = cacheDirectory();
    if (!key || !folder) return std::nullopt;
    const QString image = imagePath(*folder, *key);
    const bool pending = QFile::exists(nextImagePath(*folder, *key));
    if (!pending && !QFile::exists(image)) return std::nullopt;

    // The recipe is small: check it before paying for the image decode.
    auto recipeBytes = readCacheFile(recipePath(*folder, *key));
    if (!recipeBytes) return std::nullopt;
    auto stored = decodeEntryRecord(*recipeBytes);
    if (stored && recipeSignature(stored->recipe) != recipeSignature(recipe)) return std::nullopt;
    auto imageBytes = pending ? std::nullopt : readCacheFile(image);
    if (!stored || !imageBytes || !stored->describes(*imageBytes)) {
        // An image and a recipe that are not one unit: a store cut short (which may
        // have left its complete image pending), a file of another version. The
        // store is finished when it can be; otherwise a miss, and the pair goes,
        // unless a store has made it whole again meanwhile.
        FolderLock lock(*folder);
        settlePendingImage(*folder, *key);
        const auto recipeNow = readCacheFile(recipePath(*folder, *key));
        auto recordNow = recipeNow ? decodeEntryRecord(*recipeNow) : std::nullopt;
        auto imageNow = readCacheFile(image);
        if (!recordNow || !imageNow || !recordNow->describes(*imageNow)) {
            qCInfo(diskCacheLog()) << "dropping a cache entry whose image does not match its recipe";
            removeEntryFiles(*folder, *key);
            dropIndexEntry(*folder, *key);
            return std::nullopt;
        }
        if (recipeSignature(recordNow->recipe) != recipeSignature(recipe)) return std::nullopt;
        stored = std::move(recordNow);
        imageBytes = std::move(imageNow);
    }
    auto bitmap = decodeImage(*imageBytes);
    if (!bitmap) return std::nullopt;

    {
        FolderLock lock(*folder);
        // An invalidation or clear may have removed the entry while it was decoded;
        // recording the hit then would bring back an index entry without files.
        if (QFile::exists(image))
            touchIndexEntryLocked(*folder, *key, pathHash(standardizedPath(photoPath)), imageBytes->size());
    }
    return Payload{std::move(*bitmap), std::move(stored->recipe)};
}

void store(const Bitmap& image, const QString& photoPath, const Recipe& recipe) {
    const auto key = cacheKey(photoPath, recipe);
    const auto folder = cacheDirectory();
    if (!key || !folder) return;
    const QByteArray jpeg = encodeImage(image);
    if (jpeg.isEmpty()) return;
    (void)AppPaths::ensurePrivateDirectory(*folder);
    const QString sourceHash = pathHash(standardizedPath(photoPath));
    const auto json = encodeEntryRecord(recipe, jpeg, sourceHash);
    if (!json) return;

    FolderLock lock(*folder);
    // Temporaries of writes cut short count against no limit and would pile up;
    // none of this cache's writes is running while the lock is held.
    removeStaleTemporaries(*folder, {}, std::chrono::seconds(0), true);
    // The previous entry stays whole until the new one is: the image waits beside
    // it until the record that describes it is written (AIBakeEntryRecord.h).
    settlePendingImage(*folder, *key);
    const QString pending = nextImagePath(*folder, *key);
    if (!writeCacheFile(pending, jpeg)) return;  // the previous files, if any, are intact
    if (!writeCacheFile(recipePath(*folder, *key), *json)) {
        QFile::remove(pending);  // the previous entry is as it was
        return;
    }
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(imagePath(*folder, *key)).constData()) != 0) {
        // The record names an image that could not take its place: the entry goes.
        removeEntryFiles(*folder, *key);
        dropIndexEntry(*folder, *key);
        return;
    }
    touchIndexEntryLocked(*folder, *key, sourceHash, jpeg.size());
    trimToLimitLocked(*folder, maxCacheBytes());
}

void invalidate(const QString& photoPath) {
    const QString hash = pathHash(standardizedPath(photoPath));
    const auto folder = cacheDirectory();
    if (!folder) return;
    FolderLock lock(*folder);
    std::vector<IndexEntry> entries = readIndex(*folder);
    const auto removed = std::erase_if(entries, [&](const IndexEntry& e) {
        if (e.sourcePathHash != hash) return false;
        removeEntryFiles(*folder, e.key);
        return true;
    });
    // Most photos have no results: their moves and trashes leave a listing index
    // alone (each write is flushed to disk). An empty or unreadable one is rewritten.
    if (removed > 0 || (entries.empty() && QFileInfo::exists(indexPath(*folder)))) writeIndex(*folder, entries);
}

void clearAll() {
    const auto folder = cacheDirectory();
    if (!folder) return;
    FolderLock lock(*folder);
    // A folder replaced by a link loses only the link, never what it points to.
    if (QFileInfo(*folder).isSymLink())
        QFile::remove(*folder);
    else
        QDir(*folder).removeRecursively();
    writeIndex(*folder, {});
}

void touchIndexEntry(const QString& key, const QString& sourcePathHash, qint64 byteCount) {
    const auto folder = cacheDirectory();
    if (!folder || !isValidKey(key)) return;
    FolderLock lock(*folder);
    touchIndexEntryLocked(*folder, key, sourcePathHash, byteCount);
}

void trimToLimit() {
    const auto folder = cacheDirectory();
    if (!folder) return;
    FolderLock lock(*folder);
    trimToLimitLocked(*folder, maxCacheBytes());
}

}  // namespace AIBakeDiskCache
}  // namespace quill
