/*
 * Makes real files and folders on disk for tests, creating parent folders on the way, and returns
 * each full path.
 */
#include "Library/LibraryTestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace quill::test {

QString FolderFixture::makeFile(const QString& relative, std::optional<qint64> modified) const {
    const QString path = dir_.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("photo");
    file.close();
    // Set after the file is closed, since writing would move the time again.
    if (modified) {
        const struct timespec times[2] = {{*modified, 0}, {*modified, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }
    return path;
}

QString FolderFixture::makeFolder(const QString& relative) const {
    const QString path = dir_.file(relative);
    QDir().mkpath(path);
    return path;
}

QString FolderFixture::makeChain(const QString& relative, int levels) const {
    QString path = relative;
    // With 2 levels, a becomes a/level1/level2; with 0 it stays as given.
    for (int i = 1; i <= levels; ++i) path += QStringLiteral("/level%1").arg(i);
    return makeFolder(path);
}

}  // namespace quill::test
