#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Paths of the library: folders and photos are named by absolute paths in
// standardized form (no "." or ".." components, no doubled or trailing "/";
// links are not resolved), and compared as such.
//
// Pure functions of the text, except bookmarkOverlapsPath, which resolves a
// bookmark, and the two that look at the disk. Any thread.
namespace quill {

QString standardizedPath(const QString& path);
QString lastPathComponent(const QString& path);
// The folder holding `path` (standardized).
QString parentPath(const QString& path);
// `child` appended to `folder`, standardized.
QString appendingPathComponent(const QString& folder, const QString& child);

// `path` equals `folder` or lies below it ("/A/Photo" is not inside "/A/Pho").
bool isPathInside(const QString& path, const QString& folder);
// The components of `path` below `folder`: empty for the folder itself, none
// when `path` does not lie inside it.
std::optional<QStringList> relativePathComponents(const QString& path, const QString& folder);
// A file name as read from the disk, when it is valid UTF-8 (other names cannot
// be represented: Qt would turn them into another name, naming no file).
std::optional<QString> fileNameFromDisk(const char* name);

// The extension of the last component (after its last ".", not a leading one);
// empty when there is none.
QString pathExtension(const QString& path);
// A file name without that extension ("a.b.jpg": "a.b"; ".hidden" stays).
QString fileNameWithoutExtension(const QString& fileName);

// Something (links followed) is at `path`; a folder (links followed) is there.
bool somethingExistsAt(const QString& path);
bool isFolderAt(const QString& path);

// The bookmark's folder equals, lies inside or contains `path`; a bookmark that
// does not resolve counts as overlapping.
bool bookmarkOverlapsPath(const QByteArray& bookmark, const QString& path);

}  // namespace quill
