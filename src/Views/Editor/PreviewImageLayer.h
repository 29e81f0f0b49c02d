#pragma once
#include "Views/Editor/PreviewLayer.h"

#include <QImage>
#include <QPixmap>

// The photo in the zoomable preview: an image (any resolution, for example a
// preview proxy smaller than the photo) drawn over the whole content rectangle.
// Only the exposed part is drawn, from a pixmap converted once per image;
// smooth scaling at rest, fast while the preview is moving. Main thread only.
namespace quill {

class PreviewImageLayer final : public PreviewLayer {
public:
    // Converts the image and repaints the whole photo in the preview showing the layer.
    void setImage(const QImage& image);
    const QPixmap& pixmap() const { return pixmap_; }

    void paint(QPainter& painter, const PreviewPaintContext& context) override;

private:
    QPixmap pixmap_;
};

}  // namespace quill
