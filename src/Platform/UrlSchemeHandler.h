#pragma once
#include <QString>
#include <QStringList>

// Whether the desktop has an application for links of a URL scheme ("geo"), as
// the freedesktop MIME application rules say: an application named for the type
// "x-scheme-handler/<scheme>" under [Default Applications] or [Added Associations]
// of a mimeapps.list (in the configuration folders, then the applications
// folders), or under [MIME Cache] of an applications folder's mimeinfo.cache,
// that is not under [Removed Associations] and whose desktop file exists in an
// applications folder. Opening such a link with QDesktopServices succeeds even when
// nothing handles it, so callers ask first.
//
// The folders are QStandardPaths' GenericConfigLocation and ApplicationsLocation,
// which follow the XDG_* variables. Unreadable files count as empty. Any thread.
namespace quill {

bool hasUrlSchemeHandler(const QString& scheme);
// The same with the folders given (tests).
bool hasUrlSchemeHandler(const QString& scheme, const QStringList& configFolders,
                         const QStringList& applicationFolders);

}  // namespace quill
