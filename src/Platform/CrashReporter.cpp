/*
 * Keeps the process's reporter behind a mutex; callers receive their own shared_ptr, so replacing
 * it never destroys one they still hold.
 */
#include "Platform/CrashReporter.h"

#include <QMutex>

namespace quill {
namespace {

QMutex gReporterMutex;
std::shared_ptr<CrashReporter> gReporter;

}  // namespace

std::shared_ptr<CrashReporter> crashReporter() {
    QMutexLocker lock(&gReporterMutex);
    return gReporter;
}

void setCrashReporter(std::shared_ptr<CrashReporter> reporter) {
    QMutexLocker lock(&gReporterMutex);
    gReporter = std::move(reporter);
}

}  // namespace quill
