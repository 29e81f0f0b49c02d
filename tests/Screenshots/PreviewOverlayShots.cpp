/*
 * Puts a photo layer in a test window and shows the brush mask, the lens reticles and the
 * magnifier over it in turn, saving pictures in both themes. The photo layer stays for the whole
 * test, while the overlays are built afresh in each pass. The zoom is set before the pointer
 * moves, because the pointer positions are chosen for the photo's place at that zoom.
 */
#include "Views/Editor/InpaintMaskOverlay.h"
#include "Views/Editor/LensBlurFocusOverlay.h"
#include "Views/Editor/PreviewImageLayer.h"
#include "Views/Editor/ScreenMagnifierOverlay.h"
#include "Views/Shell/AppTheme.h"

#include "ShotSupport.h"
#include "Views/Editor/PreviewLayerTestSupport.h"

#include <QLinearGradient>
#include <QPainter>

namespace quill {
namespace {

// Pictures of the overlays over a photo, light and dark, for a person to look at.
class PreviewOverlayShots : public test::PreviewLayerTest {};

QImage photo() {
    QImage image(2000, 1500, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1500);
    sky.setColorAt(0, QColor(120, 160, 200));
    sky.setColorAt(1, QColor(200, 180, 140));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(60, 90, 50));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(600, 1300), 900, 450);
    painter.setBrush(QColor(90, 70, 60));
    painter.drawRect(1200, 600, 300, 500);
    painter.setPen(QPen(QColor(240, 240, 235), 6));
    // The dots climb in steps of 10 and fall back every nine dots: x = 0, 40, 80 gives y = 300,
    // 310, 320, and x = 360 is at 300 again.
    for (int x = 0; x < 2000; x += 40) painter.drawPoint(x, 300 + (x * 7) % 90);
    return image;
}

TEST_F(PreviewOverlayShots, BrushLensAndMagnifier) {
    PreviewImageLayer image;
    image.setImage(photo());
    preview->addLayer(&image);
    for (const bool dark : {false, true}) {
        window.setPalette(AppTheme::palette(dark));
        window.setAutoFillBackground(true);
        workspace->applyPreviewZoom({0.5, false, QSizeF(0, 0)});  // the photo's middle at half size
        const auto save = [&](const QString& name) {
            test::processEvents();
            shots::save(window, name, dark);
        };

        InpaintMaskOverlay brush;
        // A tenth of the photo's size each way.
        QImage tint(200, 150, QImage::Format_ARGB32_Premultiplied);
        tint.fill(Qt::transparent);
        // The unnamed painter ends with this statement, so the tint is no longer being painted on
        // when it is handed over.
        QPainter(&tint).fillRect(90, 60, 40, 30, QColor(255, 40, 40, 110));
        brush.setImagePixelSize({2000, 1500});
        brush.setMaskOverlay(tint, 1);
        brush.setBrushRadiusImagePx(40);
        brush.setDrawingEnabled(true);
        preview->addLayer(&brush);
        press({300, 250});
        // The last move, i = 12, lands on (480, 250), where the button is released. The picture is
        // taken before that, with the stroke still under way.
        for (int i = 1; i <= 12; ++i) moveTo({300.0 + i * 15, 250.0 + (i % 4) * 12});
        save("brush-paint");
        release({480, 250});
        brush.setErasing(true);
        press({350, 380});
        for (int i = 1; i <= 10; ++i) moveTo({350.0 + i * 14, 380.0 - i * 6});
        save("brush-erase");
        release({490, 320});
        // The preview was given the address of a local object, so the layer must come off before
        // the loop body ends.
        preview->removeLayer(&brush);

        LensBlurFocusOverlay lens;
        lens.setImagePixelSize({2000, 1500});
        lens.setFocusNormalized({0.45, 0.55});
        lens.setHotspotNormalized(QPointF(0.62, 0.4));
        preview->addLayer(&lens);
        save("lens-reticles");
        preview->removeLayer(&lens);

        // At 0.3 the photo measures 600 by 450. The next pass sets 0.5 again before it draws.
        workspace->applyPreviewZoom({0.3, false, QSizeF(0, 0)});
        ScreenMagnifierOverlay magnifier(preview);
        magnifier.setPixmap(image.pixmap());
        magnifier.setActive(true);
        hoverTo({110, 90});  // just outside the photo's top-left corner
        save("magnifier-corner");
    }
    preview->removeLayer(&image);
}

}  // namespace
}  // namespace quill
