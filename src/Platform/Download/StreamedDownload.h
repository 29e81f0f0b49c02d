#pragma once
#include "Platform/Cancellation.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>

// Downloads one address into a new file, streaming: the body goes to disk as it
// arrives (Qt's read buffer is held at 1 MiB), never into memory as a whole.
//
// Rules:
// - Only absolute "https://" addresses with a host are fetched; a test may allow
//   "http://127.0.0.1". Redirects follow Qt's no-less-safe policy (never from
//   https to http); no cookies, nothing read from or written to a cache.
// - The HTTP status must lie in 200…299.
// - The transfer fails after `inactivityTimeout` without data, once the body
//   exceeds `maxBytes`, and when fewer bytes arrive than the server announced.
// - The destination is created new (an existing file is a failure) and flushed to
//   disk before success is reported. On failure the caller removes it (it lives in
//   the caller's work folder).
//
// Progress: onProgress(received, total) for each progress signal of the transfer;
// total is -1 when the server sends no length. It runs on the calling thread.
//
// Threads: blocks the calling thread, which runs its own event loop for the
// transfer; call it off the main thread. Cancelling the token aborts the transfer
// within about 20 ms (Failure::cancelled).
namespace quill::StreamedDownload {

enum class Failure {
    addressRefused,    // not https (see Rules)
    transferFailed,    // network error, time-out, early end of the body
    httpStatus,        // a status outside 200…299
    tooLarge,          // more than maxBytes
    cancelled,         // the token was cancelled during the transfer
    fileWriteFailed,   // the destination could not be created, written or flushed
};

inline constexpr std::chrono::milliseconds kDefaultInactivityTimeout = std::chrono::seconds(60);

struct Options {
    qint64 maxBytes = 0;  // required, > 0
    std::chrono::milliseconds inactivityTimeout{0};  // 0: kDefaultInactivityTimeout (or the test override)
    std::function<void(qint64 received, qint64 total)> onProgress;
    CancellationToken cancel;
};

struct Outcome {
    qint64 bytes = 0;           // written to the destination
    qint64 contentLength = -1;  // as announced by the server, -1 when none
    int httpStatus = 0;
};

std::expected<Outcome, Failure> toFile(const QUrl& url, const QString& destination, const Options& options);

// True for an address toFile() would fetch.
bool isAllowedAddress(const QUrl& url);

// Test hooks: allow plain http to 127.0.0.1; replace the default inactivity
// timeout (zero restores it).
void setAllowLoopbackHttpForTesting(bool allow);
void setInactivityTimeoutForTesting(std::chrono::milliseconds timeout);

}  // namespace quill::StreamedDownload
