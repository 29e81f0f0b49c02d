/*
 * Checks the gallery from its arithmetic up to the live widget. The first tests call the layout
 * functions directly with sizes, widths and item counts; the later ones show a column over a
 * workspace filled with listed photos and follow clicks, searches, sorting and stored settings
 * through it. Thumbnail loading is observed by replacing the global decoder with one that counts
 * calls and can hold them back, which makes cancelled and repeated loads visible. Such a decoder
 * has to be installed before the column is shown, because visible cells start loading then. The
 * thumbnail size and sort order live in the shared user defaults, and changes there are expected
 * to reach the open columns at once.
 */
#include "Views/MainWindow/FilmstripSortPicker.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/GalleryLayout.h"
#include "Views/MainWindow/MacGalleryColumn.h"
#include "Views/MainWindow/ThumbnailSlot.h"

#include "Library/ImageListing.h"
#include "Library/LibraryTestSupport.h"
#include "Library/ThumbnailImageLoading.h"
#include "Library/ThumbnailLoadLimiter.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Views/Shell/AppTheme.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QScrollBar>
#include <QSemaphore>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

// A thumbnail decoder that counts its calls per file, fails for names holding
// "corrupt" and, while latched, waits for open() before each decode.
class CountingDecoder {
public:
    // Installs itself as the process-wide decoder and captures this, so the object must stay where
    // it is and outlive every decode it started.
    explicit CountingDecoder(bool latched = false) : latched_(latched) {
        setThumbnailImageDecoderForTesting(
            [this](const QString& path, const CancellationToken& token) -> std::optional<Bitmap> {
                {
                    // The inner scope frees the mutex before the latch is waited on. Held any
                    // longer, it would block calls() in the test while a decode waits for open(),
                    // and neither could go on.
                    QMutexLocker lock(&mutex_);
                    calls_.append(path);
                }
                // The call is already counted here, so a test can see that a decode has begun
                // while it is still held.
                if (latched_) latch_.acquire();
                // Looked at after the latch, so a load cancelled while it waited gives no image. A
                // "corrupt" file also uses up one permit before it fails.
                if (token.isCancelled() || path.contains(QLatin1String("corrupt"))) return std::nullopt;
                return *Bitmap::allocate(40, 20);
            });
    }
    // The order matters: held decodes are let go first, then those in flight are waited for, and
    // the decoder is removed last. Otherwise a load could still be using the semaphore or the
    // mutex as they are destroyed.
    ~CountingDecoder() {
        latch_.release(10000);
        test::waitUntil([] { return ThumbnailLoadLimiter::shared().inFlight() == 0; });
        setThumbnailImageDecoderForTesting({});
    }
    // Each decode takes one permit and unused permits add up, so opening more than needed leaves
    // the latch open for later decodes.
    void open(int n) { latch_.release(n); }
    // Returns a copy made under the lock, since decodes may append while the caller looks at the
    // list.
    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    int count(const QString& path) const { return int(calls().count(path)); }

private:
    bool latched_;
    QSemaphore latch_;
    mutable QMutex mutex_;
    QStringList calls_;
};

// The column is declared last and so destroyed first. A CountingDecoder local to a test goes even
// earlier, while the column still exists, which is why its destructor has to drain the loads
// itself.
struct GalleryFixture : ::testing::Test {
    test::WorkspaceFixture fixture;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    std::unique_ptr<MacGalleryColumn> column;

    // The workspace is filled and put in gallery mode before the column is built, so the first
    // layout already has its items. The folder is just a path; the list is set directly and not
    // read from disk.
    void show(int count, QSize size = {800, 600}) {
        workspace->setSelectedFolderURL(QStringLiteral("/photos"));
        workspace->setImageFiles(test::listedPhotos(count));
        workspace->setIsGalleryMode(true);
        column = std::make_unique<MacGalleryColumn>(workspace);
        column->resize(size);
        column->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    }
    GalleryGrid& grid() { return *column->grid(); }
    // In viewport coordinates, so a click reaches the cell only while that cell is scrolled into
    // view.
    QPoint cellCentre(int index) { return grid().cellRectInViewport(index).center(); }
    void click(int index, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, modifiers, cellCentre(index));
    }
    // Waits until no scroll is under way, because cell positions keep changing until then.
    void settle() {
        test::waitUntil([&] { return !grid().scrollDestination(); });
    }
};

}  // namespace

