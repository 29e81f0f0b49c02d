/*
 * Turns on crash reporting when a usable endpoint is set, and makes sure an exception that nobody
 * catches is reported before the process dies. The terminate handler reads the current exception,
 * derives a name and a reason from it, sends both through the shared reporter and then passes
 * control to the handler that was there before. Without a reporter the reporting calls do nothing.
 */
#include "App/CrashReporting.h"

#include "App/MemoryPressureMonitor.h"
#include "Platform/AppPaths.h"
#include "Platform/CrashReport/CrashSignalRecorder.h"
#include "Platform/CrashReport/OutboxCrashReporter.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QMutex>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quill::CrashReporting {
namespace {

const QLoggingCategory& crashReportingLog() { return logCategory("CrashReporter"); }

// Guards the installed flag and the previous handler, which any terminating thread may read.
QMutex gHandlerLock;
bool gHandlerInstalled = false;
std::terminate_handler gPreviousHandler = nullptr;

QString demangled(const char* mangled) {
    int status = 0;
    // The demangler allocates with malloc, so the buffer is released with free. For example,
    // "St13runtime_error" becomes "std::runtime_error"; on failure the mangled name is used as it
    // is.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

void uncaughtExceptionHandler() {
    reportUncaughtException(std::current_exception());
    std::terminate_handler previous = nullptr;
    {
        // The lock covers only the copy, so it is not held while the previous handler runs, which
        // normally does not return.
        QMutexLocker lock(&gHandlerLock);
        previous = gPreviousHandler;
    }
    if (previous) previous();
    else std::abort();
}

}  // namespace

std::optional<QString> crashReporterEndpoint() {
    const QByteArray variable = qgetenv(kEndpointVariable);
    // A non-empty environment variable wins over the stored setting; an empty one counts as unset.
    if (!variable.isEmpty()) return QString::fromUtf8(variable);
    return UserDefaults::standard().string(QString::fromLatin1(kEndpointKey));
}

void startCrashReporter() {
    const std::optional<QString> endpoint = crashReporterEndpoint();
    if (endpoint && !endpoint->isEmpty()) {
        const QUrl url(*endpoint, QUrl::StrictMode);
        if (!StreamedDownload::isAllowedAddress(url)) {
            qCWarning(crashReportingLog()) << "Crash reporting off: the endpoint is not an https address";
        } else {
            const QString folder = AppPaths::crashReportsDirectory();
            auto reporter = std::make_shared<OutboxCrashReporter>(
                OutboxCrashReporter::Options{.endpoint = url, .outboxFolder = folder, .homePath = QDir::homePath()});
            setCrashReporter(reporter);
            // Events returned by install() go straight to the reporter, which therefore has to
            // exist first.
            for (const CrashReportEvent& crash : CrashSignalRecorder::install(folder)) reporter->captureEvent(crash);
            installUncaughtExceptionHandler();
        }
    }
    MemoryPressureMonitor::start();
}

void installUncaughtExceptionHandler() {
    QMutexLocker lock(&gHandlerLock);
    // A second set_terminate would return our own handler as the previous one, and the handler
    // would then call itself without end.
    if (gHandlerInstalled) return;
    gHandlerInstalled = true;
    gPreviousHandler = std::set_terminate(&uncaughtExceptionHandler);
}

bool isUncaughtExceptionHandlerInstalled() {
    QMutexLocker lock(&gHandlerLock);
    return gHandlerInstalled;
}

void reportException(const QString& name, const QString& reason) {
    const auto reporter = crashReporter();
    if (!reporter) return;
    try {
        const QString message = name + QStringLiteral(": ") + reason;
        reporter->addBreadcrumb({.category = QStringLiteral("exception"),
                                 .message = message,
                                 .level = CrashReportLevel::fatal,
                                 .timestamp = QDateTime::currentDateTimeUtc()});
        CrashReportEvent event;
        event.level = CrashReportLevel::fatal;
        event.message = message;
        event.extras.insert(QStringLiteral("ns_exception_name"), name);
        event.extras.insert(QStringLiteral("ns_exception_reason"), reason);
        reporter->captureMessage(event);
        // Flushed before returning, because the caller may be the terminate handler and the
        // process is about to end.
        reporter->flush(kExceptionFlushSeconds);
    } catch (...) {
        // Reporting must never add a failure of its own (out of memory while building the report).
    }
}

// An exception_ptr can only be inspected by rethrowing it. typeid on the caught reference gives
// the derived type; something like throw 42 ends up as "unknown exception" with an empty reason.
QString exceptionName(std::exception_ptr exception) {
    if (!exception) return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return demangled(typeid(e).name());
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
}

QString exceptionReason(std::exception_ptr exception) {
    if (!exception) return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

void reportUncaughtException(std::exception_ptr exception) {
    // Null when terminate was called without an active exception; nothing is reported then.
    if (!exception) return;
    reportException(exceptionName(exception), exceptionReason(exception));
}

}  // namespace quill::CrashReporting
