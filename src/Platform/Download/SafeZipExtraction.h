#pragma once
#include <QString>

#include <expected>

// Unpacks a downloaded ZIP archive (libzip) into a folder, taking nothing from the
// archive on trust:
// - only regular files and folders: an entry whose Unix mode marks a link, device,
//   pipe or socket fails the whole extraction (no link is ever created);
// - only relative names that stay inside the folder: no absolute name, no ".",
//   ".." or empty component, no backslash, no NUL;
// - at most `maxEntries` entries and `maxBytes` uncompressed bytes in all, judged
//   from the central directory before anything is written, and again while
//   writing (an entry never yields more than it declared);
// - the archive's consistency is checked on opening (a truncated archive fails) and
//   every entry's CRC-32 while reading;
// - files are created new (O_EXCL, O_NOFOLLOW, mode 0600), so two entries of one
//   name fail instead of overwriting.
// Any violation stops the extraction with a failure; what was written so far stays
// in the folder, which the caller removes (it lives in the caller's work folder).
//
// Threads: any; blocking.
namespace quill::SafeZipExtraction {

enum class Failure { cannotOpen, tooManyEntries, tooLarge, unsafeEntry, damagedEntry, writeFailed };

struct Limits {
    qint64 maxEntries = 10'000;
    qint64 maxBytes = 4LL * 1024 * 1024 * 1024;
};

std::expected<void, Failure> extractAll(const QString& archive, const QString& folder, const Limits& limits);

// The name rule alone: true for a safe relative entry name; `isDirectory` tells a
// name ending in "/".
bool isSafeEntryName(const QByteArray& name, bool* isDirectory);

}  // namespace quill::SafeZipExtraction
