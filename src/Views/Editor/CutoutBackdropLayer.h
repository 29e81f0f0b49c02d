#pragma once
#include "Model/CutoutPreviewBackdrop.h"
#include "Views/Editor/PreviewLayer.h"

// The backdrop of a cut-out photo as the bottom layer of the zoomable preview's
// content: paintCutoutBackdrop (CutoutPreviewBackdropView.h) over the whole content
// rectangle, so it zooms and pans with the photo. Takes no pointer events. Main
// thread only.
namespace quill {

class CutoutBackdropLayer final : public PreviewLayer {
public:
    void setStyle(CutoutPreviewBackdrop style);
    CutoutPreviewBackdrop style() const { return style_; }

    void paint(QPainter& painter, const PreviewPaintContext& context) override;

private:
    CutoutPreviewBackdrop style_ = CutoutPreviewBackdrop::transparent;
};

}  // namespace quill
