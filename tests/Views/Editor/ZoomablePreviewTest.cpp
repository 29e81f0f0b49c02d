/*
 * Exercises the zoomable preview by sending it synthetic wheel, pinch and mouse events and reading
 * the result back from the workspace model. The workspace holds the scale, offset and fit flag, so
 * a test sets its starting zoom there and checks the preview's reaction in the same place. Mouse
 * events can take a second path, to a layer that claims them, which a recording layer makes
 * visible.
 */
#include "Views/Editor/ZoomablePreview.h"

#include "Views/Editor/PreviewImageLayer.h"

#include "ZoomTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

namespace quill {
namespace {

// A layer that claims presses inside `claimed` and records what reaches it.
class RecordingLayer final : public PreviewLayer {
public:
    // In photo coordinates, not preview points. The default rectangle is empty and contains no
    // point, so a new layer claims nothing until a test sets it.
    QRectF claimed;
    std::vector<std::pair<char, QPointF>> received;
    void paint(QPainter&, const PreviewPaintContext&) override {}
    bool hitTest(QPointF point) const override { return claimed.contains(point); }
    void press(QPointF point) override { received.emplace_back('p', point); }
    void move(QPointF point) override { received.emplace_back('m', point); }
    void release(QPointF point) override { received.emplace_back('r', point); }
};

// A 4000×3000 photo at 72 dpi (4000×3000 pt on the 1× offscreen screen) in an
// 800×600 preview: the fit is 0.2.
class ZoomablePreviewTest : public ::testing::Test {
protected:
    test::ZoomWorkspace fixture;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    ZoomablePreview preview{workspace};

    void SetUp() override {
        preview.setImagePixelSize({4000, 3000});
        preview.setImageDPI(72);
        preview.resize(800, 600);
        preview.show();
    }
    void zoomTo(double scale, QSizeF offset = QSizeF(0, 0)) { workspace->applyPreviewZoom({scale, false, offset}); }

    // Clears the accepted flag before sending, so the returned flag tells whether the event was
    // taken or left for someone else.
    bool wheel(ZoomablePreview& target, QPoint pixelDelta, QPoint angleDelta) {
        QWheelEvent event(QPointF(400, 300), QPointF(400, 300), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        event.setAccepted(false);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }
    bool magnify(double value) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                  QPointF(400, 300), QPointF(400, 300), QPointF(400, 300), value, QPointF());
        event.setAccepted(false);
        QApplication::sendEvent(&preview, &event);
        return event.isAccepted();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, at, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&preview, &event);
    }
    // Sends the whole distance as one move, so the two points given decide directly whether the
    // pan threshold is passed.
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
};

TEST_F(ZoomablePreviewTest, FitsOnShowAndKeepsTheLastRealSizeWhenTheContainerCollapses) {
    EXPECT_DOUBLE_EQ(workspace->previewFitZoom(), 0.2);
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.2);
    EXPECT_TRUE(workspace->previewFitMode());

    // A width of 0 gives no usable fit, so the 800×600 size and its scale of 0.2 are kept until a
    // real size arrives.
    preview.resize(0, 600);
    EXPECT_EQ(preview.latestContainerSize(), QSize(800, 600));
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.2);
    preview.resize(400, 300);
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.1);

    // A small photo is enlarged beyond the pinch limit; the first pinch change limits it.
    preview.resize(800, 600);
    // 800 / 40 = 600 / 30 = 20, while a pinch may not exceed 8: even a factor of 1.0 pulls the
    // scale down and leaves fit mode.
    preview.setImagePixelSize({40, 30});
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 20);
    preview.pinchChanged(1.0);
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 8);
    EXPECT_FALSE(workspace->previewFitMode());

    // Another photo turns fit mode back on.
    preview.setImagePixelSize({2000, 3000});
    EXPECT_TRUE(workspace->previewFitMode());
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.2);
}

