/*
 * Produces one grid thumbnail through the contained decoder, which is given the disk cache, either
 * on the calling thread or on a small pool of its own.
 */
#include "Library/ThumbnailImageLoading.h"

#include "Library/ThumbnailDiskCache.h"
#include "Platform/Tasks.h"
#include "Render/ContainedDecoding.h"

#include <QMutex>
#include <QThread>
#include <QThreadPool>

namespace quill {
namespace {

QMutex gDecoderMutex;
ThumbnailImageDecoder gDecoder;

// Two threads match the two slots of the shared ThumbnailLoadLimiter.
QThreadPool& decodePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives for the whole process, like the limiter it serves
        p->setMaxThreadCount(2);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

}  // namespace

std::optional<Bitmap> loadThumbnailImage(const QString& path, const CancellationToken& cancellation) {
    ThumbnailImageDecoder decoder;
    {
        // The decoder is copied under the lock and called after it is released, so a long decode
        // blocks nobody and replacing the decoder cannot destroy one that is running.
        QMutexLocker lock(&gDecoderMutex);
        decoder = gDecoder;
    }
    if (decoder) return decoder(path, cancellation);
    ThumbnailDiskCache disk;
    auto thumbnail = containedThumbnail(path, kThumbnailDiskCacheSize, cancellation, &disk);
    if (!thumbnail || thumbnail->isNull()) return std::nullopt;
    return std::move(*thumbnail);
}

QFuture<std::optional<Bitmap>> startThumbnailImageLoad(const QString& path, const CancellationToken& cancellation) {
    // Path and token are captured by value because the job can outlive the caller's arguments.
    return runInPool([path, cancellation] { return loadThumbnailImage(path, cancellation); }, &decodePool());
}

void setThumbnailImageDecoderForTesting(ThumbnailImageDecoder decoder) {
    QMutexLocker lock(&gDecoderMutex);
    gDecoder = std::move(decoder);
}

}  // namespace quill
