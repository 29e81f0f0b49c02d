#pragma once
#include "Editor/EditorViewModel.h"
#include "Views/Editor/RestoreProcessingHUD.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVariantAnimation;

// The top layer of the preview area while the editor works, chosen in this order:
//   restore  restoreProgress has a value: a black 12 % dim over the whole layer and
//            the restore progress panel (RestoreProcessingHUD, with restoreTimeLeft) in its centre, whose
//            Cancel (and Escape) calls the editor's cancelRestore. The layer takes
//            the pointer, so the photo cannot be edited under it.
//   busy     otherwise isProcessing, isExporting or isDitherRendering: the dim and an
//            indeterminate ring padded 20 on a translucent plate of radius 14. The
//            layer is transparent for the mouse, so the overlays below still work.
//   none     otherwise: hidden.
// The panel is made when progress appears, updated while it lasts and deleted when
// it is gone; cancelling sets nothing here (the editor clears the progress). The
// panel's Escape works while the focus is inside `escapeContext` (the preview
// column; the layer itself when none). Main thread only.
namespace quill {

class PreviewProgressLayer final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { none, restore, busy };
    static Mode modeFor(const EditorViewModel& editor);

    PreviewProgressLayer(std::shared_ptr<EditorViewModel> editor, QWidget* escapeContext, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    RestoreProcessingHUD* panel() const { return panel_; }
    // The plate holding the indeterminate ring (shown in busy mode).
    QWidget* busyPlate() const { return plate_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place();

    std::weak_ptr<EditorViewModel> editor_;
    QPointer<QWidget> escapeContext_;
    Mode mode_ = Mode::none;
    QPointer<RestoreProcessingHUD> panel_;
    QWidget* plate_ = nullptr;
};

}  // namespace quill
