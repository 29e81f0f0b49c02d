/*
 * Tests the filmstrip first as plain arithmetic on FilmstripGeometry, with no widget, and then as
 * a shown MacFilmstrip attached to a workspace model. Clicks on the strip change the model, and
 * changes in the model scroll, relabel or repaint the strip. The open photo (selectedImageURL) and
 * the set of selected photos (selectedImageURLs) are separate states, and several tests make them
 * differ on purpose. Results are read from the model, the scroll bar, the rendered pixels and the
 * thumbnail slots.
 */
#include "Views/MainWindow/FilmstripSortPicker.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/MainWindow/MacFilmstrip.h"
#include "Views/MainWindow/ThumbnailSlot.h"

#include "Library/ImageListing.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Views/Shell/AppTheme.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace quill;

namespace {

// A test must call make() before the other helpers, since the filmstrip is null until then. It is
// declared last and so destroyed first, while the model it shows still exists.
struct FilmstripFixture : ::testing::Test {
    test::WorkspaceFixture fixture;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    std::unique_ptr<MacFilmstrip> filmstrip;

    void make(int count) {
        workspace->setSelectedFolderURL(QStringLiteral("/photos/Summer"));
        workspace->setImageFiles(test::listedPhotos(count));
        filmstrip = std::make_unique<MacFilmstrip>(workspace);
        filmstrip->resize(700, 170);
    }
    // Kept apart from make() so that a test can change the model or add a child widget before the
    // strip appears.
    void show() {
        filmstrip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(filmstrip.get()));
    }
    FilmstripStrip& strip() { return *filmstrip->strip(); }
    int offset() { return strip().horizontalScrollBar()->value(); }
    void click(int index, Qt::KeyboardModifiers modifiers = {}) {
        // The cell's position depends on the current scroll offset, so a cell has to be in view to
        // be clicked.
        QTest::mouseClick(strip().viewport(), Qt::LeftButton, modifiers, strip().cellRectInViewport(index).center());
    }
    void settle() {
        // A scroll destination is set while an animated scroll is under way and is empty once it
        // has arrived.
        test::waitUntil([&] { return !strip().scrollDestination(); });
    }
    // Signed distance in pixels from the middle of the viewport: 0 is centred, a negative value
    // lies to the left.
    int centreError(int index) {
        return strip().cellRectInViewport(index).center().x() - strip().viewport()->width() / 2;
    }
};

}  // namespace

