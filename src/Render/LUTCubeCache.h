#pragma once
#include "Render/CubeLUT.h"
#include "Render/PreparedLUT.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <mutex>
#include <optional>

namespace quill {

// How the render chain's LUT stage asks for the cube of a LUT identifier.
class LUTProviding {
public:
    virtual ~LUTProviding() = default;
    // The prepared cube of `id`, or none when there is no usable cube. Never throws.
    virtual std::optional<PreparedLUT> preparedLUT(const QUuid& id) = 0;
};

// The shared map from LUT identifier to its `.cube` file and, once first asked
// for, its prepared cube. The LUT library registers and removes files (on the main
// thread); render threads ask for cubes. Any thread may call anything at any time.
//
// Concurrency: one mutex guards the map and is held only for map reads and
// writes: files are read and parsed outside it, so a slow parse never blocks
// registration, removal or requests for other LUTs. Each registration gets its own
// number, and a cube is stored only if the identifier is still
// registered under the number it was read for: a parse that finishes after its
// LUT was removed or re-registered can never bring back a stale cube. Two threads
// asking for the same unprepared LUT at once may both parse it; both get equal
// cubes and the last store wins.
//
// A file that cannot be read or parsed yields none, and the failure is not
// remembered: every request reads the file again, so a LUT whose file comes back
// (a disk mounted again, a copy finished) works without being registered again.
//
// Cubes are shared, not copied, and stay until their LUT is removed or registered
// again; the cache is not emptied under memory pressure.
class LUTCubeCache final : public LUTProviding {
public:
    explicit LUTCubeCache(std::int64_t maxFileBytes = kMaxCubeLUTFileBytes);

    // The one cache of the application, created on first use and kept until the
    // process ends.
    static LUTCubeCache& shared();

    // Registers (or replaces) the file of `id`. With a cube, that cube is served
    // from now on without reading the file; without one, any cube of `id` is
    // dropped and the next request reads the file. Never touches
    // the file.
    void registerLUT(const QUuid& id, const QString& filePath, std::optional<PreparedLUT> prepared = std::nullopt);
    // Forgets `id` (unknown identifiers are ignored).
    void remove(const QUuid& id);

    std::optional<PreparedLUT> preparedLUT(const QUuid& id) override;

private:
    struct Entry {
        QString filePath;
        std::optional<PreparedLUT> prepared;
        std::uint64_t registration = 0;
    };

    const std::int64_t maxFileBytes_;
    std::mutex mutex_;
    QHash<QUuid, Entry> entries_;
    std::uint64_t registrations_ = 0;
};

}  // namespace quill
