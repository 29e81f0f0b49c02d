/*
 * Works out the program's folders and creates folders on request. The product paths are built from
 * three roots, each of which looks up the test root at every call, so a redirection takes effect
 * at once for later calls but not for paths already handed out. Only ensurePrivateDirectory()
 * touches the disk to create anything.
 */
#include "Platform/AppPaths.h"

#include "Platform/AppInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quill::AppPaths {
namespace {

// Guards gTestRoot, which is read and set from the functions below.
QMutex gPathsMutex;
QString gTestRoot;

QString rootOr(const char* sub, QStandardPaths::StandardLocation location) {
    {
        // The lock covers only the look at the test root and is released before Qt is asked for
        // the real location.
        QMutexLocker lock(&gPathsMutex);
        if (!gTestRoot.isEmpty()) return gTestRoot + QLatin1Char('/') + QLatin1String(sub);
    }
    return QStandardPaths::writableLocation(location);
}

}  // namespace

QString applicationSupport() { return rootOr("data", QStandardPaths::GenericDataLocation); }
QString caches() { return rootOr("cache", QStandardPaths::GenericCacheLocation); }
QString temporary() { return rootOr("tmp", QStandardPaths::TempLocation); }

QString modelsDirectory() { return applicationSupport() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral("/Models"); }
QString crashReportsDirectory() {
    return applicationSupport() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral("/CrashReports");
}
QString lutsDirectory() { return applicationSupport() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral("/LUTs"); }
QString aiBakesDirectory() {
    return applicationSupport() + QLatin1Char('/') + AppInfo::bundleIdentifier() + QStringLiteral("/AIBakes/v1");
}
QString thumbnailsDirectory() {
    return caches() + QLatin1Char('/') + AppInfo::bundleIdentifier() + QStringLiteral("/Thumbnails/v2");
}
QString optimizedModelsDirectory() {
    return caches() + QLatin1Char('/') + AppInfo::bundleIdentifier() + QStringLiteral("/OptimizedModels/v1");
}

std::expected<QString, QString> ensurePrivateDirectory(const QString& path) {
    if (path.isEmpty()) return std::unexpected(QStringLiteral("No folder given"));
    // A relative path is resolved against the current folder, and "." and ".." are removed, so the
    // walk below meets only real names.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // Walk from the root down so each component we create gets 0700.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        // stat() follows links, so a symbolic link to a folder is accepted as an existing
        // component.
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return std::unexpected(QStringLiteral("%1 is not a folder").arg(current));
            continue;
        }
        // EEXIST is no failure, since another process may create the same folder between the
        // stat() and this call.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(QStringLiteral("Could not create %1: %2").arg(current, QString::fromLocal8Bit(std::strerror(errno))));
        ::chmod(native.constData(), 0700);  // the umask may have removed bits we asked for; never add more
    }
    return clean;
}

void setTestRoot(const QString& root) {
    QMutexLocker lock(&gPathsMutex);
    gTestRoot = root;
}

QString testRoot() {
    QMutexLocker lock(&gPathsMutex);
    return gTestRoot;
}

}  // namespace quill::AppPaths