TEST(FilmstripGeometry, CellsHitTestsVisibleRangeAndCentring) {
    FilmstripGeometry g;
    g.height = 122;
    g.nameLineHeight = 14;
    EXPECT_EQ(g.contentWidth(0), 24);
    // The two insets of 12 make 24, three cells of 80 make 240 and two gaps of 10 make 20: 284 in
    // all.
    EXPECT_EQ(g.contentWidth(3), 24 + 3 * 80 + 2 * 10);
    // Cells repeat every 90, so cell 2 starts at 12 + 180 = 192. The spare height of 122 - 16 -
    // 102 = 4 is halved, which puts the top at 8.
    EXPECT_EQ(g.cellRect(2), QRectF(12 + 180, 6 + (122 - 16 - 102) / 2.0, 80, 102));
    g.height = 50;  // too low: the cell stays 6 from the top
    // The spare height would be 50 - 16 - 102 = -68, which must count as 0 and not push the cell
    // above the strip.
    EXPECT_EQ(g.cellRect(0).top(), 6);
    g.height = 122;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Hit {
        QPointF point;
        // -1 stands for no cell.
        int index;
    } hits[] = {{g.cellRect(1).center(), 1},
                {g.cellRect(1).topLeft() + QPointF(0.5, 0.5), 1},  // a corner: the whole rectangle takes clicks
                {g.cellRect(1).topRight() + QPointF(5, 10), -1},     // the gap after it
                {{5, 60}, -1},                                       // the leading inset
                {g.cellRect(9).center(), -1},                        // past the last cell
                {{nan, 60}, -1},
                {{g.cellRect(0).center().x(), 1}, -1}};               // above the cells
    for (const auto& h : hits) {
        SCOPED_TRACE(h.index);
        // The count of 5 is what rejects cell 9: cellRect gives a rectangle for it all the same.
        EXPECT_EQ(g.indexAt(h.point, 5), h.index);
    }
    // The range is half open, first to one past last. Cell 0 spans 12 to 92, cell 1 spans 102 to
    // 182 and cell 2 starts at 192, so 0 to 110 touches cells 0 and 1. Merely meeting an edge does
    // not count, which leaves 92 to 102 empty, while one point more on both sides takes in both
    // neighbours.
    EXPECT_EQ(g.visibleRange(0, 110, 50), (std::pair{0, 2}));
    EXPECT_EQ(g.visibleRange(92, 102, 50), (std::pair{1, 1}));  // the gap between cells 0 and 1
    EXPECT_EQ(g.visibleRange(91, 103, 50), (std::pair{0, 2}));
    EXPECT_EQ(g.visibleRange(0, 1e9, 50), (std::pair{0, 50}));
    EXPECT_EQ(g.visibleRange(0, 100, 0), (std::pair{0, 0}));
    // Converting NaN to an integer is undefined in C++, so it has to be caught before an index is
    // worked out from it.
    EXPECT_EQ(g.visibleRange(nan, 100, 10), (std::pair{0, 0}));

    EXPECT_EQ(g.centredOffset(0, 500, 50), 0);                      // clamped at the start
    // Fifty cells take 24 + 4000 + 490 = 4514 points, so the last offset is 4014.
    EXPECT_EQ(g.centredOffset(49, 500, 50), int(g.contentWidth(50) - 500));  // and at the end
    // The middle of cell 20 is at 12 + 1800 + 40 = 1852. Less half the viewport, that gives 1602.
    EXPECT_EQ(g.centredOffset(20, 500, 50), int(12 + 20 * 90 + 40 - 250));
    EXPECT_EQ(g.centredOffset(2, 500, 3), 0);  // everything fits
}

TEST_F(FilmstripFixture, HeaderAndStripListTheWholeFolderWhateverTheGallerySearch) {
    make(40);
    // The search narrows the gallery alone: the strip must still list all 40 photos.
    workspace->setGallerySearchText(QStringLiteral("img01"));
    show();
    EXPECT_EQ(filmstrip->titleLabel()->text(), QStringLiteral("Summer"));
    EXPECT_EQ(filmstrip->countLabel()->text(), L10n::macFilmstripImageCount(40));
    EXPECT_EQ(strip().items().size(), 40u);
    EXPECT_EQ(strip().height(), FilmstripStrip::stripHeight);

    // The strip is already shown, so it has to pick up both changes from the model. With no folder
    // the title falls back to a general one.
    workspace->setSelectedFolderURL(std::nullopt);
    workspace->setImageFiles({});
    EXPECT_EQ(filmstrip->titleLabel()->text(), L10n::text("mac.photos"));
    EXPECT_EQ(filmstrip->countLabel()->text(), L10n::macFilmstripImageCount(0));
    EXPECT_TRUE(strip().items().empty());
    EXPECT_TRUE(strip().thumbnailSlots().isEmpty());
}

