#pragma once
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

// The decode behind every grid thumbnail: the image at most 320 pixels on its
// longer side, upright, served from and stored in the shared ThumbnailDiskCache;
// for a camera RAW file, its largest embedded preview. The file is decoded in the
// decode worker (ContainedDecoding.h), so one that runs past the worker's limits costs
// at most those. None when the file cannot be opened or decoded, a RAW file has no
// readable preview, the worker failed on it (or could not be started), or the token
// is cancelled.
//
// THREADS. loadThumbnailImage() runs on the calling thread (any);
// startThumbnailImageLoad() runs it on a low-priority pool of its own, whose
// result a main-thread coroutine awaits. Cancelling the token stops the decode
// before it opens the file and before its result is stored.
namespace quill {

std::optional<Bitmap> loadThumbnailImage(const QString& path, const CancellationToken& cancellation = {});
QFuture<std::optional<Bitmap>> startThumbnailImageLoad(const QString& path, const CancellationToken& cancellation);

// Test hook: replaces the decode (an empty function restores it).
using ThumbnailImageDecoder = std::function<std::optional<Bitmap>(const QString& path, const CancellationToken&)>;
void setThumbnailImageDecoderForTesting(ThumbnailImageDecoder decoder);

}  // namespace quill