TEST(GalleryLayout, SizesAndColumnsFollowTheClampedSetting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values are clamped to 64 and 256, while a missing or non-finite one gives 128.
    // Infinity therefore gives 128 and not the upper limit.
    struct Case {
        std::optional<double> stored;
        double t;
    } cases[] = {{std::nullopt, 128}, {10, 64}, {1000, 256}, {nan, 128}, {inf, 128}, {-inf, 128}, {100.5, 100.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? *c.stored : -1);
        EXPECT_EQ(galleryThumbSize(c.stored), c.t);
    }
    EXPECT_EQ(galleryThumbSizeRounded(100.5), 101);
    EXPECT_EQ(galleryThumbSizeRounded(nan), 128);

    // A size of 10 is clamped to 64 first, which gives a block of 64 + 8 = 72 and a column of at
    // least 64 + 12 = 76.
    const GalleryGeometry small(800, 10, 16, 14);
    EXPECT_EQ(small.columnWidth >= 76, true);
    EXPECT_EQ(small.blockSize(), 72);  // the name's width too

    // The counts agree with columns of at least 140 for a size of 128, gaps of 16 and 32 for both
    // sides together: two columns need 2 * 140 + 16 + 32 = 328, so 327 gives one. At 800, five
    // need 764 of the 768 left. Zero, tiny and non-finite widths still give one column, and a huge
    // one is capped so that the count fits an int: 10000016 / 92 gives 108695.
    struct Columns {
        double width, t;
        int columns;
    } widths[] = {{800, 128, 5}, {50, 128, 1},  {0, 128, 1},
                  {nan, 128, 1}, {inf, 128, 1}, {188, 128, 1},
                  {328, 128, 2}, {327, 128, 1}, {1e12, 64, int(std::floor((1e7 + 16) / 92))}};
    for (const auto& c : widths) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(galleryColumnCount(c.width, c.t, 16), c.columns);
        EXPECT_EQ(GalleryGeometry(c.width, c.t, 16, 14).columns, c.columns);
    }
}

TEST(GalleryLayout, CellsHitTestAndVisibleRowsAgreeWithTheLayout) {
    const GalleryGeometry g(800, 128, 16, 14);
    ASSERT_EQ(g.columns, 5);
    // Fourteen items in five columns make rows 0 to 4, 5 to 9 and 10 to 13. The chosen indexes are
    // both ends of the first row, the start of the second and the last item.
    for (int index : {0, 4, 5, 13}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(g.indexAt(g.cellRect(index).center(), 14), index);
        EXPECT_EQ(g.indexAt(g.cellRect(index).topLeft() + QPointF(0.5, 0.5), 14), index);
    }
    EXPECT_EQ(g.indexAt(g.cellRect(0).topRight() + QPointF(2, 2), 14), -1);                  // the gap beside a cell
    // One column to the right of item 13 is the place of index 14, which equals the count and so
    // hits nothing.
    EXPECT_EQ(g.indexAt(g.cellRect(13).center() + QPointF(g.columnWidth + 16, 0), 14), -1);  // past the last item
    // Ranges are half-open and cover whole rows: {0, 5} is the first row, with 5 not included.
    EXPECT_EQ(g.visibleRange(0, 100, 14), (std::pair{0, 5}));
    const double pitch = g.rowHeight() + 16;
    // 16 + pitch is the top edge of the second row, so a window one unit high there meets that row
    // alone.
    EXPECT_EQ(g.visibleRange(16 + pitch, 16 + pitch + 1, 14), (std::pair{5, 10}));
    // The end is cut to the item count: three full rows would reach 15, but the range stops at 14.
    EXPECT_EQ(g.visibleRange(0, 1e6, 14), (std::pair{0, 14}));
    EXPECT_EQ(g.visibleRange(0, 100, 0), (std::pair{0, 0}));
}

