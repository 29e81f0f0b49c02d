/*
 * Drives the crop overlay with synthetic mouse events and checks the frame it shows, the crop
 * values it sends and the begin and end signals around a drag. A fixture stands in for the editor:
 * it records each signal and feeds the sent crop straight back, so the next movement starts from
 * an overlay that already holds the stored values. The last test puts a real editor model in that
 * place and counts undo entries. The expected numbers follow from an 800 × 600 overlay, in which
 * offsets run from -1 to 1 across the room left beside the frame.
 */
#include "Views/Editor/CropFrameOverlay.h"

#include "Editor/EditorViewModel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

using namespace quill;

namespace {

// The overlay as the preview lays it: a 4000 × 3000 photo filling 800 × 600, the
// crop values going back into the overlay as the editor would store them.
struct CropFixture {
    CropFrameOverlay overlay;
    std::vector<bool> editing;
    std::vector<CropSettings> sent;

    explicit CropFixture(CropAspectRatio aspect, CropSettings crop = {}) {
        overlay.resize(800, 600);
        overlay.setImageSize({4000, 3000});
        overlay.setCrop(aspect, crop);
        QObject::connect(&overlay, &CropFrameOverlay::editingChanged, [this](bool on) { editing.push_back(on); });
        QObject::connect(&overlay, &CropFrameOverlay::cropChanged,
                         [this](double zoom, double x, double y, std::optional<double> free) {
                             // Stored before the overlay is updated, as the reply is read from the
                             // list. It arrives while the mouse movement is still being handled,
                             // so a drag must survive having its crop set from outside.
                             sent.push_back({zoom, x, y, free});
                             overlay.setCrop(overlay.aspect(), sent.back());
                         });
        overlay.show();
    }

    void drag(QPoint from, std::initializer_list<QPoint> through) {
        QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
        QPoint last = from;
        // Keeps the last point so that the release lands where the movement stopped and adds no
        // movement of its own.
        for (const QPoint p : through) QTest::mouseMove(&overlay, last = p);
        QTest::mouseRelease(&overlay, Qt::LeftButton, {}, last);
    }
};

}  // namespace

TEST(CropFrameOverlay, ADragIsBracketedOnceAndSendsNothingAtItsEnd) {
    CropFixture f(CropAspectRatio::square, {2, 0, 0, std::nullopt});
    // The largest square in 800 × 600 is 600 wide; zoom 2 halves it to 300, centred at (250, 150).
    ASSERT_EQ(f.overlay.frame(), QRectF(250, 150, 300, 300));
    // The frame has (800 - 300) / 2 = 250 of room on either side. The first movement of 100 gives
    // 100 / 250 = 0.4; the second, of 300, would give 1.2 and is held at 1.
    f.drag({400, 300}, {{500, 300}, {700, 300}, {1500, 300}});
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
    ASSERT_EQ(f.sent.size(), 3u);  // one per movement, none at the release
    EXPECT_NEAR(f.sent[0].offsetX, 0.4, 1e-9);
    EXPECT_NEAR(f.sent[2].offsetX, 1, 1e-9);  // stopped at the right edge
    EXPECT_NEAR(f.sent[2].zoom, 2, 1e-9);
    EXPECT_EQ(f.overlay.activeHandle(), std::nullopt);

    // A press further than 4 pt outside the frame: the whole drag does nothing.
    f.editing.clear();
    f.sent.clear();
    f.drag({5, 5}, {{400, 300}, {450, 320}});
    EXPECT_TRUE(f.editing.empty());
    EXPECT_TRUE(f.sent.empty());
    EXPECT_FALSE(f.overlay.dragIgnored());

    // A click without movement is no drag at all.
    QTest::mouseClick(&f.overlay, Qt::LeftButton, {}, QPoint(600, 450));
    EXPECT_TRUE(f.editing.empty());
}

