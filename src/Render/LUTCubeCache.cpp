#include "Render/LUTCubeCache.h"

#include "Platform/Log.h"
#include "Platform/RegularFileRead.h"

#include <QFileInfo>

namespace quill {
LUTCubeCache::LUTCubeCache(std::int64_t maxFileBytes) : maxFileBytes_(maxFileBytes) {}

LUTCubeCache& LUTCubeCache::shared() {
    // Never destroyed: render threads may still ask while the process exits.
    static auto* const instance = new LUTCubeCache();
    return *instance;
}

void LUTCubeCache::registerLUT(const QUuid& id, const QString& filePath, std::optional<PreparedLUT> prepared) {
    std::lock_guard lock(mutex_);
    entries_.insert(id, Entry{filePath, std::move(prepared), ++registrations_});
}

void LUTCubeCache::remove(const QUuid& id) {
    std::lock_guard lock(mutex_);
    entries_.remove(id);
}

std::optional<PreparedLUT> LUTCubeCache::preparedLUT(const QUuid& id) {
    QString filePath;
    std::uint64_t registration = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.constFind(id);
        if (it == entries_.cend()) return std::nullopt;
        if (it->prepared) return it->prepared;
        filePath = it->filePath;
        registration = it->registration;
    }

    // Outside the lock from here until the result is stored.
    std::optional<PreparedLUT> cube;
    if (const auto bytes = readRegularFile(filePath, maxFileBytes_)) {
        const auto parsed = parseCubeLUT(*bytes, QFileInfo(filePath).fileName());
        if (parsed) {
            cube = parsed->prepared();
        } else {
            qCDebug(logCategory("LUTCubeCache"))
                << "Cannot prepare LUT" << filePath << ":" << parsed.error().message();
        }
    } else {
        qCDebug(logCategory("LUTCubeCache")) << "Cannot read LUT" << filePath;
    }

    if (!cube) return std::nullopt;  // not remembered: the next request tries the file again
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it != entries_.end() && it->registration == registration) it->prepared = cube;  // else removed or replaced meanwhile
    return cube;
}

}  // namespace quill