TEST_F(FilmstripFixture, ClicksOpenCtrlClicksToggleAndTheFocusStays) {
    make(12);
    QLineEdit field(filmstrip.get());  // a field holding the focus keeps it
    show();
    field.setFocus();
    const auto items = workspace->imageFiles();
    auto& editor = fixture.editorOf(*workspace);

    click(3);
    EXPECT_EQ(workspace->selectedImageURL(), items[3].url);
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[3].id});
    // The selection changes at once, but the editor gets its photo later, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return editor.source == items[3].url; }));
    EXPECT_TRUE(field.hasFocus());

    click(5, Qt::ControlModifier);
    EXPECT_EQ(workspace->selectedImageURLs(), (QSet<QString>{items[3].id, items[5].id}));
    click(3, Qt::ControlModifier);  // the open photo leaves the selection and stays open
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[5].id});
    EXPECT_EQ(workspace->selectedImageURL(), items[3].url);
    EXPECT_TRUE(workspace->isCurrentImage(items[3].url));

    click(6, Qt::ShiftModifier);  // Shift is a plain click
    EXPECT_EQ(workspace->selectedImageURL(), items[6].url);
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[6].id});
    EXPECT_TRUE(field.hasFocus());

    // A press on one cell released over another does nothing.
    QTest::mousePress(strip().viewport(), Qt::LeftButton, {}, strip().cellRectInViewport(1).center());
    QTest::mouseRelease(strip().viewport(), Qt::LeftButton, {}, strip().cellRectInViewport(2).center());
    EXPECT_EQ(workspace->selectedImageURL(), items[6].url);
}

TEST_F(FilmstripFixture, ADoubleClickOpensThePhotoOnce) {
    make(6);
    show();
    const auto items = workspace->imageFiles();
    auto& editor = fixture.editorOf(*workspace);
    // Holding the open makes the later clicks arrive while the first is still unfinished, when a
    // second request would be easiest to cause.
    editor.holdOpens = true;  // the photo takes a while to decode
    click(2);
    QTest::mouseDClick(strip().viewport(), Qt::LeftButton, {}, strip().cellRectInViewport(2).center());
    QTest::mouseRelease(strip().viewport(), Qt::LeftButton, {}, strip().cellRectInViewport(2).center());
    workspace->setSelectedImageURLs({items[2].id, items[4].id});
    click(2);  // a click on the open photo makes it the one selected photo
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[2].id});
    editor.holdOpens = false;
    EXPECT_TRUE(test::waitUntil([&] { return editor.source == items[2].url; }));
    // Compares the whole list of calls, so a second open from the double click or from the last
    // click would fail here.
    EXPECT_EQ(editor.calls, std::vector<QString>{QStringLiteral("open ") + items[2].url});
}

TEST_F(FilmstripFixture, TheStripFollowsTheOpenPhoto) {
    make(60);
    show();
    EXPECT_EQ(offset(), 0);  // nothing open: the strip stays at its start
    const auto items = workspace->imageFiles();

    workspace->selectImage(items[30].url);  // as the next-photo command does
    ASSERT_TRUE(strip().scrollDestination());
    // The destination is known as soon as the photo is selected, before the animation has moved
    // the strip there.
    EXPECT_EQ(*strip().scrollDestination(),
              strip().geometry().centredOffset(30, strip().viewport()->width(), 60));
    settle();
    // One pixel is allowed because the centre and half the width are both rounded to whole pixels.
    EXPECT_LE(std::abs(centreError(30)), 1);

    const int before = offset();
    workspace->setSelectedImageURL(std::nullopt);
    // Closing the photo leaves the strip where it is: it neither scrolls on nor returns to the
    // start.
    EXPECT_FALSE(strip().scrollDestination());
    EXPECT_EQ(offset(), before);

    // Shown again with a photo open: centred at once, without animation.
    filmstrip->hide();
    workspace->setSelectedImageURL(items[50].url);
    filmstrip->show();
    EXPECT_FALSE(strip().scrollDestination());
    EXPECT_LE(std::abs(centreError(50)), 1);
}

