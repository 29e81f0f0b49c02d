/*
 * Keeps the chosen backdrop style, asks for a repaint when it changes, and paints it clipped to
 * the exposed content.
 */
#include "Views/Editor/CutoutBackdropLayer.h"

#include "Views/Editor/CutoutPreviewBackdropView.h"

#include <QPainter>

namespace quill {

void CutoutBackdropLayer::setStyle(CutoutPreviewBackdrop style) {
    if (style == style_) return;
    style_ = style;
    repaint();
}

void CutoutBackdropLayer::paint(QPainter& painter, const PreviewPaintContext& context) {
    painter.save();
    // Intersecting also keeps the clip the painter already had.
    painter.setClipRect(context.exposedContent, Qt::IntersectClip);
    paintCutoutBackdrop(painter, context.pointSize, style_);
    painter.restore();
}

}  // namespace quill