TEST_F(ZoomablePreviewTest, PinchEndSnapsToFitOrToActualSize) {
    zoomTo(0.52, {20, 10});
    preview.pinchChanged(0.205 / 0.52);  // relative to the pinch's start: 0.205, within 4 % of the fit
    preview.pinchEnded();
    // Snapping to the fit also drops the offset {20, 10}; the snap to actual size below keeps its
    // offset.
    EXPECT_TRUE(workspace->previewFitMode());
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.2);
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));

    zoomTo(2, {150, 40});
    preview.pinchChanged(0.51);  // 1.02
    preview.pinchEnded();
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 1.0);
    EXPECT_EQ(workspace->previewOffset(), QSizeF(150, 40));
}

TEST_F(ZoomablePreviewTest, WheelPansOnlyAPhotoZoomedBeyondTheFit) {
    zoomTo(0.22);  // fit + 0.02: not beyond
    EXPECT_FALSE(wheel(preview, {}, {0, 120}));
    zoomTo(1);
    EXPECT_FALSE(wheel(preview, {}, {0, 0}));
    EXPECT_TRUE(wheel(preview, {}, {0, 120}));  // one notch: 10 pt, the photo moves down
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 10));
    // Added to the offset reached so far: 0 − 5 and 10 + 7. Had the notch counted too, the height
    // would be 27.
    EXPECT_TRUE(wheel(preview, {-5, 7}, {0, 120}));  // pixel deltas win
    EXPECT_EQ(workspace->previewOffset(), QSizeF(-5, 17));
    EXPECT_TRUE(wheel(preview, {100000, 0}, {}));  // clamped: (4000 − 800) / 2
    EXPECT_EQ(workspace->previewOffset(), QSizeF(1600, 17));

    preview.setScrollPanEnabled(false);
    EXPECT_FALSE(wheel(preview, {}, {0, 120}));
}

TEST_F(ZoomablePreviewTest, MagnifyZoomsWithinTheLimitsAndPassesThroughWhenZoomIsOff) {
    zoomTo(1);
    EXPECT_TRUE(magnify(0.1));
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 1.1);
    EXPECT_FALSE(workspace->previewFitMode());

    zoomTo(8);
    EXPECT_TRUE(magnify(0.5));
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 8);

    // Turning zoom off stops the gesture but not panning, and the scale stays at 8.
    preview.setZoomEnabled(false);
    EXPECT_FALSE(magnify(0.1));
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 8);
    EXPECT_TRUE(wheel(preview, {}, {0, -120}));
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, -10));
}

TEST_F(ZoomablePreviewTest, DragPansAfterEightPointsAboveTheFitAndOtherwiseReachesTheLayer) {
    RecordingLayer layer;
    preview.addLayer(&layer);
    zoomTo(1);
    // 7 pt stays under the threshold and moves nothing; 9 pt passes it and pans by the full 9, not
    // by the 1 pt beyond 8.
    drag({400, 300}, {407, 300});
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
    drag({400, 300}, {409, 300});
    EXPECT_EQ(workspace->previewOffset(), QSizeF(9, 0));
    EXPECT_TRUE(layer.received.empty());

    workspace->applyPreviewZoom({0.2, true, QSizeF(0, 0)});
    // At 0.2 the photo fills the preview exactly, so preview points divide by 0.2: 400 → 2000, 450
    // → 2250, 300 → 1500.
    layer.claimed = QRectF(0, 0, 4000, 3000);
    drag({400, 300}, {450, 300});  // content (2000, 1500) → (2250, 1500) at 0.2
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
    ASSERT_EQ(layer.received.size(), 3u);
    EXPECT_EQ(layer.received[0], std::make_pair('p', QPointF(2000, 1500)));
    EXPECT_EQ(layer.received[1], std::make_pair('m', QPointF(2250, 1500)));
    EXPECT_EQ(layer.received[2].first, 'r');

    // Above the fit, a press the layer claims stays with it: no pan.
    zoomTo(1);
    drag({400, 300}, {480, 300});
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
    EXPECT_EQ(layer.received.size(), 6u);
}

