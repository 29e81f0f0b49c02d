/*
 * Forwards thumbnail and property requests to the shared decode worker pool and turns its answers
 * into the caller's types, with a disk cache in front of thumbnails and file facts read in this
 * process.
 */
#include "Render/ContainedDecoding.h"

#include "Render/ImageOpenPreviewPayload.h"
#include "Render/ThumbnailDiskCaching.h"

#include <QFileInfo>

#include <cmath>

namespace quill {

std::expected<Bitmap, ContainedDecodeError> containedThumbnail(const QString& path, double maxPixelSize,
                                                               const CancellationToken& cancellation,
                                                               ThumbnailDiskCaching* cache) {
    const ContainedDecodeError cancelled{ContainedDecodeError::Kind::cancelled,
                                         {ImageIOError::Kind::cancelled, QStringLiteral("The request was cancelled")}};
    if (cancellation.isCancelled()) return std::unexpected(cancelled);
    // Compares the unrounded request: 319.6 is decoded at 320 below, yet neither reads nor fills
    // the cache.
    const bool usesCache = cache && maxPixelSize == kCachedGridThumbnailSize;
    if (usesCache) {
        if (auto cached = cache->load(path)) return std::move(*cached);
    }
    // NaN and infinities become 1, since converting them to int is undefined; 0.4 rounds to 0 and
    // is raised to 1.
    const int size = std::isfinite(maxPixelSize) ? int(std::clamp(std::round(maxPixelSize), 1.0, 1e6)) : 1;
    auto thumbnail = DecodeWorkerPool::shared().thumbnail(path, size, cancellation);
    if (!thumbnail) return thumbnail;
    if (cancellation.isCancelled()) return std::unexpected(cancelled);
    if (usesCache) cache->store(*thumbnail, path);
    return thumbnail;
}

std::optional<ImageProperties> containedImageProperties(const QString& path) {
    auto properties = DecodeWorkerPool::shared().properties(path);
    if (!properties) return std::nullopt;
    return std::move(*properties);
}

PhotoFileInfo containedPhotoFileInfo(const QString& path, std::optional<PixelSize> fallbackPixelSize) {
    const QFileInfo file(path);
    // A missing path or a directory gives no size, which stays distinct from an empty file's 0.
    const std::optional<std::int64_t> size =
        file.exists() && file.isFile() ? std::optional<std::int64_t>(file.size()) : std::nullopt;
    // Failed properties arrive here as nullopt, so the name and size are still passed on.
    return makePhotoFileInfo(file.fileName(), containedImageProperties(path), size, fallbackPixelSize);
}

}  // namespace quill
