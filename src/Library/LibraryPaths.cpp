/*
 * Works on paths as text: most functions first bring their input to the form of standardizedPath,
 * then cut or compare strings. isPathInside is the base of relativePathComponents and of the
 * bookmark test. The two existence tests ask the disk through stat, so a dangling link counts as
 * nothing there.
 */
#include "Library/LibraryPaths.h"

#include "Platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstring>

#include <sys/stat.h>

namespace quill {

QString standardizedPath(const QString& path) {
    return QDir::cleanPath(path);
}

QString lastPathComponent(const QString& path) {
    const QString clean = standardizedPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // "/" is returned whole, since cutting after its slash would leave an empty name.
    return slash < 0 || clean.size() == 1 ? clean : clean.mid(slash + 1);
}

QString pathExtension(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 marks a hidden name, not an extension; "name." gives an empty extension
    // too.
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString fileNameWithoutExtension(const QString& fileName) {
    const QString extension = pathExtension(fileName);
    // The extra 1 is the dot: "a.b.jpg" loses 4 characters.
    return extension.isEmpty() ? fileName : fileName.chopped(extension.size() + 1);
}

bool somethingExistsAt(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isFolderAt(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString parentPath(const QString& path) {
    return QDir::cleanPath(standardizedPath(path) + QStringLiteral("/.."));
}

QString appendingPathComponent(const QString& folder, const QString& child) {
    return standardizedPath(folder + QLatin1Char('/') + child);
}

bool isPathInside(const QString& path, const QString& folder) {
    const QString p = standardizedPath(path);
    const QString f = standardizedPath(folder);
    if (p == f) return true;
    // The general test below would look for a slash at index 1, which "/A" does not have.
    if (f == QLatin1String("/")) return p.startsWith(f);
    // The size test keeps at() in range. For "/A/Pho" the character at index 6 must be a slash;
    // "/A/Photo" has "t" there.
    return p.size() > f.size() && p.startsWith(f) && p.at(f.size()) == QLatin1Char('/');
}

std::optional<QStringList> relativePathComponents(const QString& path, const QString& folder) {
    const QString p = standardizedPath(path);
    const QString f = standardizedPath(folder);
    if (p == f) return QStringList{};
    if (!isPathInside(p, f)) return std::nullopt;
    // "/A/B/c.jpg" below "/A" leaves "/B/c.jpg"; skipping empty parts drops the one before the
    // leading slash.
    return p.mid(f.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

std::optional<QString> fileNameFromDisk(const char* name) {
    // Stateless makes a sequence cut off at the end of the name an error instead of keeping it for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(name, qsizetype(std::strlen(name))));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool bookmarkOverlapsPath(const QByteArray& bookmark, const QString& path) {
    const auto resolved = resolveBookmark(bookmark);
    if (!resolved) return true;
    const QString p = standardizedPath(resolved->path);
    return isPathInside(p, path) || isPathInside(path, p);
}

}  // namespace quill
