/*
 * Names a cache file by a hash of the photo's path, time and size, and reads, writes and trims the
 * images kept under such names. Loading and storing each work the key out afresh from the file as
 * it stands, so the folder is the only state calls share. A hit renews the cache file's
 * modification time, and trimming deletes in the order of those times, which is what makes it
 * least recently used first.
 */
#include "Library/ThumbnailDiskCache.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/RegularFileRead.h"
#include "Platform/Tasks.h"
#include "Render/ImageEncoding.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace quill {
namespace {

constexpr std::int64_t kLargestCacheFile = 16 * 1024 * 1024;  // a 320-pixel JPEG or PNG is far smaller

// Loading and storing both call this first. The flag covers only queuing the trim, so no caller
// waits for the folder to be scanned.
void startTrimOnce() {
    static std::once_flag once;
    std::call_once(once, [] { runInPool([] { ThumbnailDiskCache::trim(); }); });
}

// A null times argument sets access and modification time to now. The result is ignored: a failure
// only leaves the file looking older to trim().
void touch(const QString& file) { ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), nullptr, 0); }

// Reads four bytes a pixel with alpha last, so pixel 2 of a row has its alpha at p[11]. The first
// value below 255 settles the answer; an opaque image is scanned to its end.
bool hasTransparency(const Bitmap& image) {
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            if (p[4 * x + 3] != 255) return true;
    }
    return false;
}

// The decoded cache file, or none; a file that is there but does not decode is deleted.
std::optional<Bitmap> loadCacheFile(const QString& cacheFile) {
    if (!QFileInfo::exists(cacheFile)) return std::nullopt;
    const auto bytes = readRegularFile(cacheFile, kLargestCacheFile);
    std::optional<Bitmap> image;
    // A read that yields nothing leaves the image empty, so it ends in the same deletion as a
    // failed decode.
    if (bytes) {
        if (auto decoded = decodeOrientedImage(*bytes)) image = std::move(*decoded);
    }
    if (!image || image->isNull()) {
        QFile::remove(cacheFile);  // corrupt or unreadable: dropped, the source is decoded again
        return std::nullopt;
    }
    touch(cacheFile);
    return image;
}

}  // namespace

// The exact text feeds the hash, so any change to this format gives photos new keys and leaves
// their present entries unused until trimmed.
QString ThumbnailDiskCache::timeText(std::int64_t seconds, std::int64_t nanoseconds) {
    const double value = double(seconds) + double(nanoseconds) / 1e9;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

QString ThumbnailDiskCache::keyText(const QString& sourcePath) {
    // Cleaning works on the text alone and resolves no links, while stat() below follows them: a
    // photo reached by two paths has two entries, both with the time and size of the one file.
    const QString path = QDir::cleanPath(QFileInfo(sourcePath).absoluteFilePath());
    QString time = QStringLiteral("0.0");
    std::int64_t size = 0;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        time = timeText(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        size = st.st_size;
    }
    // A 1000-byte /p/a.jpg modified at 5.5 s gives "/p/a.jpg|5.5|1000|320". The last field keeps
    // thumbnails made at another size limit from being found.
    return path + QLatin1Char('|') + time + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
           QString::number(kThumbnailDiskCacheSize);
}

QString ThumbnailDiskCache::key(const QString& sourcePath) {
    return QString::fromLatin1(
        QCryptographicHash::hash(keyText(sourcePath).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ThumbnailDiskCache::fileForKey(const QString& key) {
    return AppPaths::thumbnailsDirectory() + QLatin1Char('/') + key + QStringLiteral(".jpg");
}

QString ThumbnailDiskCache::transparentFileForKey(const QString& key) {
    return AppPaths::thumbnailsDirectory() + QLatin1Char('/') + key + QStringLiteral(".png");
}

std::optional<Bitmap> ThumbnailDiskCache::load(const QString& sourcePath) {
    startTrimOnce();
    const QString k = key(sourcePath);
    if (auto image = loadCacheFile(transparentFileForKey(k))) return image;
    return loadCacheFile(fileForKey(k));
}

void ThumbnailDiskCache::store(const Bitmap& thumbnail, const QString& sourcePath) {
    startTrimOnce();
    if (thumbnail.isNull()) return;
    const bool transparent = hasTransparency(thumbnail);
    const auto encoded = transparent ? encodePNG(thumbnail, std::nullopt)
                                     : encodeJPEG(thumbnail, std::nullopt, kThumbnailDiskCacheQuality);
    if (!encoded) return;
    if (!AppPaths::ensurePrivateDirectory(AppPaths::thumbnailsDirectory())) return;
    AtomicWriteOptions options;
    options.newFileMode = 0600;
    options.temporaryKind = transparent ? QStringLiteral(".png") : QStringLiteral(".jpg");
    const QString k = key(sourcePath);
    // The other form goes only after the write succeeded, so a failed write leaves the earlier
    // entry usable. Between the two steps both may exist, and load() then takes the PNG.
    if (writeFileAtomically(transparent ? transparentFileForKey(k) : fileForKey(k), *encoded, options))
        QFile::remove(transparent ? fileForKey(k) : transparentFileForKey(k));  // one entry a key
}

void ThumbnailDiskCache::removeKey(const QString& key) {
    // An empty key would otherwise name files called just ".jpg" and ".png" in the folder.
    if (key.isEmpty()) return;
    QFile::remove(fileForKey(key));
    QFile::remove(transparentFileForKey(key));
}

// Sums the files first and deletes only when the sum is over the limit. With a limit of 100 and
// files of 60, 50 and 30, oldest first, the total of 140 drops to 80 after one deletion and the
// loop stops.
int ThumbnailDiskCache::trim(std::int64_t byteLimit) {
    struct CacheFile {
        QString path;
        std::int64_t size;
        std::int64_t modified;  // nanoseconds
    };
    std::vector<CacheFile> files;
    std::int64_t total = 0;
    const QDir folder(AppPaths::thumbnailsDirectory());
    for (const QString& name :
         folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        struct stat st {};
        // lstat() does not follow links, so a link is neither counted nor deleted; a file that
        // vanished since the listing is skipped too.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back({path, std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
        total += st.st_size;
    }
    if (total <= byteLimit) return 0;
    std::sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) { return a.modified < b.modified; });
    int removed = 0;
    for (const CacheFile& f : files) {
        if (total <= byteLimit) break;
        // A file that cannot be deleted stays in the total, so newer ones go in its place.
        if (!QFile::remove(f.path)) continue;
        total -= f.size;
        ++removed;
    }
    return removed;
}

}  // namespace quill