TEST_F(ZoomablePreviewTest, DoubleClickFitsUnlessALayerClaimsIt) {
    RecordingLayer layer;
    preview.addLayer(&layer);
    zoomTo(3, {100, 100});
    // Qt delivers the second press of a double click as this event type, so it is sent with a
    // release and no plain press.
    mouse(QEvent::MouseButtonDblClick, {400, 300}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {400, 300}, Qt::NoButton);
    EXPECT_TRUE(workspace->previewFitMode());
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.2);
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));

    zoomTo(3);
    layer.claimed = QRectF(0, 0, 4000, 3000);
    mouse(QEvent::MouseButtonDblClick, {400, 300}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {400, 300}, Qt::NoButton);
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 3);
    EXPECT_EQ(layer.received.size(), 2u);
}

TEST_F(ZoomablePreviewTest, TurningZoomOffFitsOnlyWhenAsked) {
    zoomTo(3, {50, 0});
    preview.setZoomEnabled(false);
    EXPECT_EQ(workspace->previewZoom(), (PreviewZoomState{3, false, {50, 0}}));

    // Zoom is turned on again first, so the next call is once more a change from on to off.
    preview.setZoomEnabled(true);
    preview.setSnapToFitWhenZoomDisabled(true);
    preview.setZoomEnabled(false);
    EXPECT_EQ(workspace->previewZoom(), (PreviewZoomState{0.2, true, {0, 0}}));
}

TEST_F(ZoomablePreviewTest, ThePhotoIsDrawnWhereTheZoomPlacesIt) {
    // Four quadrants of a 4000×3000 photo, held as a 4×2 proxy image.
    QImage proxy(4, 2, QImage::Format_RGB32);
    proxy.fill(Qt::red);
    // Columns 2 and 3 become blue. The temporary painter ends with this statement, so the image is
    // no longer being painted on when the layer gets it.
    QPainter(&proxy).fillRect(2, 0, 2, 2, Qt::blue);
    PreviewImageLayer image;
    image.setImage(proxy);
    preview.addLayer(&image);

    const auto colourAt = [this](QPoint at) { return preview.grab().toImage().pixelColor(at); };
    // Fitted: 800×600 centred, the red half on the left.
    EXPECT_EQ(colourAt({100, 300}), QColor(Qt::red));
    EXPECT_EQ(colourAt({700, 300}), QColor(Qt::blue));
    // 100 % moved 1600 pt right: the photo's left edge region fills the preview, all red.
    zoomTo(1, QSizeF(1600, 0));
    // The left edge lies at 400 − 2000 + 1600 = 0, so the preview shows photo columns 0 to 800,
    // all left of the colour change at 2000.
    EXPECT_EQ(colourAt({10, 300}), QColor(Qt::red));
    EXPECT_EQ(colourAt({790, 300}), QColor(Qt::red));
    // Now the left edge is at 400 − 2000 − 1600 = −3200 and columns 3200 to 4000 show, which are
    // blue.
    zoomTo(1, QSizeF(-1600, 0));
    EXPECT_EQ(colourAt({10, 300}), QColor(Qt::blue));
}

TEST_F(ZoomablePreviewTest, CommandsWriteAtOnceWhileTheDisplayEases) {
    workspace->zoomToActualSize();  // ease-out 0.15 s
    // The model already holds the target while the display is still on its way from 0.2; the exact
    // comparison below requires the easing to land on 1.0 itself.
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 1.0);
    EXPECT_LT(preview.displayedScale(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return preview.displayedScale() == 1.0; }, 5000));
    // A change without an animation is shown at once.
    zoomTo(2);
    EXPECT_DOUBLE_EQ(preview.displayedScale(), 2.0);
}

TEST_F(ZoomablePreviewTest, AScrollInOneWindowNeverMovesAnotherWindowsPhoto) {
    test::ZoomWorkspace otherFixture;
    auto otherWorkspace = otherFixture.make();
    ZoomablePreview other(otherWorkspace);
    other.setImagePixelSize({4000, 3000});
    other.resize(800, 600);
    other.show();
    otherWorkspace->applyPreviewZoom({2, false, QSizeF(0, 0)});
    // Both photos are zoomed beyond the fit, so a scroll that leaked across would show as an
    // offset here.
    zoomTo(2);

    EXPECT_TRUE(wheel(other, {0, 30}, {}));
    EXPECT_EQ(otherWorkspace->previewOffset(), QSizeF(0, 30));
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
}

}  // namespace
}  // namespace quill
