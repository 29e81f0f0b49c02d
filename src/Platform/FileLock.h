#pragma once
#include "Platform/UniqueFd.h"

#include <QString>

#include <expected>

// An exclusive advisory lock shared by every process that takes it on the same
// lock file (flock(2)): a read-modify-write of a shared file done while holding it
// never interleaves with another one, in this process or in another.
//
// The lock file is created when missing (empty, with the given permissions) and is
// never removed: removing it while another process waits on it would let a third
// lock a new file of the same name. It must therefore not live inside a folder that
// gets deleted as a whole. The kernel drops the lock when its holder exits or is
// killed, so a lock left by a dead process never blocks anyone.
//
// Threads: flock locks belong to an open file, so two FileLocks in one process
// exclude each other too; acquire() blocks the calling thread until it holds the
// lock. A symbolic link at the lock file's path is not followed.
namespace quill {

class FileLock {
public:
    // Blocks until the lock is held. Fails (with the system's reason) when the lock
    // file cannot be opened or created.
    static std::expected<FileLock, QString> acquire(const QString& lockFilePath, int newFileMode = 0600);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    ~FileLock() = default;  // closing the file releases the lock

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace quill
