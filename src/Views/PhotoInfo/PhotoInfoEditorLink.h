#pragma once
#include <QObject>
#include <QPointer>

// Keeps the one photo information panel in step with a main window's editor, as
// the window's root view does (the panel is shared by every window):
// - the open photo changes (its path, or its file facts or properties, as after a
//   save in place): a visible panel gets fresh content for this editor, so it then
//   shows this window's photo; a hidden or never-created panel is left alone;
// - the editor loses its photo: the panel closes (saving its frame), even when it
//   last showed another window's photo; it gains one: the same refresh as above.
//
// The editor sets a photo's image, facts, properties and path one after the
// other, so the changes of one event-loop turn are handled together on the next:
// the panel never shows a half-loaded photo, and an image replaced within one turn
// (cleared, then the next photo) does not close it. Nothing happens when the link
// is made. It holds the editor weakly; main thread.
namespace quill {

class EditorViewModel;

class PhotoInfoEditorLink final : public QObject {
    Q_OBJECT
public:
    PhotoInfoEditorLink(EditorViewModel& editor, QObject* parent = nullptr);

private:
    void schedule();
    void apply();

    QPointer<EditorViewModel> editor_;
    bool hadPhoto_ = false;
    bool photoChanged_ = false;
    bool scheduled_ = false;
};

}  // namespace quill
