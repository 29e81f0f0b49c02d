#include "Render/LUTCubeCache.h"

#include "Platform/Log.h"
#include "Platform/RegularFileRead.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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
    if (const auto bytes = readRegularFile(filePath, maxFileBytes_)) {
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
