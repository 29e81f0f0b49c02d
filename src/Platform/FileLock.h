#pragma once
#include <QString>

#include <chrono>
#include <expected>

#include "Platform/UniqueFd.h"

// An advisory lock shared between processes: flock(2) on a lock file beside the
// file it guards, held for one read-modify-write of that file.
//
// The kernel releases the lock when its holder's descriptor closes, however the
// holder ends (a crash or a kill included), so a lock file left behind never
// blocks anyone: the file is only where the lock lives, and it is never removed
// (removing it would let two processes lock two different files). The holder
// writes its process id into the file, for the message when a live holder keeps
// it too long.
//
// Waiting is bounded: acquire() retries until `timeout` passes and then fails,
// so a hung holder cannot freeze the caller. A zero timeout tries once. The
// default is long on purpose: a failed read-modify-write falls back to what is in
// memory, which two busy copies taking turns on a loaded machine must never reach
// (a dead holder never makes anyone wait, so only a hung live one costs the wait).
// Threads: flock locks belong to the open file, so two FileLocks on one path in
// the same process exclude each other as well.
namespace quill {

struct FileLockError {
    QString path;
    QString message;  // what failed, with the system's reason or the holder's process id
};

class FileLock {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    static std::expected<FileLock, FileLockError> acquire(const QString& lockPath,
                                                          std::chrono::milliseconds timeout = defaultTimeout);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    ~FileLock();  // releases the lock

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace quill
