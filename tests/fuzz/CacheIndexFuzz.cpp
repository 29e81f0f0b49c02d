// The AI result cache's index file: whatever "index.json" holds, trimming and
// recording an entry never touch a file outside the cache folder, and the entry
// recorded is in the index written.
#include "FuzzSupport.h"

#include "Inpainting/AIBakeDiskCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kKey = QStringLiteral("ab").repeated(32);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const auto folder = AIBakeDiskCache::cacheDirectory();
    fuzz::require(folder.has_value(), "a cache folder");
    QDir().mkpath(*folder);
    // A file beside the cache folder that a crafted key might try to reach.
    const QString outside = QFileInfo(*folder).absolutePath() + QStringLiteral("/outside.png");
    {
        QFile marker(outside);
        if (!marker.exists() && marker.open(QIODevice::WriteOnly)) marker.write("keep");
    }
    {
        QFile index(*folder + QStringLiteral("/index.json"));
        fuzz::require(index.open(QIODevice::WriteOnly | QIODevice::Truncate), "the index is writable");
        index.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AIBakeDiskCache::trimToLimit();
    AIBakeDiskCache::touchIndexEntry(kKey, kKey, 1000);
    {
        QFile index(*folder + QStringLiteral("/index.json"));
        fuzz::require(index.open(QIODevice::ReadOnly), "an index is written");
        const QJsonDocument written = QJsonDocument::fromJson(index.readAll());
        bool listed = false;
        for (const QJsonValue& entry : written.object().value(QStringLiteral("entries")).toArray())
            listed = listed || entry.toObject().value(QStringLiteral("key")).toString() == kKey;
        fuzz::require(listed, "the recorded entry is listed");
    }
    AIBakeDiskCache::trimToLimit();
    fuzz::require(QFile::exists(outside), "nothing outside the folder is removed");
    return 0;
}
