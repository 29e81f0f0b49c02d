/*
 * Turns a resource name into the path of an existing model file in one of two folders. Both
 * lookups share one name check and file test and differ only in how the folder is found. The
 * resources folder is worked out on each call: the override first, kept under a mutex, then the
 * environment, then the program's own place. No result is cached, so an added file or a changed
 * override counts at the next lookup.
 */
#include "Restoration/ModelLocations.h"

#include "Platform/AppPaths.h"
#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace quill {
namespace {

QMutex gMutex;
QString gResourcesOverride;

std::optional<QString> existingModelFile(const QString& folder, const QString& resourceName) {
    // An empty folder must stop here: QDir takes an empty path as the current directory, so a
    // model could be picked up from wherever the program was started.
    if (folder.isEmpty() || !isValidModelResourceName(resourceName)) return std::nullopt;
    const QString path = QDir(folder).filePath(resourceName + QLatin1Char('.') + QLatin1String(kModelFileExtension));
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

}  // namespace

bool isValidModelResourceName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString applicationResourcesDirectory() {
    {
        // The lock is held only while the override is copied out, not during the environment and
        // path lookups below.
        QMutexLocker lock(&gMutex);
        if (!gResourcesOverride.isEmpty()) return gResourcesOverride;
    }
    const QString fromEnvironment = qEnvironmentVariable("QUILL_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    // applicationDirPath() needs the application object; without one the folder is empty and
    // existingModelFile() finds nothing.
    if (!QCoreApplication::instance()) return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillmarrow"));
}

void setApplicationResourcesDirectory(const QString& path) {
    QMutexLocker lock(&gMutex);
    gResourcesOverride = path;
}

std::optional<QString> bundledModelURL(const QString& resourceName) {
    return existingModelFile(applicationResourcesDirectory(), resourceName);
}

std::optional<QString> optionalModelsDirectory() {
    if (AppPaths::applicationSupport().isEmpty()) return std::nullopt;
    const QString folder = AppPaths::modelsDirectory();
    if (auto made = AppPaths::ensurePrivateDirectory(folder); !made)
        qCDebug(logCategory("Models")) << "Cannot create the optional-model folder:" << made.error();
    return folder;
}

QString modelsFolderForPeople() {
    return QDir::toNativeSeparators(optionalModelsDirectory().value_or(applicationResourcesDirectory()));
}

std::optional<QString> installedModelURL(const QString& resourceName) {
    const auto folder = optionalModelsDirectory();
    if (!folder) return std::nullopt;
    return existingModelFile(*folder, resourceName);
}

bool isLaMaModelAvailable() { return bundledModelURL(QStringLiteral("LaMa")).has_value(); }

}  // namespace quill
