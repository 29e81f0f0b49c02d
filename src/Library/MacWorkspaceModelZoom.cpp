// The preview zoom of a workspace: the zoom commands, the test that enables them,
// the animated leaving of the focus preview and the zoom fields' setters.
#include "Library/MacWorkspaceModel.h"

#include <utility>

namespace quill {
namespace {

constexpr MacWorkspaceModel::ZoomAnimation stepAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.12};
constexpr MacWorkspaceModel::ZoomAnimation jumpAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.15};
constexpr MacWorkspaceModel::ZoomAnimation focusAnimation{MacWorkspaceModel::ZoomCurve::easeInOut, 0.22};

// Sets `slot` for the duration of one notification.
class ScopedAnimation {
public:
    // std::exchange puts the new value in and keeps the old one, so nested scopes unwind to what
    // the outer one had set.
    ScopedAnimation(MacWorkspaceModel::ZoomAnimation& slot, MacWorkspaceModel::ZoomAnimation value)
        : slot_(slot), previous_(std::exchange(slot, value)) {}
    ~ScopedAnimation() { slot_ = previous_; }
    // A copy would write the previous value back a second time, at the end of its own life.
    ScopedAnimation(const ScopedAnimation&) = delete;
    ScopedAnimation& operator=(const ScopedAnimation&) = delete;

private:
    MacWorkspaceModel::ZoomAnimation& slot_;
    MacWorkspaceModel::ZoomAnimation previous_;
};

}  // namespace

// The geometry tool blocks zooming in the normal preview, but not in the focus preview.
bool MacWorkspaceModel::canZoomPreview() const {
    return editor_->hasPhoto() && (isFocusPreview_ || editor_->selectedTool() != EditorTool::geometry);
}

// Zoom changes in this file end here. zoom_ is set before the signal, so a directly connected slot
// reads the new state; it must read the animation during the signal too, since the slot's value is
// put back right after. An equal state emits nothing.
void MacWorkspaceModel::applyZoom(const PreviewZoomState& next, ZoomAnimation animation) {
    if (next == zoom_) return;
    zoom_ = next;
    ScopedAnimation scoped(zoomAnimation_, animation);
    Q_EMIT previewZoomChanged();
}

void MacWorkspaceModel::applyPreviewZoom(const PreviewZoomState& next, ZoomAnimation animation) {
    applyZoom(next, animation);
}

void MacWorkspaceModel::applyPreviewZoom(const PreviewZoomState& next) { applyZoom(next, {}); }

void MacWorkspaceModel::zoomIn() {
    if (!canZoomPreview()) return;
    PreviewZoomState next = zoom_;
    // The factors of zoomIn() and zoomOut() are reciprocal (1.25 × 0.8 = 1), so a step out cancels
    // the factor of a step in.
    stepPreviewZoom(next, 1.25, previewFitZoom_);
    applyZoom(next, stepAnimation);
}

void MacWorkspaceModel::zoomOut() {
    if (!canZoomPreview()) return;
    PreviewZoomState next = zoom_;
    stepPreviewZoom(next, 0.8, previewFitZoom_);
    applyZoom(next, stepAnimation);
}

void MacWorkspaceModel::zoomToActualSize() {
    if (!canZoomPreview()) return;
    PreviewZoomState next = zoom_;
    resetPreviewZoom(next);
    applyZoom(next, jumpAnimation);
}

void MacWorkspaceModel::zoomToFit() {
    if (!canZoomPreview()) return;
    PreviewZoomState next = zoom_;
    fitPreviewZoom(next, previewFitZoom_);
    applyZoom(next, jumpAnimation);
}

void MacWorkspaceModel::exitFocusPreviewAnimated() {
    if (!isFocusPreview_) return;
    // Covers what setIsFocusPreview() emits before it returns. An applyZoom() within it uses its
    // own animation, then focusAnimation is back.
    ScopedAnimation scoped(zoomAnimation_, focusAnimation);
    setIsFocusPreview(false);
}

void MacWorkspaceModel::toggleFocusPreviewAnimated() {
    ScopedAnimation scoped(zoomAnimation_, focusAnimation);
    setIsFocusPreview(!isFocusPreview_);
}

// The field setters change one field of a copy and keep the others. They skip canZoomPreview() and
// pass a default animation, unlike the commands above.
void MacWorkspaceModel::setPreviewScale(double value) {
    PreviewZoomState next = zoom_;
    next.scale = value;
    applyZoom(next, {});
}

void MacWorkspaceModel::setPreviewFitMode(bool value) {
    PreviewZoomState next = zoom_;
    next.fitMode = value;
    applyZoom(next, {});
}

void MacWorkspaceModel::setPreviewOffset(QSizeF value) {
    PreviewZoomState next = zoom_;
    next.offset = value;
    applyZoom(next, {});
}

void MacWorkspaceModel::setPreviewFitZoom(double value) {
    if (value == previewFitZoom_) return;  // a NaN on either side is a change
    // Leaves zoom_ as it is; the new value counts when zoomIn(), zoomOut() or zoomToFit() next
    // runs.
    previewFitZoom_ = value;
    Q_EMIT previewFitZoomChanged();
}

}  // namespace quill
