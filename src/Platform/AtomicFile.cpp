#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

QMutex gHookMutex;
std::function<bool(const QString&)> gHook;
std::function<int(const QString&, AtomicWriteStep)> gFault;

int injectedFault(const QString& path, AtomicWriteStep step) {
    QMutexLocker lock(&gHookMutex);
    return gFault ? gFault(path, step) : 0;
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

using Fd = UniqueFd;

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

void setAtomicWriteHookForTesting(std::function<bool(const QString&)> hook) {
    QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}

void setAtomicWriteFaultForTesting(std::function<int(const QString&, AtomicWriteStep)> fault) {
    QMutexLocker lock(&gHookMutex);
    gFault = std::move(fault);
}

std::expected<void, AtomicWriteError> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                          const AtomicWriteOptions& options) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray name = QFile::encodeName(info.fileName());
    auto fail = [&](const QString& what, int err) {
        return std::unexpected(AtomicWriteError{path, err ? QStringLiteral("%1: %2").arg(what, systemError(err)) : what});
    };
    if (name.isEmpty()) return fail(QStringLiteral("No file name"), 0);

    int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (options.refuseSymlinkedFolder) dirFlags |= O_NOFOLLOW;
    Fd dir(::open(QFile::encodeName(folder).constData(), dirFlags));
    if (dir.get() < 0) return fail(QStringLiteral("Cannot open folder %1").arg(folder), errno);

    // Keep the mode of the file being replaced; never write through a symlink at the target.
    int mode = options.newFileMode;
    struct stat st {};
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode) && options.refuseSymlinkedFolder)
            return fail(QStringLiteral("Refusing to replace a symbolic link"), 0);
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }

    if (const int err = injectedFault(path, AtomicWriteStep::create))
        return fail(QStringLiteral("Cannot create a temporary file"), err);
    QByteArray tmpName;
    Fd tmp;
    for (int attempt = 0; attempt < 16 && tmp.get() < 0; ++attempt) {
        tmpName = "." + name.left(200) + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        tmp.reset(::openat(dir.get(), tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (tmp.get() < 0 && errno != EEXIST) return fail(QStringLiteral("Cannot create a temporary file"), errno);
    }
    if (tmp.get() < 0) return fail(QStringLiteral("Cannot create a temporary file"), EEXIST);

    auto discard = [&](const QString& what, int err) {
        ::unlinkat(dir.get(), tmpName.constData(), 0);
        return fail(what, err);
    };
    if (const int err = injectedFault(path, AtomicWriteStep::write)) {
        writeAll(tmp.get(), bytes.constData(), bytes.size() / 2);  // the disk filled part-way
        return discard(QStringLiteral("Write failed"), err);
    }
    if (!writeAll(tmp.get(), bytes.constData(), bytes.size())) return discard(QStringLiteral("Write failed"), errno);
    if (::fchmod(tmp.get(), static_cast<mode_t>(mode)) != 0) return discard(QStringLiteral("Cannot set permissions"), errno);
    if (const int err = injectedFault(path, AtomicWriteStep::flush)) return discard(QStringLiteral("Flush failed"), err);
    if (::fsync(tmp.get()) != 0) return discard(QStringLiteral("Flush failed"), errno);
    if (::close(tmp.release()) != 0) return discard(QStringLiteral("Close failed"), errno);

    {
        QMutexLocker lock(&gHookMutex);
        if (gHook && !gHook(path)) return discard(QStringLiteral("Interrupted before rename"), 0);
    }
    if (const int err = injectedFault(path, AtomicWriteStep::rename)) return discard(QStringLiteral("Rename failed"), err);
    if (::renameat(dir.get(), tmpName.constData(), dir.get(), name.constData()) != 0)
        return discard(QStringLiteral("Rename failed"), errno);
    ::fsync(dir.get());  // make the rename itself durable; failure here loses nothing already visible
    return {};
}

}  // namespace quill
