#include "Views/Editor/InpaintMaskOverlay.h"

#include "PreviewLayerTestSupport.h"

#include <QImage>
#include <QPainter>

#include <string>

namespace quill {
namespace {

// The overlay on the preview with recording stroke handlers; a 10 px brush is 10 pt.
class InpaintMaskOverlayTest : public test::PreviewLayerTest {
protected:
    InpaintMaskOverlay overlay;
    std::string events;  // b, m, e in order
    std::vector<QPointF> pixels;

    void SetUp() override {
        PreviewLayerTest::SetUp();
        overlay.setImagePixelSize({2000, 1500});
        overlay.setBrushRadiusImagePx(10);
        overlay.setDrawingEnabled(true);
        overlay.setFallbackDelayMs(30);
        overlay.onStrokeBegin = [this](QPointF p) { record('b', p); };
        overlay.onStrokeMove = [this](QPointF p) { record('m', p); };
        overlay.onStrokeEnd = [this] { events += 'e'; };
        preview->addLayer(&overlay);
    }
    void TearDown() override { preview->removeLayer(&overlay); }
    void record(char kind, QPointF p) {
        events += kind;
        pixels.push_back(p);
    }
    void stroke(QPointF from, QPointF to) {
        press(from);
        moveTo(to);
        release(to);
    }
    static QImage tint() {
        QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(255, 0, 0, 100));
        return image;
    }
};

TEST_F(InpaintMaskOverlayTest, AStrokeIsOneBeginItsMovesAndOneEndInPhotoPixels) {
    // No mask image at all: painting works all the same.
    press({100, 100});
    for (const QPointF p : {QPointF(110, 100), QPointF(111, 100), QPointF(130, 100), QPointF(2500, 100),
                            QPointF(-50, 1600)})
        moveTo(p);
    release({-50, 1600});
    EXPECT_EQ(events, "bmmmmme");
    for (const QPointF& p : pixels) {
        EXPECT_TRUE(p.x() >= 0 && p.x() <= 1999.999 && p.y() >= 0 && p.y() <= 1499.999) << p.x() << "," << p.y();
    }
    EXPECT_EQ(pixels[4], QPointF(1999.999, 100));  // dragged past the right edge
    EXPECT_EQ(pixels[5], QPointF(0, 1499.999));
    // The move of 1 pt (below max(1.5, 0.35 r) = 3.5) reached the handler but not the line.
    const std::vector<QPointF> line{{100, 100}, {110, 100}, {130, 100}, {2000, 100}, {0, 1500}};
    EXPECT_EQ(overlay.liveStrokePoints(), line);
    EXPECT_TRUE(overlay.maskPixmap().isNull());
    EXPECT_EQ(overlay.awaitingOverlayEpoch(), 1);
}

TEST_F(InpaintMaskOverlayTest, SwitchingDrawingOffEndsTheStrokeOnceAndTheFallbackClearsItsLine) {
    press({100, 100});
    moveTo({150, 100});
    overlay.setDrawingEnabled(false);  // pan mode in the middle of the drag
    moveTo({200, 100});                // the drag goes on, the stroke does not
    release({200, 100});               // still delivered to the overlay that took the press
    EXPECT_EQ(events, "bme");
    EXPECT_FALSE(overlay.isStrokeActive());
    EXPECT_FALSE(overlay.cursorPoint());
    EXPECT_EQ(overlay.liveStrokePoints().size(), 2u);

    // No new mask image comes (an eraser on an empty mask): the line goes anyway.
    EXPECT_TRUE(test::waitUntil([&] { return overlay.liveStrokePoints().empty(); }));
    EXPECT_FALSE(overlay.awaitingOverlayEpoch());

    // Not drawing: the press is not the overlay's. Drawing again: a new epoch.
    press({300, 300});
    release({300, 300});
    EXPECT_EQ(events, "bme");
    overlay.setDrawingEnabled(true);
    stroke({300, 300}, {320, 300});
    EXPECT_EQ(events, "bmebme");
    EXPECT_EQ(overlay.strokeEpoch(), 2);

    // An owner that switches drawing off while it handles the end hears it once.
    overlay.onStrokeEnd = [this] {
        events += 'e';
        overlay.setDrawingEnabled(false);
    };
    stroke({400, 300}, {420, 300});
    EXPECT_EQ(events, "bmebmebme");
}

TEST_F(InpaintMaskOverlayTest, AMaskImageClearsOnlyTheLineOfTheStrokeItAnswers) {
    stroke({100, 100}, {150, 100});  // epoch 1, awaiting its image
    press({100, 300});               // epoch 2 under way
    moveTo({150, 300});
    overlay.setMaskOverlay(tint(), 1);  // the image of stroke 1
    EXPECT_EQ(overlay.liveStrokePoints().size(), 2u);
    // Stroke 1's fallback runs out during stroke 2 and leaves its line alone.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(60));
    EXPECT_EQ(overlay.liveStrokePoints().size(), 2u);
    release({150, 300});

    const qint64 converted = overlay.maskPixmap().cacheKey();
    overlay.setMaskOverlay(tint(), 1);  // the same revision again: nothing new
    EXPECT_EQ(overlay.liveStrokePoints().size(), 2u);
    EXPECT_EQ(overlay.maskPixmap().cacheKey(), converted);
    const QImage next = tint();
    overlay.setMaskOverlay(next, 2);  // stroke 2's image
    EXPECT_TRUE(overlay.liveStrokePoints().empty());
    EXPECT_FALSE(overlay.awaitingOverlayEpoch());
    EXPECT_NE(overlay.maskPixmap().cacheKey(), converted);
    overlay.setMaskOverlay(QImage(), 3);  // mask hidden
    EXPECT_TRUE(overlay.maskPixmap().isNull());
}

TEST_F(InpaintMaskOverlayTest, AMoveRepaintsOnlyItsSegmentAndTheRings) {
    test::PaintRecorder paints;
    preview->installEventFilter(&paints);
    hoverTo({100, 100});
    test::processEvents();
    press({100, 100});
    test::processEvents();
    paints.regions.clear();
    moveTo({140, 100});
    test::processEvents();
    const QRect painted = paints.all().boundingRect();
    ASSERT_FALSE(painted.isEmpty());
    // The ring is 20 pt across: the line from 100 to 140 with both rings and their margins.
    EXPECT_TRUE(painted.contains(QRect(88, 88, 64, 24))) << painted.x() << " " << painted.width();
    EXPECT_LE(painted.width(), 72);
    EXPECT_LE(painted.height(), 32);
    EXPECT_TRUE(overlay.ringRect({100, 100}).contains(QRectF(90, 90, 20, 20)));
    release({140, 100});
}

TEST(InpaintMaskOverlayDrawing, TheLiveLineIsEvenWhereItCrossesAndWhereOnlyPartIsExposed) {
    const std::vector<QPointF> zigzag{{10, 50}, {90, 50}, {90, 10}, {50, 10}, {50, 90}};  // crosses at (50, 50)
    const auto draw = [&](const QRectF& exposed) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (!exposed.isEmpty()) painter.setClipRect(exposed);
        InpaintMaskOverlay::paintLiveStroke(painter, zigzag, 6, false, exposed);
        return image;
    };
    const QImage whole = draw({});
    EXPECT_NEAR(qAlpha(whole.pixel(50, 50)), 102, 2);  // 40 %, not 64 % where it crosses
    EXPECT_EQ(qAlpha(whole.pixel(50, 50)), qAlpha(whole.pixel(30, 50)));
    EXPECT_GT(qRed(whole.pixel(30, 50)), 90);
    EXPECT_EQ(qGreen(whole.pixel(30, 50)), 0);

    const QRect exposed(40, 40, 20, 20);
    const QImage part = draw(QRectF(exposed));
    for (int y = exposed.top(); y <= exposed.bottom(); ++y)
        for (int x = exposed.left(); x <= exposed.right(); ++x)
            ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace quill
