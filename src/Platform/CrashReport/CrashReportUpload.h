#pragma once
#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <chrono>

// Sends one report: an HTTP POST of its JSON ("Content-Type: application/json")
// to the endpoint. Only addresses StreamedDownload::isAllowedAddress accepts are
// used (https with the system's certificate checks; tests may allow
// http://127.0.0.1); redirects are not followed, no cookies, no cache.
//
// Result: sent (a 2xx reply); rejected (the address is not allowed); failed (no
// reply, a time-out after `timeout`, a stop request, or a status outside 2xx). The
// endpoint is never logged: it may carry an access token.
//
// Threads: blocks the calling thread, which runs its own event loop for the
// transfer; `stop`, when given and set, ends the wait within about 20 ms.
namespace quill {

enum class CrashReportUploadResult { sent, rejected, failed };

CrashReportUploadResult uploadCrashReport(const QUrl& endpoint, const QByteArray& report,
                                          std::chrono::milliseconds timeout, const std::atomic<bool>* stop = nullptr);

}  // namespace quill
