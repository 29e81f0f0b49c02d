/*
 * Hands out the application's identity constants and build macros as QStrings, and puts the
 * display name in place of the brand word in a text.
 */
#include "Platform/AppInfo.h"

#include "Platform/BuildInfo.h"

namespace quill::AppInfo {

QString bundleIdentifier() { return QString::fromLatin1(kBundleIdentifier); }
QString folderName() { return QString::fromLatin1(kFolderName); }
QString displayName() { return QString::fromLatin1(kDisplayName); }
QString version() { return QStringLiteral(QUILL_VERSION); }
QString build() { return QStringLiteral(QUILL_BUILD); }
QString branded(QString text) { return text.replace(QStringLiteral("ORVENA"), displayName()); }

}  // namespace quill::AppInfo
