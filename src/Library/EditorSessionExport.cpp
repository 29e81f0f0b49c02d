// The real editor's side of the export, save-in-place and revert seam.
#include "Library/EditorSession.h"

#include "Platform/ImageIO/QImageBitmap.h"
#include "Render/ImageEncoding.h"

namespace quill {

// Gives no bytes when the session has no original image, when the encode fails, or when the
// encoder wrote another format than the extension names. The 0 and true are the pair encodeExport
// passes when no quality is chosen.
std::optional<QByteArray> EditorViewModelSession::encodedSessionOriginal(const QString& fileExtension) const {
    const QImage& image = editor_->sessionOriginalImage();
    if (image.isNull()) return std::nullopt;
    const auto encoded =
        encodeImage(bitmapFromQImage(image), fileExtension, editor_->sessionOriginalProperties(), 0, true);
    if (!encoded) return std::nullopt;
    const auto expected = encoderFormatForExtension(fileExtension);
    if (!expected || *expected != encoded->format) return std::nullopt;  // never other bytes under this name
    return encoded->bytes;
}

void EditorViewModelSession::reloadSavedPhoto(const QImage& image, std::optional<PhotoFileInfo> info,
                                              std::optional<ImageProperties> properties) {
    EditorViewModel::LoadRequest request;
    request.image = image;
    request.fileInfo = std::move(info);
    request.properties = std::move(properties);
    request.startsNewSession = false;
    request.showImmediately = true;
    // The load comes first and the two calls after it set the state last, so whatever loading does
    // to the saved-in-place and clean marks, the reloaded photo ends up with both.
    editor_->loadImage(request);
    editor_->setDidSaveInPlaceSinceOpen(true);
    editor_->markClean();
}

}  // namespace quill
