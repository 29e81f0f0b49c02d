#include "Platform/FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>

namespace quill {

std::expected<FileLock, QString> FileLock::acquire(const QString& lockFilePath, int newFileMode) {
    UniqueFd fd(::open(QFile::encodeName(lockFilePath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                       static_cast<mode_t>(newFileMode)));
    if (fd.get() < 0)
        return std::unexpected(QStringLiteral("Cannot open the lock file %1: %2")
                                   .arg(lockFilePath, QString::fromLocal8Bit(std::strerror(errno))));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return std::unexpected(QStringLiteral("Cannot lock %1: %2")
                                       .arg(lockFilePath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return FileLock(std::move(fd));
}

}  // namespace quill
