/*
 * Checks the focus reticle layer from two sides: presses on a preview show which photo pixel it
 * reports, and painting it into a bare image shows its colours and sizes. The fixture puts the
 * layer on the preview and collects what onTap delivers, so its test runs from press and release
 * to the list of taps. The drawing test uses no preview and fills in the paint context itself.
 */
#include "Views/Editor/LensBlurFocusOverlay.h"

#include "Views/Shell/AppTheme.h"

#include "PreviewLayerTestSupport.h"

#include <QImage>
#include <QPainter>

namespace quill {
namespace {

class LensBlurFocusOverlayTest : public test::PreviewLayerTest {
protected:
    LensBlurFocusOverlay overlay;
    std::vector<QPointF> taps;

    // The base set-up has to run before the layer goes onto the preview; TearDown takes the layer
    // off again while the member still exists.
    void SetUp() override {
        PreviewLayerTest::SetUp();
        overlay.setImagePixelSize({2000, 1500});
        overlay.onTap = [this](QPointF p) { taps.push_back(p); };
        preview->addLayer(&overlay);
    }
    void TearDown() override { preview->removeLayer(&overlay); }
};

TEST_F(LensBlurFocusOverlayTest, ReportsOnlyTheReleasePointInsideThePhoto) {
    press({1999, 700});
    release({2000, 700});  // the right edge
    ASSERT_EQ(taps.size(), 1u);
    // The photo is 2000 pixels wide, so a release at x = 2000 is pulled back to 1999.999, just
    // inside it.
    EXPECT_EQ(taps[0], QPointF(1999.999, 700));

    press({100, 100});
    for (const QPointF p : {QPointF(300, 200), QPointF(600, 400), QPointF(2600, -40)}) moveTo(p);
    EXPECT_EQ(taps.size(), 1u);
    release({2600, -40});  // dragged across and out: only the release counts, limited to the photo
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[1], QPointF(1999.999, 0));

    EXPECT_FALSE(overlay.hitTest({-1, 100}));  // the margin stays the preview's
}

TEST(LensBlurFocusOverlayDrawing, FocusInTheAccentAndHotspotInAmberOnlyWhenGiven) {
    const auto draw = [](LensBlurFocusOverlay& layer, double scale) {
        QImage image(static_cast<int>(400 * scale), static_cast<int>(300 * scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        PreviewPaintContext context;
        context.scale = scale;
        context.pointSize = {400, 300};
        context.pixelSize = {400, 300};
        context.exposedContent = QRectF(0, 0, 400, 300);
        context.palette = AppTheme::palette(false);
        // The painter is scaled so that the layer draws in points, while context.scale tells it
        // the zoom.
        painter.scale(scale, scale);
        layer.paint(painter, context);
        return image;
    };
    LensBlurFocusOverlay layer;
    layer.setImagePixelSize({400, 300});
    layer.setFocusNormalized({0.25, 0.5});  // at (100, 150)
    const QColor accent = AppTheme::accent().light;
    const auto near = [](QRgb pixel, const QColor& color) {
        return std::abs(qRed(pixel) - color.red()) <= 3 && std::abs(qGreen(pixel) - color.green()) <= 3 &&
               std::abs(qBlue(pixel) - color.blue()) <= 3;
    };

    QImage image = draw(layer, 1);
    EXPECT_TRUE(near(image.pixel(100, 150), accent));        // the core
    const QRgb dot = image.pixel(100 + 4, 150);  // the white 95 % dot, 5 pt radius (edge antialiased)
    EXPECT_TRUE(qRed(dot) > 200 && qRed(dot) == qGreen(dot) && qGreen(dot) == qBlue(dot));
    EXPECT_TRUE(near(image.pixel(100 + 21, 150), accent));   // the ring, inside the 22 pt radius
    EXPECT_EQ(image.pixel(300, 150), qRgb(0, 0, 0));         // no hotspot

    layer.setHotspotNormalized(QPointF(0.75, 0.5));
    image = draw(layer, 1);
    EXPECT_TRUE(near(image.pixel(300, 150), AppTheme::flashAmber().light));

    // At a zoom of 2 the reticle keeps its 44 screen points: the ring lies 21 screen points out.
    image = draw(layer, 2);
    // At scale 2 the focus point (100, 150) lies at pixel (200, 300).
    EXPECT_TRUE(near(image.pixel(200 + 21, 300), accent));
    // A reticle that grew with the zoom would have a radius of 44 pixels, and this pixel would lie
    // inside it.
    EXPECT_EQ(image.pixel(200 + 40, 300), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace quill
