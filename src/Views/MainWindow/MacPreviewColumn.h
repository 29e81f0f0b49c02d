#pragma once
#include "Library/MacWorkspaceModel.h"
#include "Model/EditorTool.h"
#include "Views/Editor/ScreenMagnifierOverlay.h"
#include "Views/MainWindow/PreviewToolbar.h"

#include <QPointer>
#include <QWidget>

#include <memory>

// The centre column of a main window that shows a photo: the header
// (PreviewToolbar), the preview area and the filmstrip (MacFilmstrip), on the raised colour at
// 85 %. In focus preview the filmstrip goes and the area loses its margins (the
// toolbar drops its own parts).
//
// Preview area: margins 10 left and right, 8 top, none at the bottom (all 0 in
// focus preview); three layers over one rectangle, bottom to top:
//   1. PreviewImageContent;
//   2. the magnifier (ScreenMagnifierOverlay over the zoomable preview, drawing
//      from the photo layer's pixmap) while showScreenMagnifier is on and the
//      editor has an original image, a preview image and its pixmap;
//   3. PreviewProgressLayer.
//
// isCompareHandleDragging is the column's view state: false when made, set while
// the comparison's handle is dragged, cleared by the before/after button.
//
// Reactions to changes (never on first show): a change of the selected tool to
// geometry outside focus preview fits the photo (fit mode on, scale max(0.05,
// previewFitZoom), offset 0, each written only when it differs); after every tool
// change and every change of isComparing the editor refreshes the preview and the
// mask overlay (refreshPreviewForModeChange).
//
// The workspace commands the toolbar runs come from workspaceCommands(). Main
// thread only.
namespace quill {

class MacFilmstrip;
class PreviewImageContent;
class PreviewProgressLayer;

class MacPreviewColumn final : public QWidget {
    Q_OBJECT
public:
    explicit MacPreviewColumn(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);
    MacPreviewColumn(std::shared_ptr<MacWorkspaceModel> workspace, PreviewToolbar::Commands commands,
                     QWidget* parent = nullptr);
    ~MacPreviewColumn() override;

    // The export and profile commands of the workspace the toolbar runs.
    static PreviewToolbar::Commands workspaceCommands(const std::shared_ptr<MacWorkspaceModel>& workspace);

    bool isCompareHandleDragging() const { return isCompareHandleDragging_; }
    void setCompareHandleDragging(bool dragging);

    PreviewToolbar* toolbar() const { return toolbar_; }
    PreviewImageContent* content() const { return content_; }
    QWidget* previewArea() const { return area_; }
    // Null while the magnifier is absent.
    ScreenMagnifierOverlay* magnifier() const { return magnifier_; }
    PreviewProgressLayer* progressLayer() const { return progress_; }
    MacFilmstrip* filmstrip() const { return filmstrip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<EditorViewModel> editor() const;
    void refreshFocusPreview();
    void refreshMagnifier();
    void selectedToolChanged();
    void comparisonChanged();

    std::shared_ptr<MacWorkspaceModel> workspace_;
    PreviewToolbar* toolbar_ = nullptr;
    QWidget* area_ = nullptr;
    PreviewImageContent* content_ = nullptr;
    QPointer<ScreenMagnifierOverlay> magnifier_;
    PreviewProgressLayer* progress_ = nullptr;
    MacFilmstrip* filmstrip_ = nullptr;
    bool isCompareHandleDragging_ = false;
    EditorTool lastTool_ = EditorTool::light;
    bool lastComparing_ = false;
};

}  // namespace quill
