/*
 * Takes paths handed to the application, keeps those that are existing image files, and opens the
 * first of them in one workspace. If no workspace has loaded its library yet, the path waits in a
 * single slot until workspaceDidBootstrap() collects it. Both ways end in openIn(), which loads
 * the image and then brings the page forward.
 */
#include "App/OpenedFiles.h"

#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/SceneManager.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/SupportedImageExtensions.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace quill::OpenedFiles {
namespace {

// There is one slot, not a queue: with A waiting, a request for B replaces it and only B is
// opened.
std::optional<QString>& pending() {
    static std::optional<QString> path;
    return path;
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    // stat() follows links, and the mode test turns away folders, even one named like a photo.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void openIn(MacWorkspaceModel* workspace, const QString& path) {
    workspace->openImageFile(path);
    // A workspace with no page registered as its window still opens the file; only the raising is
    // skipped.
    if (auto* page = qobject_cast<MacAppScene*>(MacWorkspaceRegistry::window(workspace))) SceneManager::makeKey(page);
}

}  // namespace

QStringList acceptedImageFiles(const QStringList& paths) {
    QStringList accepted;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        const QString canonical = QFileInfo(path).canonicalFilePath();  // empty when nothing is there
        if (canonical.isEmpty() || !isRegularFile(canonical)) continue;
        // The suffix comes from the resolved path, so a link named a.jpg that points to notes.txt
        // is judged as "txt".
        if (!isPhotoFileExtension(QFileInfo(canonical).suffix())) continue;
        accepted.append(canonical);
    }
    return accepted;
}

void open(const QStringList& paths) {
    const QStringList accepted = acceptedImageFiles(paths);
    if (accepted.isEmpty()) return;
    MacWorkspaceModel* target = MacWorkspaceRegistry::activeWorkspace();
    if (!target) {
        const QList<MacWorkspaceModel*> live = MacWorkspaceRegistry::liveWorkspaces();
        // With no active workspace, the first live one in hash order is taken, which need not be
        // the oldest.
        if (!live.isEmpty()) target = live.first();
    }
    if (!target || !target->didBootstrapLibrary()) {
        pending() = accepted.first();
        return;
    }
    openIn(target, accepted.first());
}

void workspaceDidBootstrap(MacWorkspaceModel* workspace) {
    if (!workspace || !pending()) return;
    // The slot is emptied before the file is opened, so another workspace that finishes loading
    // later does not open it a second time.
    const QString path = *std::exchange(pending(), std::nullopt);
    openIn(workspace, path);
}

std::optional<QString> pendingFile() { return pending(); }

void resetForTesting() { pending().reset(); }

}  // namespace quill::OpenedFiles

