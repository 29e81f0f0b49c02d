#pragma once
#include "Platform/Cancellation.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"
#include "Render/DecodeWorkerPool.h"
#include "Render/PhotoFileInfo.h"

#include <QString>

#include <expected>
#include <optional>

// The reads of files that a person did not open on purpose (grid and filmstrip
// thumbnails, file facts for a sheet or listing), made in the shared decode worker
// (DecodeWorkerPool) so that a file no check foresaw costs at most the worker's
// limits. Each does what its in-process namesake in ImageOpenPreviewPayload.h does.
//
// THREADS. Any thread; each call blocks until the worker answers (DecodeWorkerPool).
namespace quill {

class ThumbnailDiskCaching;

// loadThumbnail through the worker: a request of exactly 320 pixels is served from
// `cache` when it holds one (no worker is asked) and stored there when made. A
// cancelled token stops the request before it is sent and again before the result
// is cached.
std::expected<Bitmap, ContainedDecodeError> containedThumbnail(const QString& path, double maxPixelSize,
                                                               const CancellationToken& cancellation = {},
                                                               ThumbnailDiskCaching* cache = nullptr);

// readImageProperties through the worker: none also when the worker failed on the file.
std::optional<ImageProperties> containedImageProperties(const QString& path);

// readPhotoFileInfo through the worker: always facts, as there.
PhotoFileInfo containedPhotoFileInfo(const QString& path, std::optional<PixelSize> fallbackPixelSize = std::nullopt);

}  // namespace quill
