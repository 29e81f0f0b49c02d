/*
 * Checks the preview's zoom arithmetic on its own, then the widgets that show it, then the split
 * shell view. The canvas size is the content size times the fit scale times the zoom factor: the
 * fit scale is the smaller of the two pane-to-content ratios, and the factor moves in steps of
 * 1.25 between 0.25 and 8. In the widget tests the pane's size flows from the layout into the zoom
 * state, and changes there lay the canvas out again inside the scrolled document.
 */
#include "Tools/ToolPluginPreviewZoomState.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"
#include "Views/Tools/ToolPluginPreviewChrome.h"
#include "Views/Tools/ToolPluginShellView.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace quill;

TEST(ToolPluginPreviewZoomStateTest, FitsTheContentToThePaneAndIgnoresDegenerateSizes) {
    ToolPluginPreviewZoomState zoom;
    zoom.setContainerSize(800, 500);
    zoom.setContentPixelSize(4000, 3000);
    // The smaller ratio wins: 800 / 4000 = 0.2 against 500 / 3000 = 0.1667, so the height fills
    // the pane and the width becomes 4000 / 6 = 666.667.
    EXPECT_NEAR(zoom.fitScale(), 500.0 / 3000, 1e-12);
    EXPECT_NEAR(zoom.displayedContentSize().width(), 666.667, 1e-3);
    EXPECT_NEAR(zoom.displayedContentSize().height(), 500, 1e-9);

    zoom.setContentPixelSize(200, 100);  // small content is enlarged
    EXPECT_DOUBLE_EQ(zoom.fitScale(), 4);

    QSignalSpy fit(&zoom, &ToolPluginPreviewZoomState::fitScaleChanged);
    QSignalSpy content(&zoom, &ToolPluginPreviewZoomState::contentPixelSizeChanged);
    QSignalSpy pane(&zoom, &ToolPluginPreviewZoomState::previewContainerSizeChanged);
    zoom.setContainerSize(1, 300);  // a pane of 1 or less is ignored
    zoom.setContainerSize(300, 0.5);
    zoom.setContentPixelSize(200.4, 99.6);  // less than half a pixel: nothing
    EXPECT_EQ(zoom.contentPixelSize(), QSizeF(200, 100));
    zoom.setContentPixelSize(0, 0);  // no content: the previous fit stays
    EXPECT_DOUBLE_EQ(zoom.fitScale(), 4);
    zoom.setContainerSize(800.3, 500.2);  // no real change of the pane
    EXPECT_EQ(fit.count(), 0);
    EXPECT_EQ(pane.count(), 0);
    // Only the 0 × 0 call counts: it does change the content size, although the fit stays, whereas
    // 200.4 × 99.6 is within 0.4 of the old size.
    EXPECT_EQ(content.count(), 1);
}

TEST(ToolPluginPreviewZoomStateTest, ZoomStepsEndExactlyAtTheLimitsAndFitRestoresOne) {
    ToolPluginPreviewZoomState zoom;
    zoom.setContainerSize(800, 500);
    zoom.setContentPixelSize(4000, 3000);
    QSignalSpy changed(&zoom, &ToolPluginPreviewZoomState::zoomFactorChanged);
    for (int i = 0; i < 10; ++i) zoom.zoomIn();
    // Nine steps of 1.25 give 7.45 and a tenth would give 9.31, so the tenth lands on 8 and still
    // signals.
    EXPECT_EQ(zoom.zoomFactor(), 8.0);
    EXPECT_EQ(changed.count(), 10);
    zoom.zoomIn();
    EXPECT_EQ(changed.count(), 10);  // capped: no signal
    zoom.zoomToFit();
    EXPECT_EQ(zoom.zoomFactor(), 1.0);
    for (int i = 0; i < 7; ++i) zoom.zoomOut();
    // Six steps down give 0.262 and a seventh would give 0.21, so it stops at 0.25.
    EXPECT_EQ(zoom.zoomFactor(), 0.25);
    zoom.zoomOut();
    EXPECT_EQ(zoom.zoomFactor(), 0.25);
    zoom.reset();
    EXPECT_EQ(zoom.zoomFactor(), 1.0);
    EXPECT_EQ(zoom.fitScale(), 1.0);
    EXPECT_EQ(zoom.contentPixelSize(), QSizeF(0, 0));
    EXPECT_EQ(zoom.previewContainerSize(), QSizeF(800, 500));
}

namespace {

struct ChromeFixture {
    ToolPluginPreviewZoomState zoom;
    QWidget* canvas = new QWidget;
    ToolPluginPreviewChrome chrome{&zoom, canvas};
    ChromeFixture(QSize paneSize, QSizeF content) {
        zoom.setContentPixelSize(content.width(), content.height());
        chrome.show();
        // The pane is the chrome minus the zoom row and the 4-point leading inset.
        const QSize extra = chrome.size() - chrome.previewArea()->size();
        chrome.resize(paneSize + extra);
        test::processEvents();
    }
    // Gives the viewport's centre as a fraction of the canvas, so that results at different zooms
    // compare directly. With the canvas at x 66 and 667 wide in an unscrolled pane of 800, x is
    // (400 - 66) / 667 = 0.50.
    QPointF visibleCentreInContent() const {
        const QScrollArea* s = chrome.scrollArea();
        const QPointF centre(s->horizontalScrollBar()->value() + s->viewport()->width() / 2.0,
                             s->verticalScrollBar()->value() + s->viewport()->height() / 2.0);
        const QRect c = canvas->geometry();
        return {(centre.x() - c.x()) / c.width(), (centre.y() - c.y()) / c.height()};
    }
};

}  // namespace

