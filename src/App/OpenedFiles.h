#pragma once
#include <QString>
#include <QStringList>

#include <optional>

// Photos handed to the application from outside: the launch arguments (the
// desktop entry's "%F") and the paths a second launch forwards (InstanceChannel).
//
// acceptedImageFiles(paths): each path made absolute and canonical (symbolic
// links resolved), kept when it names a regular file (no folder, FIFO or device)
// whose extension, in any case, is a photo's (the image and camera RAW sets);
// in the given order.
//
// open(paths): the first accepted path goes to a workspace, the others are
// dropped; nothing accepted does nothing. The target is the active workspace, else
// the first live one. When the target has run its one-time start-up, the photo
// opens there (openImageFile) and its window comes forward as the key window;
// otherwise (no window yet, or a window still starting) the path waits as the
// pending file, a later one replacing it, and opens in the first workspace that
// finishes its start-up (workspaceDidBootstrap).
//
// Main thread.
namespace quill {

class MacWorkspaceModel;

namespace OpenedFiles {

QStringList acceptedImageFiles(const QStringList& paths);
void open(const QStringList& paths);
void workspaceDidBootstrap(MacWorkspaceModel* workspace);

std::optional<QString> pendingFile();
// Tests: forgets the pending file.
void resetForTesting();

}  // namespace OpenedFiles
}  // namespace quill