TEST_F(FilmstripFixture, OutlinesAndNamesMarkTheOpenAndTheSelectedPhotos) {
    make(3);
    show();
    const auto items = workspace->imageFiles();
    workspace->setSelectedImageURL(items[0].url);
    workspace->setSelectedImageURLs({items[1].id});  // the open photo is not selected

    QImage image(strip().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the window background flag and on a transparent image, alpha measures just what the
    // strip itself paints.
    strip().viewport()->render(&image, {}, {}, QWidget::DrawChildren);
    const QColor accent = AppTheme::accent().resolve(strip().palette());

    auto alphaAt = [&](int index, int dx) {
        const QRect cell = strip().cellRectInViewport(index);
        // Samples 2 + 40 points below the cell's top, halfway down the 80-point picture, clear of
        // the corners and the name.
        return qAlpha(image.pixel(cell.left() + dx, cell.top() + 2 + 40));
    };
    // Adds up the alpha below the picture, where the name is. Heavier or less muted text gives a
    // larger sum.
    auto nameInk = [&](int index) {
        const QRect cell = strip().cellRectInViewport(index);
        long sum = 0;
        for (int y = cell.top() + 2 + 80 + 4; y < cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    // The open photo: a 3-point accent outline; selected: 2.5 points at 85 %; neither: a 1-point hairline.
    EXPECT_GE(alphaAt(0, 1), 250);
    EXPECT_GE(alphaAt(0, 2), 250);
    // 0.85 × 255 is about 217. The next pixel is half covered by the 2.5-point outline, so about
    // 108 is expected there, well within the limits of 60 and 180.
    EXPECT_NEAR(alphaAt(1, 1), 0.85 * 255, 8);
    EXPECT_GT(alphaAt(1, 2), 60);  // the half point past 2.5
    EXPECT_LT(alphaAt(1, 2), 180);
    EXPECT_LE(alphaAt(2, 1), 5);
    const QRgb outline = image.pixel(strip().cellRectInViewport(1).left() + 1, strip().cellRectInViewport(1).top() + 42);
    // The image stores colours multiplied by their alpha, so they are divided by it before the
    // comparison with the accent. The lower limit of 1 avoids dividing by zero on a transparent
    // pixel.
    EXPECT_NEAR(qRed(outline) * 255 / std::max(1, qAlpha(outline)), accent.red(), 6);
    EXPECT_NEAR(qBlue(outline) * 255 / std::max(1, qAlpha(outline)), accent.blue(), 6);
    // Semibold ink for the open and the selected names, regular muted for the other.
    EXPECT_GT(nameInk(1), nameInk(2) * 11 / 10);
    EXPECT_GT(nameInk(0), nameInk(2) * 11 / 10);
}

TEST_F(FilmstripFixture, OnlyVisibleCellsHoldThumbnailsAndASortChangeResorts) {
    make(500);
    show();
    // Works out the expected number of slots from the current offset, so it can be compared again
    // after every scroll.
    auto visible = [&] {
        const int left = offset();
        const auto [first, last] = strip().geometry().visibleRange(left, left + strip().viewport()->width(), 500);
        return last - first;
    };
    EXPECT_EQ(int(strip().thumbnailSlots().size()), visible());
    // At 90 points a cell, 700 points show nine cells at most, far fewer than the 500 listed.
    EXPECT_LT(strip().thumbnailSlots().size(), 12);
    auto* bar = strip().horizontalScrollBar();
    for (int value : {bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        EXPECT_EQ(int(strip().thumbnailSlots().size()), visible());
    }
    EXPECT_TRUE(strip().thumbnailSlots().contains(workspace->imageFiles().back().id));
    filmstrip->hide();
    // Hiding the strip releases its slots as well.
    EXPECT_TRUE(strip().thumbnailSlots().isEmpty());

    // The shared sort setting re-sorts the listing while shown, not while hidden.
    UserDefaults::standard().set(filmstripSortKey, QStringLiteral("modificationDate"));
    // The strip is hidden, so the listing keeps its original order despite the new setting.
    EXPECT_EQ(workspace->imageFiles(), test::listedPhotos(500));
    filmstrip->show();
    UserDefaults::standard().set(filmstripSortKey, QStringLiteral("creationDate"));
    EXPECT_EQ(workspace->imageFiles(), sortImageFiles(test::listedPhotos(500), FilmstripSortOrder::creationDate));
    // The picker has to follow a change made to the setting from outside it.
    EXPECT_EQ(filmstrip->sortPicker()->currentData().toString(), QStringLiteral("creationDate"));
}