TEST(GalleryLayout, ScrollTargetIsTheOneSelectedElseTheFirstListedSelected) {
    const auto items = test::listedPhotos(5);
    EXPECT_EQ(galleryScrollTarget({items[3].id}, items), items[3].id);
    // The selection is a set without order, so the list decides: index 2 comes before index 4, and
    // the hidden file is passed over.
    EXPECT_EQ(galleryScrollTarget({items[4].id, items[2].id, QStringLiteral("/hidden.jpg")}, items), items[2].id);
    // With no selected item in the list there is no target, which callers must be able to tell
    // from the first cell.
    EXPECT_EQ(galleryScrollTarget({QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}, items), std::nullopt);
    EXPECT_EQ(galleryScrollTarget({}, items), std::nullopt);
}

TEST_F(GalleryFixture, StoredSizeDrivesSliderGridAndColumnCount) {
    struct Case {
        QVariant stored;
        int slider;
    } cases[] = {{10.0, 64}, {1000.0, 256}, {QStringLiteral("nan"), 128}, {150.5, 151}};
    show(120);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The result is read on the next line without running the event loop, so the column has to
        // react to the change as it is stored.
        UserDefaults::standard().set(galleryThumbSizeKey, c.stored);
        EXPECT_EQ(column->sizeSlider()->value(), c.slider);
        EXPECT_EQ(workspace->galleryColumnCount(), grid().geometry().columns);
    }
    // The slider writes the setting; a stored value is never rewritten by reading it.
    UserDefaults::standard().set(galleryThumbSizeKey, 1000.0);
    // The slider shows 256 for this value, yet 1000 stays stored: moving the slider to match a
    // setting must not be taken for a user's change.
    EXPECT_EQ(UserDefaults::standard().number(galleryThumbSizeKey), 1000.0);
    column->sizeSlider()->setValue(128);
    EXPECT_EQ(UserDefaults::standard().number(galleryThumbSizeKey), 128.0);
    // A drag resizes the grid live and stores the size when the knob is let go.
    column->sizeSlider()->setSliderDown(true);
    column->sizeSlider()->setValue(200);
    EXPECT_EQ(grid().thumbSize(), 200);
    EXPECT_EQ(UserDefaults::standard().number(galleryThumbSizeKey), 128.0);
    column->sizeSlider()->setSliderDown(false);
    EXPECT_EQ(UserDefaults::standard().number(galleryThumbSizeKey), 200.0);
    column->sizeSlider()->setValue(128);
    EXPECT_EQ(workspace->galleryColumnCount(), galleryColumnCount(grid().viewport()->width(), 128, 16));
}

TEST_F(GalleryFixture, ClicksSelectToggleAndOpen) {
    show(12);
    const auto items = workspace->imageFiles();
    click(2);
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[2].id});
    // Qt reports the Command key as the control modifier on macOS, so this is the toggling click
    // there too.
    click(4, Qt::ControlModifier);
    EXPECT_EQ(workspace->selectedImageURLs(), (QSet<QString>{items[2].id, items[4].id}));
    click(2, Qt::ControlModifier);  // a selected one leaves the selection, nothing opens
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[4].id});
    click(6, Qt::ShiftModifier);  // Shift is a plain click
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[6].id});
    EXPECT_TRUE(workspace->isGalleryMode());
    // None of the single clicks reached the editor; opening is left to the double click below.
    EXPECT_TRUE(fixture.editorOf(*workspace).calls.empty());

    click(7);  // a double click's first click selects, its second opens
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[7].id});
    QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(7));
    QTest::mouseRelease(grid().viewport(), Qt::LeftButton, {}, cellCentre(7));
    EXPECT_FALSE(workspace->isGalleryMode());
    EXPECT_EQ(workspace->selectedImageURL(), items[7].url);
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[7].id});
}

