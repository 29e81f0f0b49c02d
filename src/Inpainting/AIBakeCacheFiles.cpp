/*
 * Names, reads, writes and removes the files of one cache folder. All paths derive from the folder
 * and a key, and the path builders do not check that key, so callers validate it first where it
 * comes from outside. Failures come back as none, false or zeros.
 */
#include "Inpainting/AIBakeCacheFiles.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/RegularFileRead.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace quill::AIBakeDiskCache {
namespace {

constexpr int kNewFileMode = 0600;  // the folder is private; so are its files
// Larger than the largest cache limit the user can choose (500 MB): no file of
// the cache can rightly be this large.
constexpr std::int64_t kMaxFileBytes = std::int64_t(512) << 20;

}  // namespace

// Uppercase digits are refused too, so a digest has just one accepted spelling.
bool isValidKey(const QString& key) {
    if (key.size() != 64) return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

QString imagePath(const QString& folder, const QString& key) { return folder + QLatin1Char('/') + key + QStringLiteral(".png"); }
// The pending image sits in the same folder as the final one, so a rename can put it in place in
// one step.
QString nextImagePath(const QString& folder, const QString& key) { return imagePath(folder, key) + QStringLiteral(".next"); }
QString recipePath(const QString& folder, const QString& key) { return folder + QLatin1Char('/') + key + QStringLiteral(".json"); }
QString indexPath(const QString& folder) { return folder + QStringLiteral("/index.json"); }

std::optional<QByteArray> readCacheFile(const QString& path) {
    auto bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

bool writeCacheFile(const QString& path, const QByteArray& bytes) {
    AtomicWriteOptions options;
    options.newFileMode = kNewFileMode;
    const auto written = writeFileAtomically(path, bytes, options);
    if (!written) qCWarning(logCategory("AIBakeCache")) << "cache write failed:" << written.error().message;
    return written.has_value();
}

// A time of 1718000000 s and 250000000 ns gives 1718000000.25. A double near that size has steps
// of about 240 ns, so closer times can coincide. Symbolic links are followed.
std::pair<double, qint64> fileDateAndSize(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0.0, 0};
    const double seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return {seconds, static_cast<qint64>(st.st_size)};
}

// Results of the removals are ignored because an entry may have only some of its files.
void removeEntryFiles(const QString& folder, const QString& key) {
    if (!isValidKey(key)) return;
    QFile::remove(imagePath(folder, key));
    QFile::remove(nextImagePath(folder, key));
    QFile::remove(recipePath(folder, key));
}

}  // namespace quill::AIBakeDiskCache