TEST(ToolPluginPreviewChromeTest, LaysTheFittedContentInTheMiddleOfThePane) {
    ChromeFixture f(QSize(800, 500), QSizeF(4000, 3000));
    ASSERT_EQ(f.chrome.previewArea()->size(), QSize(800, 500));
    EXPECT_EQ(f.zoom.previewContainerSize(), QSizeF(800, 500));
    EXPECT_NEAR(f.zoom.fitScale(), 1.0 / 6, 1e-9);
    EXPECT_EQ(f.chrome.document()->size(), QSize(800, 500));
    // 4000 / 6 rounds to 667, and half of the spare 133 is 66 in whole points.
    EXPECT_EQ(f.canvas->geometry(), QRect(66, 0, 667, 500));  // centred horizontally

    // A new content size is fitted again at once.
    f.zoom.setContentPixelSize(200, 100);
    EXPECT_DOUBLE_EQ(f.zoom.fitScale(), 4);
    EXPECT_EQ(f.canvas->geometry(), QRect(0, 50, 800, 400));

    // The buttons drive the zoom; none of them has a shortcut.
    f.chrome.zoomInButton()->click();
    EXPECT_DOUBLE_EQ(f.zoom.zoomFactor(), 1.25);
    f.chrome.zoomOutButton()->click();
    f.chrome.zoomOutButton()->click();
    EXPECT_DOUBLE_EQ(f.zoom.zoomFactor(), 0.8);
    f.chrome.zoomToFitButton()->click();
    EXPECT_DOUBLE_EQ(f.zoom.zoomFactor(), 1);
    for (auto* b : {f.chrome.zoomInButton(), f.chrome.zoomOutButton(), f.chrome.zoomToFitButton()})
        EXPECT_TRUE(b->shortcut().isEmpty());
}

TEST(ToolPluginPreviewChromeTest, ZoomKeepsTheVisibleCentreAndCentresSmallContent) {
    ChromeFixture f(QSize(800, 500), QSizeF(4000, 3000));
    f.zoom.zoomIn();
    f.zoom.zoomIn();
    f.zoom.zoomIn();  // 1.953: the content is larger than the pane
    QScrollBar* h = f.chrome.scrollArea()->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    // At the right end the centre is at about (1302 - 400) / 1302 = 0.69, so a zoom that returned
    // to the middle would fail the check.
    h->setValue(h->maximum());  // showing the right part
    const QPointF before = f.visibleCentreInContent();
    f.zoom.zoomIn();
    const QPointF after = f.visibleCentreInContent();
    EXPECT_NEAR(after.x(), before.x(), 0.01);
    EXPECT_NEAR(after.y(), before.y(), 0.01);

    // Four steps undo the zoom and four more reach a factor of 0.41, about 273 × 205. That fits,
    // so the document shrinks back to the pane and nothing stays scrolled.
    for (int i = 0; i < 8; ++i) f.zoom.zoomOut();
    EXPECT_EQ(f.chrome.document()->size(), QSize(800, 500));
    const QRect c = f.canvas->geometry();
    EXPECT_NEAR(c.center().x(), 400, 1);
    EXPECT_NEAR(c.center().y(), 250, 1);
    EXPECT_EQ(h->value(), 0);
}

TEST(ToolPluginShellViewTest, SplitterKeepsItsLimitsAndTheBackgroundFollowsTheAppearance) {
    auto* side = new QWidget;
    auto* preview = new QWidget;
    ToolPluginShellView shell(side, preview, new QWidget);
    shell.resize(760, 520);
    shell.show();
    test::processEvents();
    EXPECT_EQ(shell.minimumSize(), QSize(760, 520));
    EXPECT_EQ(side->width(), ToolPluginShellView::kSideIdealWidth);
    EXPECT_GE(preview->width(), ToolPluginShellView::kPreviewMinimumWidth);

    shell.resize(1200, 700);
    test::processEvents();
    QSplitter* splitter = shell.splitter();
    // The widths lie below, inside and above the side's range of 240 to 360. QSplitter collapses a
    // collapsible pane given 0, so 0 also shows that the side cannot be collapsed.
    for (int wanted : {0, 100, 300, 500, 1000}) {
        splitter->setSizes({wanted, 1200 - wanted});
        EXPECT_GE(side->width(), 240) << wanted;
        EXPECT_LE(side->width(), 360) << wanted;
        EXPECT_GE(preview->width(), 320) << wanted;
    }
    // Margins: 12 at the top and sides.
    const QPoint sideOrigin = side->mapTo(&shell, QPoint(0, 0));
    EXPECT_EQ(sideOrigin, QPoint(12, 12));

    for (bool dark : {true, false}) {
        applyAppearance(&shell, dark ? AppearancePreference::Dark : AppearancePreference::Light);
        // Row 4 is inside the 12-point top margin, so the pixel sampled is the shell's own
        // background, not a child's.
        const QImage shot = shell.grab().toImage();
        EXPECT_EQ(shot.pixelColor(shell.width() / 2, 4).rgb(), AppTheme::windowBackground().resolve(dark).rgb())
            << dark;
    }
}
