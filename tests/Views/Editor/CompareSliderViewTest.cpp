/*
 * Checks the before/after view by dragging its handle and looking at the split, the drag signal,
 * the painted pixels and the presses that reach the parent. The split is a fraction of the image
 * width, so pixel distances are divided by the width and, when zoomed, by the scale as well.
 * Presses away from the handle must fall through to the parent, which records them.
 */
#include "Views/Editor/CompareSliderView.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

using namespace quill;

namespace {

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A 400 × 300 view whose images fill it; the parent stands for the preview below.
struct CompareFixture {
    // Declared first because view is created as its child; the parent also deletes the view, so
    // the raw pointer needs no cleanup.
    test::PressRecorder parent;
    CompareSliderView* view = new CompareSliderView(&parent);
    std::vector<bool> dragging;

    explicit CompareFixture(double scale = 1) {
        parent.resize(400, 300);
        view->resize(400, 300);
        // The second image has half the size but the same proportions, so the pixel test can tell
        // whether it is scaled up to fit.
        view->setImages(filled({400, 300}, Qt::red), filled({200, 150}, Qt::blue));
        view->setContentScale(scale);
        // Given in screen units, so the handle stays equally easy to grab at each zoom.
        view->setHandleHitWidthScreen(56);
        QObject::connect(view, &CompareSliderView::draggingHandleChanged,
                         [this](bool on) { dragging.push_back(on); });
        parent.show();
    }
    QPoint handleOnScreen() const { return view->widgetPoint(view->handleCenter()).toPoint(); }
    void drag(QPoint from, std::initializer_list<QPoint> through) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QPoint last = from;
        // Remembers each point while moving, so the release happens where the last move ended;
        // with no points it happens at the press.
        for (const QPoint p : through) QTest::mouseMove(view, last = p);
        QTest::mouseRelease(view, Qt::LeftButton, {}, last);
    }
};

}  // namespace

TEST(CompareSliderView, DraggingTheHandleMovesTheSplitWithinItsLimits) {
    CompareFixture f;
    EXPECT_EQ(f.view->split(), 0.5);
    EXPECT_EQ(f.handleOnScreen(), QPoint(200, 150));
    const QPoint start(200 + 27, 150);  // 27 pt from the handle's centre: inside the 56 pt square
    // 100 of 400 px adds 0.25 to the split. The 27 px between pointer and handle is kept as an
    // offset; without that the split would be 327 / 400 = 0.8175.
    f.drag(start, {{start.x() + 100, 150}});
    EXPECT_DOUBLE_EQ(f.view->split(), 0.75);
    EXPECT_EQ(f.dragging, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.view->isDragging());

    // Far beyond the left edge the split stops at 0.02, which keeps the handle within reach for
    // the next drag.
    f.drag(f.handleOnScreen(), {{-2000, 150}});
    EXPECT_DOUBLE_EQ(f.view->split(), 0.02);
    f.drag(f.handleOnScreen(), {{100, 100}, {5000, 150}});
    EXPECT_DOUBLE_EQ(f.view->split(), 0.98);  // kept after the drag ends
    // Three drags, each reported once at its start and once at its end, however many moves lie
    // between.
    EXPECT_EQ(f.dragging, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_TRUE(f.parent.presses.empty());
}

TEST(CompareSliderView, AtTwiceTheZoomADragAcrossTheScreenImageCrossesTheWholeImage) {
    CompareFixture f(2);  // the image spans −200 … 600 on screen
    EXPECT_EQ(f.handleOnScreen(), QPoint(200, 150));
    // 100 px on screen is 50 in the view at scale 2, so the split moves by 50 / 400 = 0.125.
    f.drag({200, 150}, {{300, 150}});
    EXPECT_DOUBLE_EQ(f.view->split(), 0.5 + 50.0 / 400.0);
    // The hit square is 56 pt on screen, 28 in the view: 29 pt away misses.
    f.drag({f.handleOnScreen().x() + 29, 150}, {{0, 150}});
    EXPECT_DOUBLE_EQ(f.view->split(), 0.625);
    // The handle is now at x = 300 on screen and the press at 329, so the view ignores it and the
    // parent gets it.
    EXPECT_EQ(f.parent.presses.size(), 1u);
}

TEST(CompareSliderView, LabelsAndImageLeaveThePointerToTheViewBelow) {
    CompareFixture f;
    const QPoint onLabel = f.view->widgetPoint(f.view->labelRect(false).center()).toPoint();
    QTest::mousePress(f.view, Qt::LeftButton, {}, onLabel);
    QTest::mouseMove(f.view, onLabel + QPoint(50, 0));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, onLabel + QPoint(50, 0));
    // View and parent share origin and size, so the press arrives with the same coordinates.
    EXPECT_EQ(f.parent.presses, std::vector<QPoint>{onLabel});
    EXPECT_TRUE(f.dragging.empty());
    EXPECT_EQ(f.view->split(), 0.5);
    // A view nobody listens to still tracks its own drag.
    CompareSliderView alone;
    alone.resize(400, 300);
    alone.setImages(filled({4, 3}, Qt::red), filled({4, 3}, Qt::blue));
    alone.show();
    QTest::mousePress(&alone, Qt::LeftButton, {}, QPoint(200, 150));
    // The 4 × 3 images are enlarged to the full 400 px, so 40 px is a tenth of the width and the
    // split ends at 0.6.
    QTest::mouseMove(&alone, QPoint(240, 150));
    EXPECT_TRUE(alone.isDragging());
    QTest::mouseRelease(&alone, Qt::LeftButton, {}, QPoint(240, 150));
    EXPECT_DOUBLE_EQ(alone.split(), 0.6);
}

TEST(CompareSliderView, BeforeLeftOfTheSplitAfterRightOfIt) {
    CompareFixture f;
    f.drag(f.handleOnScreen(), {{100, 150}});  // split 0.25
    const QImage image = f.view->grab().toImage();
    // Row 280 lies well below the handle at 150, so these samples see just the images and the
    // line.
    EXPECT_EQ(image.pixelColor(50, 280).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixelColor(150, 280).rgb(), QColor(Qt::blue).rgb());  // the smaller image fitted too
    EXPECT_EQ(image.pixelColor(300, 280).rgb(), QColor(Qt::blue).rgb());
    // Pure red and pure blue both have a lightness of about 127, so only something close to white
    // passes 230.
    EXPECT_GT(image.pixelColor(100, 280).lightness(), 230);  // the white line
    EXPECT_GT(image.pixelColor(100, 140).lightness(), 230);  // the handle
}
