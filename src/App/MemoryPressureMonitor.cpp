/*
 * Answers a memory pressure event in two stages. The source's callback queues handle() on the
 * global thread pool, where the model caches are released and freed heap pages are returned;
 * handle() then queues notifyMainActor() for the main thread, where the notification is posted and
 * the workspaces shed their own data. One lock guards the creation of the source and another the
 * test purges, so replacing purges does not wait for start().
 */
#include "App/MemoryPressureMonitor.h"

#include "App/MacWorkspaceRegistry.h"
#include "Inpainting/CoreMLLaMaResolver.h"
#include "Platform/CrashReporter.h"
#include "Platform/Log.h"
#include "Platform/MemoryPressureSource.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/Colorize.h"
#include "Restoration/CoreMLDepthResolver.h"
#include "Restoration/DeblurService.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/LensBlurCache.h"
#include "Restoration/LensBlurDepth.h"
#include "Restoration/PersonDetection.h"
#include "Restoration/SegmentationModelResolver.h"
#include "Restoration/SuperResolution.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QMutex>
#include <QThreadPool>

#include <malloc.h>

#include <atomic>

#include <memory>

namespace quill::MemoryPressureMonitor {
namespace {

QMutex gStartLock;
std::unique_ptr<MemoryPressureSource> gSource;  // set once, under gStartLock

QMutex gPurgesLock;
std::vector<Purge> gTestPurges;
// Atomic because the source's callback reads it without taking a lock.
std::atomic<bool> gIgnoreSource{false};

const QLoggingCategory& pressureMonitorLog() { return logCategory("MemoryPressure"); }

// Returns a copy, so the lock is released before any purge runs and a purge may take its service's
// lock without holding this one.
std::vector<Purge> purges() {
    QMutexLocker lock(&gPurgesLock);
    return gTestPurges.empty() ? standardPurges() : gTestPurges;
}

}  // namespace

// The list is built anew on each call, and its order is the order of release, from the denoise
// model to the person detector.
std::vector<Purge> standardPurges() {
    return {
        {"denoise model", [] { DenoiseBakeService::releaseCachedModel(); }},
        {"deblur models", [] { DeblurService::releaseCachedModels(); }},
        {"colourisation model", [] { CoreMLColorizeResolver::releaseCachedModel(); }},
        {"inpainting resolver", [] { CoreMLLaMaResolver::releaseCachedModel(); }},
        {"super-resolution models", [] { CoreMLSuperResolver::releaseCachedModels(); }},
        {"depth resolver", [] { CoreMLDepthResolver::releaseCachedModel(); }},
        {"lens-blur depth model", [] { releaseVisionDepthModel(); }},
        {"lens-blur depth result", [] { LensBlurCache::reset(); }},
        {"segmentation models", [] { SegmentationModelResolver::releaseCachedModels(); }},
        {"person detector", [] { releaseCachedPersonDetector(); }},
    };
}

void setSourceEventsIgnoredForTesting(bool ignored) { gIgnoreSource = ignored; }

void setPurgesForTesting(std::vector<Purge> list) {
    QMutexLocker lock(&gPurgesLock);
    gTestPurges = std::move(list);
}

void start() {
    QMutexLocker lock(&gStartLock);
    if (gSource) return;
    // The callback only queues work, so the thread that reports the event is not held up by the
    // purges.
    gSource = std::make_unique<MemoryPressureSource>([] {
        if (!gIgnoreSource) simulate();
    });
}

const MemoryPressureSource* source() {
    QMutexLocker lock(&gStartLock);
    // The pointer stays valid after the lock is released, because the source is not replaced or
    // reset once set.
    return gSource.get();
}

// Two events close together can put two runs on different pool threads, so the release functions
// may be called concurrently.
void simulate() { QThreadPool::globalInstance()->start(&handle); }

void handle() {
    qCInfo(pressureMonitorLog()) << "Memory pressure: purging regenerable caches";
    for (const Purge& purge : purges()) purge.run();
    // This comes after the purges because the allocator may keep the memory they freed for reuse;
    // trimming earlier would miss it.
    malloc_trim(0);
    if (const auto reporter = crashReporter())
        reporter->addBreadcrumb({.category = QStringLiteral("memory"),
                                 .message = QStringLiteral("Memory pressure: purged ML caches"),
                                 .level = CrashReportLevel::warning,
                                 .timestamp = QDateTime::currentDateTimeUtc()});
    // Without an application object there is no event loop to queue on, and the main-thread stage
    // is skipped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &notifyMainActor, Qt::QueuedConnection);
}

void notifyMainActor() {
    NotificationCenter::shared().post(QString::fromUtf8(Notifications::kDidReceiveMemoryPressure));
    // A user looking at the application gets the emptied thumbnails back now
    // (only the cells on screen load); otherwise on the next activation.
    const bool active =
        QGuiApplication::applicationState() == Qt::ApplicationActive && QGuiApplication::focusWindow() != nullptr;
    for (MacWorkspaceModel* workspace : MacWorkspaceRegistry::liveWorkspaces()) {
        // Shedding comes before the reload; in the reverse order the fresh thumbnails could be
        // dropped again.
        workspace->handleMemoryPressure();
        if (active) workspace->reloadThumbnailsIfNeeded();
    }
}

}  // namespace quill::MemoryPressureMonitor