TEST(CropFrameOverlay, ACornerDragResizesFromTheOppositeCorner) {
    CropFixture f(CropAspectRatio::ratio16x9);
    ASSERT_EQ(f.overlay.frame(), QRectF(0, 75, 800, 450));
    // The last point would leave a frame about 50 high, so the minimum height of 200 takes over
    // while the top-left corner and the ratio stay put.
    f.drag({795, 520}, {{600, 400}, {95, 120}});  // grabbed 5 pt from the bottom-right corner
    ASSERT_EQ(f.sent.size(), 2u);
    const QRectF shown = f.overlay.frame();
    EXPECT_NEAR(shown.left(), 0, 1e-6);
    EXPECT_NEAR(shown.top(), 75, 1e-6);
    EXPECT_NEAR(shown.width() / shown.height(), 16.0 / 9.0, 1e-6);
    EXPECT_NEAR(shown.height(), 200, 1e-6);  // a third of the displayed photo's 600
}

TEST(CropFrameOverlay, HidingMidDragEndsItOnce) {
    CropFixture f(CropAspectRatio::original, {1.5, 0, 0, std::nullopt});
    QTest::mousePress(&f.overlay, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(&f.overlay, QPoint(420, 300));
    // Hiding has to send the closing false itself; the release that follows must not send a second
    // one.
    f.overlay.hide();
    QTest::mouseRelease(&f.overlay, Qt::LeftButton, {}, QPoint(420, 300));
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
}

TEST(CropFrameOverlay, DrawsDimmingFrameAndHandlesOnlyWhileInteractive) {
    CropFixture f(CropAspectRatio::square, {2, 0, 0, std::nullopt});
    // Without this the grabbed image would have an opaque background and the alpha values below
    // would say nothing about the dimming.
    f.overlay.setAttribute(Qt::WA_TranslucentBackground);
    const auto pixelAt = [&](QPoint p) { return f.overlay.grab().toImage().pixelColor(p); };
    EXPECT_NEAR(pixelAt({100, 300}).alphaF(), 0.45, 0.01);  // outside the frame: dimmed
    EXPECT_NEAR(pixelAt({330, 280}).alphaF(), 0, 0.01);     // inside: clear
    EXPECT_EQ(pixelAt({250, 150}).red(), 255);              // a handle on the top-left corner
    EXPECT_EQ(pixelAt({245, 145}).alpha(), 255);

    f.overlay.setInteractive(false);
    EXPECT_TRUE(f.overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Dimming alone has an alpha of about 0.45 × 255 = 115, well below the 255 of a handle.
    EXPECT_LT(pixelAt({245, 145}).alpha(), 200);  // no handle any more, only the dimming
}

TEST(CropFrameOverlay, OneDragOfTheFrameIsOneUndoEntryInTheEditor) {
    const auto editor = EditorViewModel::create();
    editor->selectCropAspect(CropAspectRatio::square);
    editor->setCrop(2, 0, 0, std::nullopt);
    // Closes any gesture left from the setup, so the count taken next is a settled starting point.
    editor->setAdjustmentGestureActive(false);
    const auto undoBefore = editor->undoStack().size();

    CropFrameOverlay overlay;
    overlay.resize(800, 600);
    overlay.setImageSize({4000, 3000});
    const auto refresh = [&] {
        const EditAdjustments& a = editor->adjustments();
        overlay.setCrop(a.cropAspect, {a.cropZoom, a.cropOffsetX, a.cropOffsetY, a.cropFreeAspect});
    };
    refresh();
    QObject::connect(editor.get(), &EditorViewModel::adjustmentsChanged, &overlay, refresh);
    QObject::connect(&overlay, &CropFrameOverlay::editingChanged, editor.get(),
                     &EditorViewModel::setAdjustmentGestureActive);
    QObject::connect(&overlay, &CropFrameOverlay::cropChanged, editor.get(), &EditorViewModel::setCrop);
    overlay.show();

    QTest::mousePress(&overlay, Qt::LeftButton, {}, QPoint(400, 300));
    // Moving left by 300 with 250 of room is held at offset -1, which puts the frame's left edge
    // at 0. Four movements still have to make a single undo entry.
    for (const int x : {380, 300, 200, 100}) QTest::mouseMove(&overlay, QPoint(x, 300));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_EQ(editor->undoStack().size(), undoBefore + 1);
    EXPECT_NEAR(editor->adjustments().cropOffsetX, -1, 1e-9);
    EXPECT_EQ(overlay.frame().left(), 0);
}
