#include "Platform/FreedesktopTrash.h"

#include "Platform/AppPaths.h"
#include "Platform/UniqueFd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

QMutex gTopMutex;
std::function<std::optional<QString>(const QString&)> gMountTop;

std::unexpected<FileOps::Error> failure(int code, const QString& what, const QString& path) {
    return std::unexpected(FileOps::Error{
        code, QStringLiteral("Cannot move to the Trash: %1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)))});
}

std::optional<QString> testMountTop(const QString& folder) {
    QMutexLocker lock(&gTopMutex);
    return gMountTop ? gMountTop(folder) : std::nullopt;
}

// The user's data folder, or empty when there is none (no absolute path).
QString dataHome() {
    const QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (xdg.startsWith(QLatin1Char('/'))) return QDir::cleanPath(xdg);
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (home.startsWith(QLatin1Char('/'))) return QDir::cleanPath(home + QStringLiteral("/.local/share"));
    return QString();
}

std::optional<dev_t> deviceOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// The device of `path`, or of its nearest existing folder.
std::optional<dev_t> deviceOfNearest(QString path) {
    for (;;) {
        if (const auto device = deviceOf(path)) return device;
        if (path == QLatin1String("/") || path.isEmpty()) return std::nullopt;
        path = QFileInfo(path).path();
    }
}

// The top folder of the mount holding `folder` (a real folder, links resolved).
QString mountTop(const QString& folder, dev_t device) {
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString up = QFileInfo(top).path();
        if (deviceOf(up) != device) break;
        top = up;
    }
    return top;
}

// Opens the folder `name` in `parent` (making it 0700 when missing) and checks
// that it is a folder (a link only when `followLink`), owned by the user and
// writable.
std::expected<UniqueFd, int> openTrashFolder(int parent, const QByteArray& name, bool followLink = false) {
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    UniqueFd fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
    if (!fd.isValid()) return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::unexpected(EPERM);
    if (::faccessat(parent, name.constData(), W_OK | X_OK, AT_EACCESS) != 0) return std::unexpected(errno);
    return fd;
}

struct TrashFolders {
    QString path;
    UniqueFd files;
    UniqueFd info;
    QString top;  // the mount's top folder ("Path=" relative to it), or empty for the home Trash
};

std::expected<TrashFolders, int> openTrash(int parent, const QByteArray& name, const QString& path, const QString& top) {
    // The user may have made the home Trash a link; a mount's never is one.
    auto trash = openTrashFolder(parent, name, top.isEmpty());
    if (!trash) return std::unexpected(trash.error());
    auto files = openTrashFolder(trash->get(), "files");
    if (!files) return std::unexpected(files.error());
    auto info = openTrashFolder(trash->get(), "info");
    if (!info) return std::unexpected(info.error());
    return TrashFolders{path, std::move(*files), std::move(*info), top};
}

std::expected<TrashFolders, int> homeTrash(const QString& home) {
    if (!AppPaths::ensurePrivateDirectory(home)) return std::unexpected(EACCES);
    const UniqueFd dir(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) return std::unexpected(errno);
    return openTrash(dir.get(), "Trash", home + QStringLiteral("/Trash"), QString());
}

std::expected<TrashFolders, int> mountTrash(const QString& top) {
    const UniqueFd dir(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) return std::unexpected(errno);
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    struct stat shared {};
    if (::fstatat(dir.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        const UniqueFd sharedFd(::openat(dir.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.isValid())
            if (auto trash = openTrash(sharedFd.get(), uid, top + QStringLiteral("/.Trash/") + QString::fromLatin1(uid), top))
                return trash;
    }
    const QByteArray own = ".Trash-" + uid;
    return openTrash(dir.get(), own, top + QLatin1Char('/') + QString::fromLatin1(own), top);
}

QByteArray nameAt(const QByteArray& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return name + '.' + QByteArray::number(n);
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

}  // namespace

std::expected<QString, FileOps::Error> moveToFreedesktopTrash(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray source = QFile::encodeName(absolute);
    const QByteArray name = QFile::encodeName(QFileInfo(absolute).fileName());
    struct stat st {};
    if (name.isEmpty() || ::lstat(source.constData(), &st) != 0)
        return failure(name.isEmpty() ? EINVAL : errno, QStringLiteral("cannot read"), path);
    const QString folder = [&] {
        const QString parent = QFileInfo(absolute).path();
        const QString canonical = QFileInfo(parent).canonicalFilePath();
        return canonical.isEmpty() ? parent : canonical;
    }();

    std::expected<TrashFolders, int> trash = std::unexpected(ENOENT);
    if (const auto top = testMountTop(folder)) {
        trash = mountTrash(*top);
    } else {
        const QString home = dataHome();
        const auto homeDevice = home.isEmpty() ? std::nullopt : deviceOfNearest(home);
        if (homeDevice && *homeDevice == st.st_dev)
            trash = homeTrash(home);
        else
            trash = mountTrash(mountTop(folder, st.st_dev));
    }
    if (!trash) return failure(trash.error(), QStringLiteral("no usable Trash for"), path);

    // A mount's Trash records the path below its top folder, spelled without links.
    const QString top = trash->top == QLatin1String("/") ? QString() : trash->top;
    const QString real = QDir::cleanPath(folder + QLatin1Char('/') + QFileInfo(absolute).fileName());
    const QByteArray recorded = trash->top.isEmpty() || !real.startsWith(top + QLatin1Char('/'))
                                    ? source
                                    : QFile::encodeName(real.mid(top.size() + 1));
    const QByteArray info = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                            "\n";
    constexpr int kNames = 1000;
    for (int n = 1; n <= kNames; ++n) {
        const QByteArray entry = nameAt(name, n);
        const QByteArray infoName = entry + ".trashinfo";
        UniqueFd fd(::openat(trash->info.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600));
        if (!fd.isValid()) {
            if (errno == EEXIST) continue;
            return failure(errno, QStringLiteral("cannot write the Trash's record of"), path);
        }
        const auto dropInfo = [&] { ::unlinkat(trash->info.get(), infoName.constData(), 0); };
        if (!writeFully(fd.get(), info.constData(), std::size_t(info.size())) || ::fsync(fd.get()) != 0 ||
            ::close(fd.release()) != 0) {
            const int e = errno;
            dropInfo();
            return failure(e, QStringLiteral("cannot write the Trash's record of"), path);
        }
        int moved = ::renameat2(AT_FDCWD, source.constData(), trash->files.get(), entry.constData(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No such rename here: the name is ours by its .trashinfo, unless a file
            // was left in "files" without one.
            struct stat there {};
            if (::fstatat(trash->files.get(), entry.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                moved = ::renameat(AT_FDCWD, source.constData(), trash->files.get(), entry.constData());
        }
        if (moved != 0) {
            const int e = errno;
            dropInfo();
            if (e == EEXIST) continue;
            return failure(e, QStringLiteral("cannot move"), path);
        }
        ::fsync(trash->files.get());
        ::fsync(trash->info.get());
        return trash->path + QStringLiteral("/files/") + QFile::decodeName(entry);
    }
    return failure(EEXIST, QStringLiteral("no free name in the Trash for"), path);
}

void setTrashMountTopForTesting(std::function<std::optional<QString>(const QString&)> top) {
    QMutexLocker lock(&gTopMutex);
    gMountTop = std::move(top);
}

}  // namespace quill
