/*
 * Reads a whole file under a size cap through one descriptor, so the checks and the reading
 * concern the same file. The size from fstat() refuses large files early and sets the first
 * buffer, but the loop goes on until read() reports the end.
 */
#include "Platform/RegularFileRead.h"

#include "Platform/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quill {

std::expected<QByteArray, RegularFileReadError> readRegularFile(const QString& path, std::int64_t maxBytes) {
    using Kind = RegularFileReadError::Kind;
    const QByteArray encoded = QFile::encodeName(path);
    const UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isValid()) {
        const int error = errno;
        return std::unexpected(RegularFileReadError{error == ENOENT ? Kind::notFound : Kind::readFailed, error});
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(RegularFileReadError{Kind::readFailed, errno});
    if (!S_ISREG(info.st_mode)) return std::unexpected(RegularFileReadError{Kind::notRegularFile, 0});
    if (info.st_size > maxBytes) return std::unexpected(RegularFileReadError{Kind::tooLarge, 0});

    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        // A full buffer does not prove the end, as the file may have grown or reported size 0.
        // With a cap of 100000 and size 0 the buffer grows to 65536, then to 100000.
        if (filled == bytes.size()) {
            if (bytes.size() >= maxBytes) {
                // Full at the cap: one more byte means the file is over it.
                char probe;
                const ssize_t extra = ::read(fd.get(), &probe, 1);
                if (extra == 0) break;
                // The buffer is still full, so an interrupted probe is simply tried again.
                if (extra < 0 && errno == EINTR) continue;
                if (extra < 0) return std::unexpected(RegularFileReadError{Kind::readFailed, errno});
                return std::unexpected(RegularFileReadError{Kind::tooLarge, 0});
            }
            bytes.resize(std::min<qsizetype>(qsizetype(maxBytes), bytes.size() + 65536));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(RegularFileReadError{Kind::readFailed, errno});
        }
        filled += got;
    }
    // Cuts off what was never filled, after a growth step or when the file shrank.
    bytes.truncate(filled);
    return bytes;
}

}  // namespace quill