TEST_F(GalleryFixture, AClickEndsSearchEditingKeepingTheTextAndTheCountFollowsTheSearch) {
    show(120);
    column->searchField()->setFocus();
    // The digits are matched as typed: "img01" finds img010 to img019, ten of the 120.
    QTest::keyClicks(column->searchField(), QStringLiteral("img01"));
    EXPECT_EQ(workspace->gallerySearchText(), QStringLiteral("img01"));
    EXPECT_EQ(grid().items().size(), 10u);
    EXPECT_EQ(column->countLabel()->text(), L10n::macFilmstripImageCount(10));
    EXPECT_TRUE(column->clearButton()->isVisibleTo(column.get()));

    workspace->setGallerySearchText(QStringLiteral("img11"));  // img110…img119
    EXPECT_EQ(column->searchField()->text(), QStringLiteral("img11"));
    EXPECT_EQ(column->countLabel()->text(), L10n::macFilmstripImageCount(10));
    // The blanks around the text are ignored when matching, which leaves one photo, but the text
    // itself is kept as given. The check after the click below relies on that.
    workspace->setGallerySearchText(QStringLiteral(" img119\n"));
    EXPECT_EQ(column->countLabel()->text(), L10n::macFilmstripImageCount(1));

    column->searchField()->setFocus();
    ASSERT_TRUE(column->searchField()->hasFocus());
    click(0);
    EXPECT_FALSE(column->searchField()->hasFocus());
    EXPECT_TRUE(grid().hasFocus());
    EXPECT_EQ(workspace->gallerySearchText(), QStringLiteral(" img119\n"));

    // Clearing goes through the workspace, so the text, the button's visibility and the count all
    // follow from one change.
    column->clearButton()->click();
    EXPECT_EQ(workspace->gallerySearchText(), QString());
    EXPECT_FALSE(column->clearButton()->isVisibleTo(column.get()));
    EXPECT_EQ(column->countLabel()->text(), L10n::macFilmstripImageCount(120));
}

TEST_F(GalleryFixture, SelectionChangesScrollTheFirstListedSelectedCellToTheCentre) {
    CountingDecoder decoder;
    show(120, {800, 400});
    const auto items = workspace->imageFiles();
    // Photo 110 is selected below but filtered out by this search. Of the listed ones, 80 comes
    // before 95, so 80 is the cell to centre.
    workspace->setGallerySearchText(QStringLiteral("img0"));  // img000…img099 listed
    workspace->setSelectedImageURLs({items[110].id, items[80].id, items[95].id});
    settle();
    const QRect cell = grid().cellRectInViewport(grid().indexOf(items[80].id));
    // Two pixels of slack cover the rounding of the cell's centre and of the scroll value.
    EXPECT_NEAR(cell.center().y(), grid().viewport()->height() / 2, 2);

    const int before = grid().verticalScrollBar()->value();
    workspace->setSelectedImageURLs({items[110].id, items[111].id});  // none listed
    EXPECT_FALSE(grid().scrollDestination());
    EXPECT_EQ(grid().verticalScrollBar()->value(), before);
}

