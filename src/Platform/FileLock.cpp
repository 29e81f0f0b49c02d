/*
 * Takes an exclusive flock by polling, since flock itself has no time-out. acquire() opens the
 * lock file, retries until the deadline and then records its process id, which a waiter that gives
 * up reads through holderText(). The open descriptor carries the lock, so whoever owns the
 * descriptor owns the lock.
 */
#include "Platform/FileLock.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quill {
namespace {

QString lockErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

int openLockFile(const QByteArray& path) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    // A symbolic link at the path fails with ELOOP because of O_NOFOLLOW, and the read-only retry
    // below does not cover that error.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0600);
    // A lock file that cannot be written still takes a lock.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.constData(), O_RDONLY | flags);
    return fd;
}

QByteArray holderText(int fd) {
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return n > 0 ? QByteArray(buffer, n).trimmed() : QByteArray();
}

}  // namespace

std::expected<FileLock, FileLockError> FileLock::acquire(const QString& lockPath, std::chrono::milliseconds timeout) {
    const QByteArray path = QFile::encodeName(lockPath);
    UniqueFd fd(openLockFile(path));
    if (!fd.isValid()) return std::unexpected(FileLockError{lockPath, QStringLiteral("Cannot open the lock file: %1").arg(lockErrorText(errno))});

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::chrono::milliseconds pause{1};
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            return std::unexpected(FileLockError{lockPath, QStringLiteral("Cannot lock: %1").arg(lockErrorText(errno))});
        if (Clock::now() >= deadline) {
            const QByteArray holder = holderText(fd.get());
            return std::unexpected(FileLockError{
                lockPath, QStringLiteral("Still locked by process %1").arg(QString::fromLatin1(holder.isEmpty() ? "?" : holder))});
        }
        QThread::msleep(static_cast<unsigned long>(pause.count()));
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, so a waiter overshoots its deadline by
        // about one pause at most.
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    // For the message above in another process; a read-only lock file just stays silent.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, or "7" written over "12345" would leave old digits behind the new line.
    if (::ftruncate(fd.get(), 0) == 0) (void)!::pwrite(fd.get(), pid.constData(), size_t(pid.size()), 0);
    return FileLock(std::move(fd));
}

FileLock::~FileLock() {
    // An explicit unlock frees the lock even while a forked child still shares the open file;
    // closing this descriptor alone would not.
    if (fd_.isValid()) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace quill
