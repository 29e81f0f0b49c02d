#include "Render/LUTCubeCache.h"

#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace quill {
namespace {

using FileStamp = LUTCubeCache::FileStamp;

FileStamp stampOf(const struct stat& info) {
    return {true, std::int64_t(info.st_size),
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + std::int64_t(info.st_mtim.tv_nsec)};
}

FileStamp currentStamp(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return {};
    return stampOf(info);
}

// The whole file, or none when it cannot be read or is larger than `maxBytes`
// (checked while reading too, in case it grows).
std::optional<QByteArray> readWholeFile(const QByteArray& path, std::int64_t maxBytes) {
    // Non-blocking so that a named pipe in the file's place cannot hang a render
    // thread; it is then refused as not a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) return std::nullopt;

    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= maxBytes) {
                // Full at the cap: one more byte means the file is over it.
                char probe;
                const ssize_t extra = ::read(fd, &probe, 1);
                if (extra == 0) break;
                if (extra < 0 && errno == EINTR) continue;
                return std::nullopt;
            }
            bytes.resize(std::min<qsizetype>(qsizetype(maxBytes), bytes.size() + 65536));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

}  // namespace

LUTCubeCache::LUTCubeCache(std::int64_t maxFileBytes) : maxFileBytes_(maxFileBytes) {}

LUTCubeCache& LUTCubeCache::shared() {
    // Never destroyed: render threads may still ask while the process exits.
    static auto* const instance = new LUTCubeCache();
    return *instance;
}

void LUTCubeCache::registerLUT(const QUuid& id, const QString& filePath, std::optional<PreparedLUT> prepared) {
    std::lock_guard lock(mutex_);
    entries_.insert(id, Entry{filePath, std::move(prepared), std::nullopt, ++registrations_});
}

void LUTCubeCache::remove(const QUuid& id) {
    std::lock_guard lock(mutex_);
    entries_.remove(id);
}

std::optional<PreparedLUT> LUTCubeCache::preparedLUT(const QUuid& id) {
    QString filePath;
    std::optional<FileStamp> failedStamp;
    std::uint64_t registration = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.constFind(id);
        if (it == entries_.cend()) return std::nullopt;
        if (it->prepared) return it->prepared;
        filePath = it->filePath;
        failedStamp = it->failedStamp;
        registration = it->registration;
    }

    // Outside the lock from here until the result is stored.
    const QByteArray nativePath = QFile::encodeName(filePath);
    const FileStamp stamp = currentStamp(nativePath);
    if (failedStamp && *failedStamp == stamp) return std::nullopt;

    std::optional<PreparedLUT> cube;
    if (const auto bytes = readWholeFile(nativePath, maxFileBytes_)) {
        const auto parsed = parseCubeLUT(*bytes, QFileInfo(filePath).fileName());
        if (parsed) {
            cube = parsed->prepared();
        } else {
            qCWarning(logCategory("LUTCubeCache"))
                << "Cannot prepare LUT" << filePath << ":" << parsed.error().message();
        }
    } else {
        qCWarning(logCategory("LUTCubeCache")) << "Cannot read LUT" << filePath;
    }

    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end() || it->registration != registration) return cube;  // removed or replaced meanwhile
    if (cube) {
        it->prepared = cube;
        it->failedStamp.reset();
    } else {
        it->failedStamp = stamp;
    }
    return cube;
}

}  // namespace quill
