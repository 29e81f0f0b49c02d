#pragma once
#include <QString>

// Identity of the application: the bundle identifier used as the log subsystem and
// in folder names, the folder name under the user's data and cache homes, the
// display name and the version and build set by the build.
namespace quill::AppInfo {

inline constexpr char kBundleIdentifier[] = "org.quillmarrow.Quillmarrow";
inline constexpr char kFolderName[] = "Quillmarrow";
inline constexpr char kDisplayName[] = "Quill Marrow";

QString bundleIdentifier();
QString folderName();
QString displayName();
QString version();  // "0.1.0"
QString build();    // "1"

// `text` with every "ORVENA" (exact, case-sensitive) replaced by the display name.
QString branded(QString text);

}  // namespace quill::AppInfo
