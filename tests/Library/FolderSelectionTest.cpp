/*
 * Checks what selecting a folder does to a workspace model and to the defaults it stores.
 * selectFolder sets the path, the mode and the stored path at once, while the listing arrives
 * later from a background scan, so the tests wait on folderScanTask before they read imageFiles. A
 * PoolBlocker holds the scan back where the state in between matters. Models made from one fixture
 * share its defaults, which is how a stored photo passes from one to the next.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace quill;

namespace {

using M = MacWorkspaceModel;

bool loaded(const MacWorkspaceModel& m) {
    // The handle is fetched at each poll, so when a second selection has replaced the task, the
    // newer one is waited for.
    return test::waitUntil([&] { return m.folderScanTask().isFinished(); });
}

}  // namespace

TEST(FolderSelection, AListingLandsOnlyWhileItsFolderIsWanted) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    disk.makeFile(QStringLiteral("A/a1.jpg"));
    disk.makeFile(QStringLiteral("B/b1.jpg"));
    disk.makeFile(QStringLiteral("B/b2.jpg"));
    const auto m = f.make();
    QSignalSpy files(m.get(), &M::imageFilesChanged);

    {
        test::PoolBlocker blocker;  // A is still being listed when B is selected
        m->selectFolder(disk.file(QStringLiteral("A")));
        EXPECT_EQ(m->selectedFolderURL(), standardizedPath(disk.file(QStringLiteral("A"))));
        EXPECT_TRUE(m->isGalleryMode());
        EXPECT_EQ(f.environment.defaults().string(M::librarySelectedPathKey), m->selectedFolderURL());
        m->selectFolder(disk.file(QStringLiteral("B")));
    }
    ASSERT_TRUE(loaded(*m));
    // Lets whatever is still queued be delivered first, so that a late listing of A would show up
    // in the count below.
    test::processEvents();
    EXPECT_EQ(test::itemNames(m->imageFiles()), (QStringList{QStringLiteral("b1.jpg"), QStringLiteral("b2.jpg")}));
    EXPECT_EQ(files.count(), 1);  // A's listing never landed
    // Two selections give 2, although a single listing landed: the generations follow the
    // selections.
    EXPECT_EQ(m->openGeneration(), 2);
    EXPECT_EQ(m->thumbnailGeneration(), 2);
}

TEST(FolderSelection, ASortOrderChangedDuringTheLoadApplies) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    disk.makeFile(QStringLiteral("old.jpg"), 1000);
    disk.makeFile(QStringLiteral("new.jpg"), 9000);
    const auto m = f.make();
    m->selectFolder(disk.path());
    // Written after selectFolder has returned and before its listing is waited for.
    f.environment.defaults().set(filmstripSortKey, QStringLiteral("modificationDate"));
    ASSERT_TRUE(loaded(*m));
    EXPECT_EQ(test::itemNames(m->imageFiles()), (QStringList{QStringLiteral("new.jpg"), QStringLiteral("old.jpg")}));
}

TEST(FolderSelection, TheCurrentPhotoStaysWhenItsFolderIsSelectedAgain) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    const QString a = disk.makeFile(QStringLiteral("a.jpg"));
    disk.makeFile(QStringLiteral("b.jpg"));
    const auto m = f.make();
    m->selectFolder(disk.path());
    ASSERT_TRUE(loaded(*m));
    m->selectImage(a);
    // Both photos are highlighted, so the cut back to the current one alone can be seen after the
    // folder is selected again.
    m->setSelectedImageURLs({standardizedPath(a), standardizedPath(disk.file(QStringLiteral("b.jpg")))});
    {
        test::PoolBlocker blocker;  // the folder is still being listed when the selection is read
        m->selectFolder(disk.path());
        // Selecting empties the highlight at once; the current photo returns to it when the
        // listing has landed.
        EXPECT_TRUE(m->selectedImageURLs().isEmpty());
    }
    ASSERT_TRUE(loaded(*m));
    EXPECT_EQ(m->selectedImageURL(), standardizedPath(a));
    EXPECT_EQ(m->selectedImageURLs(), QSet<QString>{standardizedPath(a)});

    const QString b = standardizedPath(disk.file(QStringLiteral("b.jpg")));
    m->thumbnailCache().setImage(*Bitmap::allocate(4, 3), standardizedPath(a));
    m->thumbnailCache().setImage(*Bitmap::allocate(4, 3), b);

    // The photo deleted and the folder listed again: no current photo, none stored,
    // and its thumbnail forgotten while the listed one's stays.
    ASSERT_TRUE(QFile::remove(a));
    m->reloadImageFiles(disk.path());
    // Read without a wait: reloadImageFiles has replaced the listing by the time it returns,
    // unlike selectFolder.
    EXPECT_EQ(test::itemNames(m->imageFiles()), QStringList{QStringLiteral("b.jpg")});
    EXPECT_FALSE(m->selectedImageURL());
    EXPECT_FALSE(f.environment.defaults().contains(M::librarySelectedImagePathKey));
    EXPECT_TRUE(m->thumbnailCache().image(standardizedPath(a)).isNull());
    EXPECT_FALSE(m->thumbnailCache().image(b).isNull());
}

TEST(FolderSelection, RestoringReopensTheStoredPhotoOrShowsTheGallery) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    const QString a = disk.makeFile(QStringLiteral("a.jpg"));
    // Stored before the model is made, as if left by an earlier session.
    f.environment.defaults().set(M::librarySelectedImagePathKey, a);
    const auto m = f.make();
    m->setRestoreEditorImageAfterFolderLoad(true);
    m->selectFolder(disk.path());
    EXPECT_FALSE(m->isGalleryMode());
    // The request serves one selection: selectFolder uses it up before the listing lands, and the
    // editor is already on show.
    EXPECT_FALSE(m->restoreEditorImageAfterFolderLoad());
    ASSERT_TRUE(loaded(*m));
    EXPECT_EQ(m->selectedImageURL(), standardizedPath(a));
    EXPECT_FALSE(m->isGalleryMode());

    // Deleted meanwhile: the gallery, nothing opened, nothing stored.
    const auto n = f.make();
    ASSERT_TRUE(QFile::remove(a));
    disk.makeFile(QStringLiteral("b.jpg"));
    // Asked for again because n is a new model; the stored path still names the photo just
    // deleted.
    n->setRestoreEditorImageAfterFolderLoad(true);
    n->selectFolder(disk.path());
    ASSERT_TRUE(loaded(*n));
    EXPECT_TRUE(n->isGalleryMode());
    EXPECT_FALSE(n->selectedImageURL());
    EXPECT_FALSE(f.environment.defaults().contains(M::librarySelectedImagePathKey));
}

TEST(FolderSelection, AClosedWindowsLoadEndsWithoutEffect) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    disk.makeFile(QStringLiteral("a.jpg"));
    auto m = f.make();
    m->selectFolder(disk.path());
    // A copy of the handle, taken while the model exists, since the load must still be waited for
    // after the reset.
    const TaskHandle load = m->folderScanTask();
    std::weak_ptr<M> weak = m;
    m.reset();
    EXPECT_TRUE(weak.expired());  // the load does not keep the model alive
    ASSERT_TRUE(test::waitUntil([&] { return load.isFinished(); }));
}

TEST(FolderSelection, SearchMatchesNamesIgnoringCaseAndAccents) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    disk.makeFile(QStringLiteral("Beach 1.jpg"));
    disk.makeFile(QStringLiteral("b\u00e9ach.jpg"));
    // Here the accent is a separate combining character after a plain e, while the name above has
    // the single accented letter. Both must match a plain "beach".
    disk.makeFile(QStringLiteral("be\u0301ach 2.jpg"));
    disk.makeFile(QStringLiteral("mountain.jpg"));
    const auto m = f.make();
    m->selectFolder(disk.path());
    ASSERT_TRUE(loaded(*m));
    // Blanks alone count as no search, so all four files stay.
    m->setGallerySearchText(QStringLiteral("   "));
    EXPECT_EQ(m->filteredImageFiles().size(), 4u);
    // The space and the line break around the word are dropped; "beach" then finds every name but
    // the mountain.
    m->setGallerySearchText(QStringLiteral(" beach\n"));
    EXPECT_EQ(m->filteredImageFiles().size(), 3u);
    // Capitals and a differently encoded accent still match, and the "2" leaves one of the three.
    m->setGallerySearchText(QStringLiteral("BÉACH 2"));
    EXPECT_EQ(m->filteredImageFiles().size(), 1u);
    m->reloadImageFiles(disk.path());
    // The search text outlives a reload and is applied to the new listing.
    EXPECT_EQ(m->filteredImageFiles().size(), 1u);
}
