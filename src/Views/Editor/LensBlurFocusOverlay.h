#pragma once
#include "Views/Editor/PreviewLayer.h"

#include <QColor>

#include <functional>
#include <optional>

// The lens blur's focus and flash hotspot on the preview: a reticle at the focus in
// the accent colour, a second one in the flash amber at the hotspot when there is
// one, and a click (or drag) on the photo that reports where the pointer was
// released, limited to the photo and mapped to photo pixels (imagePixelPoint). The
// owner passes the points from the editor's lens-blur settings and sends the
// reported pixel to the focus or hotspot operation.
//
// A reticle keeps its size on screen at any zoom (ReticleGeometry,
// PreviewOverlayGeometry.h, with the displayed zoom): a white 90 % halo and a ring
// in the colour, both lines inside the outer diameter, over them a white 95 % dot
// and a core in the colour. It claims every press on the photo. Main thread only.
namespace quill {

class LensBlurFocusOverlay final : public PreviewLayer {
public:
    void setImagePixelSize(QSize pixelSize);
    void setFocusNormalized(QPointF focus);
    void setHotspotNormalized(std::optional<QPointF> hotspot);
    // Diameters on screen in points (44 and 10 in the preview column).
    void setReticleSizes(double outer, double dot);

    std::function<void(QPointF)> onTap;

    QPointF focusNormalized() const { return focus_; }
    std::optional<QPointF> hotspotNormalized() const { return hotspot_; }

    struct Reticle {
        QPointF center;
        QColor color;
    };
    // One reticle in content points for the displayed zoom.
    static void paintReticle(QPainter& painter, const Reticle& reticle, double contentScale, double outer, double dot);

    void paint(QPainter& painter, const PreviewPaintContext& context) override;
    bool hitTest(QPointF point) const override;
    void release(QPointF point) override;

private:
    QSizeF pointSize() const;

    QSize pixelSize_;
    QPointF focus_{0.5, 0.5};
    std::optional<QPointF> hotspot_;
    double outer_ = 44;
    double dot_ = 10;
};

}  // namespace quill