TEST_F(GalleryFixture, ASortChangeInOneWindowResortsEveryShownGallery) {
    show(30);
    // A second workspace from the same fixture acts as another window. The two lists start in
    // different orders, so neither can pass without being sorted again.
    auto second = fixture.make();
    second->setImageFiles(sortImageFiles(test::listedPhotos(30), FilmstripSortOrder::modificationDate));
    second->setIsGalleryMode(true);
    MacGalleryColumn secondColumn(second);
    secondColumn.resize(600, 400);
    secondColumn.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&secondColumn));
    workspace->setImageFiles(sortImageFiles(test::listedPhotos(30), FilmstripSortOrder::creationDate));
    workspace->setSelectedImageURLs({test::listedPhotos(30)[3].id});

    // An unknown order falls back to the order of listedPhotos() in both windows and leaves the
    // picker with no entry chosen. The selection holds ids, so sorting does not disturb it.
    UserDefaults::standard().set(filmstripSortKey, QStringLiteral("bogus"));
    EXPECT_EQ(second->imageFiles(), test::listedPhotos(30));
    EXPECT_EQ(workspace->imageFiles(), test::listedPhotos(30));
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{test::listedPhotos(30)[3].id});
    EXPECT_EQ(column->sortPicker()->currentIndex(), -1);

    UserDefaults::standard().set(filmstripSortKey, QStringLiteral("modificationDate"));
    EXPECT_EQ(second->imageFiles(), sortImageFiles(test::listedPhotos(30), FilmstripSortOrder::modificationDate));
    EXPECT_EQ(column->sortPicker()->currentData().toString(), QStringLiteral("modificationDate"));
}

TEST_F(GalleryFixture, OnlyVisibleCellsLoadAndCellsThatLeftEarlyLoadAgainWhenBack) {
    CountingDecoder decoder(true);
    show(120, {800, 400});
    const auto items = workspace->imageFiles();
    // With the latch shut no image can arrive, so this counts the cells on screen, far fewer than
    // the 120 items.
    const int visible = int(grid().thumbnailSlots().size());
    ASSERT_GT(visible, 0);
    ASSERT_LT(visible, 40);
    // Both running decodes are held at the latch, so the other visible cells are still queued in
    // the limiter.
    EXPECT_TRUE(test::waitUntil([&] { return decoder.calls().size() == 2; }));  // two slots at a time

    // Fling through the whole grid before any decode finishes.
    auto* bar = grid().verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += 60) {
        bar->setValue(value);
        // The layout's own range says which cells should exist at this offset; the slots must
        // match it after every step, without waiting.
        const auto [first, last] =
            grid().geometry().visibleRange(value, value + grid().viewport()->height(), int(items.size()));
        EXPECT_EQ(int(grid().thumbnailSlots().size()), last - first);
        EXPECT_LE(ThumbnailLoadLimiter::shared().waiting(), last - first);  // cells that left gave up their place
    }
    // Back to the top before the latch opens, so the loads that finish belong to the first cells
    // again.
    bar->setValue(0);
    decoder.open(10000);
    EXPECT_TRUE(test::waitUntil([&] {
        return std::all_of(grid().thumbnailSlots().begin(), grid().thumbnailSlots().end(),
                           [](ThumbnailSlot* s) { return !s->image().isNull(); });
    }));
    // The first two decodes ran while their cells were away: nothing was stored for
    // them then, and coming back loaded them again.
    EXPECT_EQ(decoder.count(items[0].url), 2);
    // The last photo was on screen during the fling, but its load was given up when its cell left,
    // so nothing was cached for it.
    EXPECT_EQ(workspace->thumbnailCache().image(items[119].url).isNull(), true);
    // Each visible cell decodes once, plus the two early results that were thrown away: with 15
    // cells visible, at most 17 calls.
    EXPECT_LE(decoder.calls().size(), 2u + std::size_t(visible));
}

