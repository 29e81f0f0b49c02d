// Photos from outside the library: the transient access to such a photo and
// its folder, the stored folder grants it reuses, the panel that asks for a
// folder, and giving the access up when the user leaves.
#include "Library/MacWorkspaceModel.h"

#include "Library/ImageListing.h"
#include "Library/LibraryPaths.h"
#include "Platform/FileAccessGate.h"
#include "Platform/L10n.h"
#include "Platform/SupportedImageExtensions.h"

namespace quill {

// Files without a photo extension are ignored without a message. The task holds the model only
// weakly, so a waiting panel does not keep a closed window's model alive.
void MacWorkspaceModel::openImageFile(const QString& path) {
    const QString photo = standardizedPath(path);
    if (!isPhotoFileExtension(pathExtension(photo))) return;
    const QString folder = parentPath(photo);
    TaskHandle::start([weak = weak_from_this(), photo, folder](CancellationToken) -> QCoro::Task<> {
        auto self = weak.lock();
        if (!self) co_return;
        auto securing = self->openExternal(photo, folder);
        self.reset();  // the window may close while the panel is shown
        const bool current = co_await securing;
        self = weak.lock();
        // A superseded open stops here; otherwise an older request whose panel is answered late
        // would replace the photo opened after it.
        if (!self || !current) co_return;
        if (somethingExistsAt(folder)) self->selectFolder(folder);
        self->selectImage(photo);
    });
}

// The result says whether this open is still the current one, not whether access was gained: a
// cancelled panel still returns true if nothing else happened meanwhile. The ways that need no
// question are tried first, and the panel comes last.
QCoro::Task<bool> MacWorkspaceModel::openExternal(QString photo, QString folder) {
    ++transientAccessGeneration_;  // an open still waiting for its panel is superseded
    const bool insideHeldRoot = std::any_of(libraryRoots_.begin(), libraryRoots_.end(), [&](const LibraryRoot& r) {
        return r.isOnline && r.isAccessing && isPathInside(folder, r.url);
    });
    if (insideHeldRoot) {
        releaseTransientAccess();
        co_return true;
    }
    // The held access also covers subfolders: with /A held, a photo in /A/B reuses it and nothing
    // is released or started.
    if (transientFolderURL_ && transientFolderAccessing_ && isPathInside(folder, *transientFolderURL_)) co_return true;
    releaseTransientAccess();
    if (FileAccessGate::shared().startAccessing(photo)) {
        setTransientFileURL(photo);
        setTransientFileAccessing(true);
    }
    // From here the folder's access belongs to the transient state, and releaseTransientAccess has
    // to stop it.
    if (const auto accessible = accessibleFolderURL(folder)) {
        beginTransientFolderAccess(*accessible);
        co_return true;
    }
    if (canReadSiblingImages(folder, photo)) co_return true;

    // Read only after the release above, which raises the number too. From 4 this open goes to 5
    // and then 6 and remembers 6; a second open makes it at least 7, so the first one finds itself
    // outdated.
    const int asked = transientAccessGeneration_;
    const std::weak_ptr<MacWorkspaceModel> weak = weak_from_this();
    auto asking = askForFolderAccess(folder);
    const std::optional<QString> chosen = co_await asking;
    const auto self = weak.lock();
    if (!self) co_return false;
    const bool current = transientAccessGeneration_ == asked;
    // The user may pick another folder than the one proposed, so access is sought for the chosen
    // one. That access has to be either taken over or stopped below, or it would stay held.
    const auto accessible = chosen ? accessibleFolderURL(*chosen) : std::nullopt;
    if (accessible && current) {
        beginTransientFolderAccess(*accessible);
    } else if (accessible) {
        FileAccessGate::shared().stopAccessing(*accessible);  // another photo took over meanwhile
    }
    co_return current;
}

// Stops only what was really started and then clears the flags, so a second call stops nothing
// twice. Raising the generation also outdates an open that is still waiting for its panel.
void MacWorkspaceModel::releaseTransientAccess() {
    ++transientAccessGeneration_;
    FileAccessGate& gate = FileAccessGate::shared();
    if (transientFolderAccessing_ && transientFolderURL_) gate.stopAccessing(*transientFolderURL_);
    setTransientFolderURL(std::nullopt);
    setTransientFolderAccessing(false);
    if (transientFileAccessing_ && transientFileURL_) gate.stopAccessing(*transientFileURL_);
    setTransientFileURL(std::nullopt);
    setTransientFileAccessing(false);
}

// With /A held, going to /A/B keeps the access and going to /C gives it up. When only the photo's
// access is held, the photo's parent folder is the boundary.
void MacWorkspaceModel::releaseTransientAccessIfLeaving(const QString& folder) {
    const QString f = standardizedPath(folder);
    if (transientFolderURL_) {
        if (!isPathInside(f, *transientFolderURL_)) releaseTransientAccess();
    } else if (transientFileURL_) {
        if (!isPathInside(f, parentPath(*transientFileURL_))) releaseTransientAccess();
    }
}

// A stored grant is tried before a new access, and a new access that succeeds is stored as a grant
// for later. The callers treat a returned path as started and must see that it is stopped.
std::optional<QString> MacWorkspaceModel::accessibleFolderURL(const QString& folder) {
    const QString f = standardizedPath(folder);
    if (auto granted = grantedExternalFolder(f)) return granted;
    if (!FileAccessGate::shared().startAccessing(f)) return std::nullopt;
    storeExternalFolderGrant(f);
    return f;
}

// Overwrites the folder held so far without stopping it, so earlier access must be released first,
// as openExternal does. The photo's own access is given back because the folder's now covers it.
void MacWorkspaceModel::beginTransientFolderAccess(const QString& folder) {
    setTransientFolderURL(standardizedPath(folder));
    setTransientFolderAccessing(true);
    if (!transientFileAccessing_) return;
    if (transientFileURL_) FileAccessGate::shared().stopAccessing(*transientFileURL_);
    setTransientFileURL(std::nullopt);
    setTransientFileAccessing(false);
}

QCoro::Task<std::optional<QString>> MacWorkspaceModel::askForFolderAccess(QString folder) {
    // A shared copy keeps the panels alive during the wait, even if the model goes away; no member
    // is touched after it. Missing panels, a cancelled panel and an empty answer all give no
    // folder.
    const std::shared_ptr<WorkspaceUi> panels = environment_.ui;
    if (!panels) co_return std::nullopt;
    const QString message = L10n::text("mac.externalFolderAccessMessage");
    const QString prompt = L10n::text("mac.externalFolderAccessPrompt");
    auto asking = panels->askForFolderAccess(standardizedPath(folder), message, prompt);
    const std::optional<QString> chosen = co_await asking;
    if (!chosen || chosen->isEmpty()) co_return std::nullopt;
    co_return standardizedPath(*chosen);
}

}  // namespace quill
