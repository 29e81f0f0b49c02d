/*
 * Change signals from the editor meet in schedule(), which queues a single apply() however many
 * arrive before it runs. Path, facts and properties also set photoChanged_; the image signal does
 * not, so swapping one image for another refreshes nothing by itself.
 */
#include "Views/PhotoInfo/PhotoInfoEditorLink.h"

#include "Editor/EditorViewModel.h"
#include "Views/PhotoInfo/PhotoInfoWindow.h"

namespace quill {

PhotoInfoEditorLink::PhotoInfoEditorLink(EditorViewModel& editor, QObject* parent)
    : QObject(parent), editor_(&editor), hadPhoto_(!editor.originalImage().isNull()) {
    const auto photoChanged = [this] {
        photoChanged_ = true;
        schedule();
    };
    connect(&editor, &EditorViewModel::sourceImageURLChanged, this, photoChanged);
    connect(&editor, &EditorViewModel::sourceFileInfoChanged, this, photoChanged);
    connect(&editor, &EditorViewModel::sourceImagePropertiesChanged, this, photoChanged);
    connect(&editor, &EditorViewModel::originalImageChanged, this, &PhotoInfoEditorLink::schedule);
}

void PhotoInfoEditorLink::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &PhotoInfoEditorLink::apply, Qt::QueuedConnection);
}

void PhotoInfoEditorLink::apply() {
    // Cleared before any work, so that a signal raised during the refresh can queue another pass.
    scheduled_ = false;
    const bool changed = std::exchange(photoChanged_, false);
    if (!editor_) return;
    const bool hasPhoto = !editor_->originalImage().isNull();
    // A photo cleared and replaced before this runs gives true and true, hence no change of
    // presence.
    const bool presenceChanged = hasPhoto != hadPhoto_;
    hadPhoto_ = hasPhoto;
    if (presenceChanged && !hasPhoto) {
        PhotoInfoWindow::close();
        return;
    }
    if (changed || presenceChanged) PhotoInfoWindow::refresh(*editor_);
}

}  // namespace quill