TEST_F(GalleryFixture, SharedEntriesReloadTokenAndUndecodableFiles) {
    CountingDecoder decoder(true);
    auto items = test::listedPhotos(3);
    // Both fields change together, because the slots are looked up by id while the decoder is
    // given the url.
    items[1].url = items[1].id = QStringLiteral("/photos/corrupt.jpg");
    show(0);
    workspace->setImageFiles(items);
    // Has to hold before shown() is used: that lambda follows the slot pointer it looks up, and a
    // missing id would give null.
    ASSERT_EQ(grid().thumbnailSlots().size(), 3u);
    auto shown = [&](int i) { return !grid().thumbnailSlots().value(items[std::size_t(i)].id)->image().isNull(); };
    // One permit for each file, the failing one included, so the latch is shut again once all
    // three have been tried.
    decoder.open(3);
    ASSERT_TRUE(test::waitUntil([&] { return shown(0) && shown(2) && decoder.count(items[1].url) == 1; }));

    // A second view of a decoded file shows it at once, without a decode; stopped,
    // it lets go of the entry and shows the placeholder.
    ThumbnailSlot filmstripCell(workspace, items[0].url);
    filmstripCell.start();
    EXPECT_FALSE(filmstripCell.image().isNull());
    // Gives a needless decode the chance to start before the count is checked.
    test::processEvents();
    EXPECT_EQ(decoder.count(items[0].url), 1);
    filmstripCell.stop();
    EXPECT_TRUE(filmstripCell.image().isNull());

    // A reload after the caches were emptied: placeholders, then the images again.
    workspace->handleMemoryPressure();
    EXPECT_FALSE(shown(0));
    // Raising the token starts the loads again. No permits are left, so the placeholders must stay
    // until open(3) below.
    workspace->setThumbnailReloadToken(workspace->thumbnailReloadToken() + 1);
    test::processEvents();
    EXPECT_FALSE(shown(0));
    EXPECT_FALSE(shown(2));
    decoder.open(3);
    EXPECT_TRUE(test::waitUntil([&] { return shown(0) && shown(2) && decoder.count(items[1].url) == 2; }));
    // One decode at first and one for the reload; the second view of the same file added none.
    EXPECT_EQ(decoder.count(items[0].url), 2);

    // The undecodable file keeps its placeholder.
    test::processEvents();
    EXPECT_FALSE(shown(1));
}

// A name is broken only between words and never inside its extension: a short
// name takes one line, two words two lines, and a name wider than its cell is
// elided in the middle, keeping its start and its extension.
TEST_F(GalleryFixture, NamesBreakBetweenWordsAndLongOnesAreElidedInTheMiddle) {
    show(1);
    grid().setThumbSize(96);
    const auto item = [](const char* name) {
        ImageFileItem i;
        i.id = i.url = QStringLiteral("/photos/") + QString::fromUtf8(name);
        i.name = QString::fromUtf8(name);
        return i;
    };
    const QFontMetricsF metrics(AppTheme::captionFont());
    // A name may be 8 wider than its thumbnail, here 96 + 8 = 104, the same allowance as in the
    // block size above.
    const double width = grid().thumbSize() + 8;
    EXPECT_EQ(grid().nameLines(item("a.jpg"), false), QStringList{QStringLiteral("a.jpg")});
    const QStringList words = grid().nameLines(item("Grandmother at the seaside.jpg"), false);
    ASSERT_EQ(words.size(), 2);
    // The space is part of the prefix, so a first line that ended inside a word would not match.
    EXPECT_TRUE(QStringLiteral("Grandmother at the seaside.jpg").startsWith(words[0] + QLatin1Char(' ')))
        << words[0].toStdString();  // broken between two words
    // The first name has no space to break at. The second has two early ones, so its long last
    // word must still be elided after the words before it have been placed.
    for (const char* longName : {"IMG_20240517_183042_portrait_scan.jpeg", "Scan 2024 IMG_20240517_183042_portrait_scan.jpeg"}) {
        SCOPED_TRACE(longName);
        const QStringList lines = grid().nameLines(item(longName), false);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.back().endsWith(QStringLiteral(".jpeg"))) << lines.back().toStdString();
        EXPECT_TRUE(lines.back().contains(QChar(0x2026))) << lines.back().toStdString();
        // The extra unit allows for rounding in the text measurement.
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width + 1) << line.toStdString();
    }
    // The start is kept as well as the extension, which shows that the cut lies in the middle and
    // not at the front.
    EXPECT_TRUE(grid().nameLines(item("IMG_20240517_183042_portrait_scan.jpeg"), false).front().startsWith(QStringLiteral("IMG_")));
}
