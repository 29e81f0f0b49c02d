/*
 * Creates a uniquely named folder and ties its removal to an object's lifetime. path_ marks
 * ownership: it is set only after mkdir() succeeds, and the destructor removes only what it names.
 */
#include "Platform/Download/PrivateWorkFolder.h"

#include "Platform/AppPaths.h"
#include "Platform/Log.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <filesystem>
#include <sys/stat.h>

namespace quill {

PrivateWorkFolder::PrivateWorkFolder(const QString& prefix) {
    const QString base = AppPaths::temporary();
    // mkdir() below creates just the last component, so its parent has to exist first.
    QDir().mkpath(base);
    const QString candidate = base + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // mkdir fails on an existing name (also a link), so the folder is always new.
    if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0) path_ = candidate;
    else qCWarning(logCategory("Download")) << "Cannot create the work folder" << candidate;
}

PrivateWorkFolder::~PrivateWorkFolder() {
    if (!path_.isEmpty()) removeWorkFolder(path_);
}

// Emptying path_ is what makes the destructor leave the folder alone.
QString PrivateWorkFolder::release() { return std::exchange(path_, QString()); }

bool removeWorkFolder(const QString& path) {
    if (path.isEmpty()) return true;
    std::error_code error;
    // This overload reports file system failures through `error` instead of throwing, which
    // matters because the destructor calls this function.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        qCWarning(logCategory("Download")) << "Cannot remove the work folder" << path << QString::fromStdString(error.message());
        return false;
    }
    return true;
}

}  // namespace quill
