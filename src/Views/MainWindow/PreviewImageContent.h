#pragma once
#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Views/Editor/CompareLayer.h"
#include "Views/Editor/CutoutBackdropLayer.h"
#include "Views/Editor/FaceFrameLayer.h"
#include "Views/Editor/InpaintMaskOverlay.h"
#include "Views/Editor/LensBlurFocusOverlay.h"
#include "Views/Editor/PreviewImageLayer.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QContextMenuEvent;
class QMenu;

// The photo in the preview column: the before-and-after comparison, a placeholder
// while there is no rendered preview, or the editing canvas with the overlays of
// the selected tool. It reads the workspace and its editor and follows their
// changes at once; the zoom lives in the workspace, so it survives every change.
//
// State (contentState), in this order:
//   comparison   isComparing, a before image (compareBeforeImage, else
//                originalImage) and a previewImage
//   placeholder  no previewImage: "photo" at 40 pt over "mac.selectPhotoStrip",
//                muted and centred; no zoom container, no overlays. When the
//                editor's last open failed (failedPhotoURL), a warning symbol
//                over "status.fileLoadFailed", the file's name and why it could not
//                be opened (failedPhotoReason) instead.
//   canvas       otherwise
// Crop mode: the geometry tool outside focus preview. Brush mode: the inpaint tool
// with a painting brush (brush or eraser), not comparing, outside focus preview.
//
// One ZoomablePreview is kept for both other states, configured per state:
//   comparison  zoom on; pan unless the compare handle is being dragged; wheel
//               follows pan; snap to fit on
//   canvas      zoom off in crop mode; pan off in crop or brush mode; wheel = zoom;
//               snap to fit in crop mode
// Its layers, bottom to top: the cut-out backdrop while backgroundRemoved (both
// states); then the comparison, or the photo (converted once per new preview
// image) and, outside focus preview and while not comparing: face boxes (restore
// tool, a face model chosen, faces found; stroke 3, active (0.98, 0.55, 0.12),
// inactive grey 0.55) → toggleDetectedFace; the brush (inpaint tool; mask tint
// only while inpaintMaskVisible; drawing in brush mode, erasing for the eraser) →
// begin/continue/endInpaintStroke; the reticles (lens-blur tool; 44 / 10; the
// hotspot only with flash exposure and both coordinates) → setFlashHotspot while
// the hotspot mode is on with flash exposure, else setLensBlurFocus. In crop mode
// the crop frame lies unscaled above the zoom container (handles 14, hits 28):
// editing → setAdjustmentGestureActive, changes → setCrop.
//
// While backgroundRemoved a context menu on the preview offers the four backdrops
// ("mac.cutoutBackdrop.<raw value>"), writing cutoutPreviewBackdrop.
//
// isCompareHandleDragging is the column's view state, passed in with
// setCompareHandleDragging; a drag of the compare handle reports it through
// compareHandleDraggingChanged. Every callback reads the workspace's editor when
// it runs. A workspace whose session has no editor model shows the placeholder.
// Main thread only.
namespace quill {

class CropFrameOverlay;
class ZoomablePreview;

class PreviewImageContent final : public QWidget {
    Q_OBJECT
public:
    enum class State { comparison, placeholder, canvas };

    static State contentState(const EditorViewModel& editor);
    // compareBeforeImage, else originalImage (null when neither exists).
    static QImage compareBefore(const EditorViewModel& editor);
    static bool isCropMode(const EditorViewModel& editor, bool isFocusPreview);
    static bool isBrushMode(const EditorViewModel& editor, bool isFocusPreview);
    // The hotspot the lens-blur overlay shows: only with flash exposure and both coordinates.
    static std::optional<QPointF> shownFlashHotspot(const LensBlurAdjustments& lensBlur);

    explicit PreviewImageContent(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);
    ~PreviewImageContent() override;

    bool isCompareHandleDragging() const { return isCompareHandleDragging_; }
    void setCompareHandleDragging(bool dragging);

    State state() const { return state_; }
    ZoomablePreview* preview() const { return preview_; }
    CropFrameOverlay* cropFrame() const { return cropFrame_; }
    QWidget* placeholder() const;
    // The placeholder's text as shown.
    QString placeholderText() const;
    // The photo layer; its pixmap is shared with the magnifier.
    const PreviewImageLayer& imageLayer() const { return image_; }
    // The layers shown now, bottom first.
    const std::vector<PreviewLayer*>& shownLayers() const { return shown_; }
    bool shows(const PreviewLayer* layer) const;
    CutoutBackdropLayer& backdropLayer() { return backdrop_; }
    CompareLayer& compareLayer() { return compare_; }
    FaceFrameLayer& faceLayer() { return faces_; }
    InpaintMaskOverlay& inpaintOverlay() { return *inpaint_; }
    LensBlurFocusOverlay& lensBlurOverlay() { return lensBlur_; }

    // The backdrop choice the context menu shows (one checkable entry per style,
    // its raw value as data); none unless a cut-out photo is shown.
    std::unique_ptr<QMenu> makeBackdropMenu();

signals:
    void compareHandleDraggingChanged(bool dragging);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<EditorViewModel> editor() const;
    void observe(const EditorViewModel& editor);
    void refresh();
    void refreshImage(const QImage& image);
    void showLayers(std::vector<PreviewLayer*> layers);

    std::shared_ptr<MacWorkspaceModel> workspace_;
    ZoomablePreview* preview_ = nullptr;
    CropFrameOverlay* cropFrame_ = nullptr;
    class Placeholder;
    Placeholder* placeholder_ = nullptr;

    CutoutBackdropLayer backdrop_;
    PreviewImageLayer image_;
    CompareLayer compare_;
    FaceFrameLayer faces_;
    InpaintMaskOverlay* inpaint_ = nullptr;  // a QObject child (it owns a timer)
    LensBlurFocusOverlay lensBlur_;
    std::vector<PreviewLayer*> shown_;

    State state_ = State::placeholder;
    bool isCompareHandleDragging_ = false;
    std::optional<qint64> imageKey_;
};

}  // namespace quill
