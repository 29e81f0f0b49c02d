#pragma once
#include <QString>
#include <expected>

// The program's places on disk, in place of the platform's Application Support,
// Caches and temporary folders:
//   Application Support = the user's data home (~/.local/share)
//   Caches              = the user's cache home (~/.cache)
//   temporary           = the system's temporary folder
// Tests redirect all three into one folder with setTestRoot(), so nothing a test
// does touches the user's files.
namespace quill::AppPaths {

QString applicationSupport();
QString caches();
QString temporary();

// Product folders (not created by these calls).
QString modelsDirectory();      // <Application Support>/Quillmarrow/Models
QString lutsDirectory();        // <Application Support>/Quillmarrow/LUTs
QString crashReportsDirectory();  // <Application Support>/Quillmarrow/CrashReports
QString aiBakesDirectory();     // <Application Support>/<bundle id>/AIBakes/v1
QString thumbnailsDirectory();  // <Caches>/<bundle id>/Thumbnails/v2
QString optimizedModelsDirectory();  // <Caches>/<bundle id>/OptimizedModels/v1

// Creates `path` and any missing parents. Folders created here are owner-only
// (0700); folders that already exist keep their permissions. Returns the path or
// a message naming the folder that could not be made.
std::expected<QString, QString> ensurePrivateDirectory(const QString& path);

// Redirects applicationSupport(), caches() and temporary() to sub-folders of
// `root` ("data", "cache", "tmp"). An empty root restores the real locations.
void setTestRoot(const QString& root);
QString testRoot();

}  // namespace quill::AppPaths
