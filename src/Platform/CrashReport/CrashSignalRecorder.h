#pragma once
#include "Platform/CrashReporter.h"

#include <QString>

#include <vector>

// Records a crash (a fatal signal) so that it can be reported at the next launch.
//
// install(folder): first collects the records that earlier runs left in `folder`
// ("crash-<pid>.record" files no live process holds locked): a non-empty one
// becomes a fatal event, message "Crash: signal <n> (SIG<name>)", extras "signal"
// and "frames" (the return addresses, hexadecimal, innermost first); empty ones
// (runs that ended without a crash) are removed with them. Then it creates this
// run's record file (mode 0600, locked for the life of the process), reserves an
// alternate signal stack and handles SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP. Returns the events to capture; a second call returns nothing.
//
// The handler is async-signal-safe: it formats into a static buffer and write()s
// the pre-opened descriptor (no allocation, no lock, no stdio), then puts back the
// action that was installed before and raises the signal again, so the process
// ends the way it would have (a core dump, a sanitizer's report).
//
// Threads: install() once, early, from the main thread.
namespace quill::CrashSignalRecorder {

std::vector<CrashReportEvent> install(const QString& folder);

// The event a record's text stands for (exposed for tests).
CrashReportEvent eventFromRecord(const QByteArray& record);

}  // namespace quill::CrashSignalRecorder
