/*
 * Checks that arrow keys pressed in the photo grid move the workspace's selection by the grid's
 * real column count. The workspace is filled with items and shown through a gallery column, the
 * grid reports its columns to the workspace, and key events sent to the grid must come back as
 * selection changes there. The monitor is installed in set-up and has to be removed before the
 * base fixture tears down.
 */
#include "App/ShortcutMonitor.h"

#include "ShellFixture.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/MacGalleryColumn.h"

#include <QLineEdit>
#include <QTest>

using namespace quill;
using namespace quill::test;

namespace {

class GalleryKeysTest : public ShellTest {
protected:
    void SetUp() override { installShortcutMonitor(); }
    void TearDown() override {
        removeShortcutMonitorForTesting();
        ShellTest::TearDown();
    }
};

}  // namespace

// The grid publishes its column count and holds the focus after a click; the
// application's key monitor moves the selection by rows with it, once per key.
TEST_F(GalleryKeysTest, ArrowsMoveTheSelectionByTheGridsColumns) {
    MacAppScene* page = openMain();
    auto workspace = page->workspace()->shared_from_this();
    std::vector<ImageFileItem> items;
    for (int i = 0; i < 40; ++i) {
        // Zero padding gives /p/00.jpg to /p/39.jpg, so order by name and by index agree.
        const QString path = QStringLiteral("/p/%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        items.push_back({path, path, QFileInfo(path).fileName(), std::nullopt, std::nullopt});
    }
    workspace->setImageFiles(items);
    workspace->setIsGalleryMode(true);
    auto* column = new MacGalleryColumn(workspace, 16, page);
    column->setGeometry(0, 0, 800, 400);
    column->show();
    GalleryGrid* grid = column->grid();
    ASSERT_TRUE(waitUntil([&] { return grid->isVisible() && grid->viewport()->width() > 0; }));
    const int columns = grid->geometry().columns;
    // With a single column, Down and Right would both move by one and could not be told apart.
    ASSERT_GT(columns, 1);
    EXPECT_EQ(workspace->galleryColumnCount(), columns);

    column->searchField()->setFocus();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRectInViewport(1).center());
    ASSERT_TRUE(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Down);
    // The click selects index 1, so with 5 columns Down lands on 6 and Right on 7; a Down handled
    // twice would land on 11.
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[std::size_t(1 + columns)].id});
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(workspace->selectedImageURLs(), QSet<QString>{items[std::size_t(2 + columns)].id});
    QTest::keyClick(grid, Qt::Key_Return);  // opens the highlighted photo
    EXPECT_FALSE(workspace->isGalleryMode());
    EXPECT_EQ(workspace->selectedImageURL(), items[std::size_t(2 + columns)].url);
}
