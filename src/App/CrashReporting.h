#pragma once
#include <QString>

#include <exception>
#include <optional>

// Crash reporting's hookup in the application shell.
//
// crashReporterEndpoint(): the environment variable QUILLMARROW_CRASH_ENDPOINT when
// it is set and not empty, else the setting "quillmarrow.crashReporter.endpoint.v1"
// when it holds text (which may be empty), else none. No endpoint is built in.
//
// startCrashReporter(), once at launch: with a non-empty endpoint that is an https
// address, starts OutboxCrashReporter (outbox AppPaths::crashReportsDirectory(),
// the home folder shown as "~"), records fatal signals for the next launch
// (CrashSignalRecorder; crashes left by the last run are captured now) and
// installs the uncaught-exception handler. Any other endpoint leaves reporting off
// (an address that is not https is logged, never its text). In every case the
// memory-pressure monitor starts afterwards.
//
// Exceptions are reported the same way from both places that see them:
//   - deliverReportingExceptions(): the application object's event delivery; an
//     exception that escapes an event handler is reported and delivery goes on
//     (the event counts as not handled);
//   - installUncaughtExceptionHandler(): chains std::set_terminate once per
//     process; the handler reports the exception in flight, then calls the
//     handler installed before it.
// reportException(name, reason): breadcrumb (fatal, "exception", "name: reason"),
// then the message captured with level fatal and extras "ns_exception_name" and
// "ns_exception_reason", then a flush of at most 2 s. Name: the exception's
// demangled dynamic type ("unknown exception" for one that is not a
// std::exception); reason: what() ("" when there is none). Nothing happens without
// a running reporter. Never throws.
namespace quill::CrashReporting {

inline constexpr char kEndpointVariable[] = "QUILLMARROW_CRASH_ENDPOINT";
inline constexpr char kEndpointKey[] = "quillmarrow.crashReporter.endpoint.v1";
inline constexpr double kExceptionFlushSeconds = 2.0;

std::optional<QString> crashReporterEndpoint();
void startCrashReporter();

void installUncaughtExceptionHandler();
bool isUncaughtExceptionHandlerInstalled();

void reportException(const QString& name, const QString& reason);
// Reports `exception` (nothing for a null one).
void reportUncaughtException(std::exception_ptr exception);
// The name and reason reportException() is given for an exception.
QString exceptionName(std::exception_ptr exception);
QString exceptionReason(std::exception_ptr exception);

// Runs `deliver` (an event delivery returning whether the event was handled); an
// exception escaping it is reported and the result is false. A template, so that
// the application's per-event path allocates nothing.
template <typename Deliver>
bool deliverReportingExceptions(Deliver&& deliver) {
    try {
        return deliver();
    } catch (...) {
        reportUncaughtException(std::current_exception());
        return false;
    }
}

}  // namespace quill::CrashReporting
