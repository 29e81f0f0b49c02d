/*
 * Exercises the workspace's library roots on real temporary folders: adding by drop, call or
 * panel, ordering, persisting, removing, going offline and following a rename. The user defaults
 * are read back to see what was stored, and a counting gate shows how many folder accesses are
 * held at a given moment. Adding or selecting a folder starts background loads and scans, so tests
 * settle the workspace before they rely on its tree or count accesses. The last test covers the
 * separate list of grants for folders outside the library.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/Bookmark.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QSignalSpy>

using namespace quill;

namespace {

using M = MacWorkspaceModel;

// Waits until the workspace has no folder load or tree scan running.
bool settleRoots(const MacWorkspaceModel& m) {
    return test::settleWorkspace(m, false);
}

// Adds real folders and an access counter to the workspace fixture. Tests create the model after
// this object, so the model is destroyed first, while the folders and the gate still exist.
struct RootsFixture : test::WorkspaceFixture {
    test::FolderFixture disk;
    test::CountingGate gate;
    UserDefaults& defaults() { return environment.defaults(); }
};

}  // namespace

TEST(WorkspaceRoots, DropsAddFoldersOpenPhotosAndIgnoreTheRest) {
    RootsFixture f;
    const QString album = f.disk.makeFolder(QStringLiteral("Album"));
    // The extension is in upper case, so the drop is recognised as a photo only if case is
    // ignored.
    const QString photo = f.disk.makeFile(QStringLiteral("outside/IMG_7.JPG"));
    const QString text = f.disk.makeFile(QStringLiteral("outside/notes.txt"));
    const auto m = f.make();

    // Neither a folder nor a photo: the drop adds no root and selects nothing.
    m->handleDroppedURL(text);
    EXPECT_TRUE(m->libraryRoots().empty());
    EXPECT_FALSE(m->selectedFolderURL());

    m->handleDroppedURL(album);
    ASSERT_EQ(test::libraryRootNames(*m), QStringList{QStringLiteral("Album")});
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(album));
    EXPECT_EQ(m->statusText(), QStringLiteral("Album"));
    EXPECT_TRUE(m->libraryRoots()[0].isAccessing);

    m->handleDroppedURL(photo);  // opened like a file from the Finder
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(f.disk.file(QStringLiteral("outside"))));
    EXPECT_EQ(m->selectedImageURL(), standardizedPath(photo));
    // A dropped photo selects its folder without making that folder a root, so Album is still the
    // only one.
    EXPECT_EQ(m->libraryRoots().size(), 1u);
    ASSERT_TRUE(settleRoots(*m));
    // The root's own access and the photo's folder's; the drop gave its access back.
    EXPECT_EQ(f.gate.held(), 2);
    EXPECT_EQ(m->transientFolderURL(), standardizedPath(f.disk.file(QStringLiteral("outside"))));
}

TEST(WorkspaceRoots, AddingAnExistingRootSelectsIt) {
    RootsFixture f;
    const QString a = f.disk.makeFolder(QStringLiteral("A"));
    const QString b = f.disk.makeFolder(QStringLiteral("B"));
    const auto m = f.make();
    m->addLibraryRoot(a);
    m->addLibraryRoot(b);
    // Clears the message left by adding B, so the check below shows that selecting an existing
    // root sets none of its own.
    m->setStatusText(std::nullopt);
    // The trailing slash makes the text differ from the stored path. The root is still recognised
    // as A, so it is selected and not added twice.
    m->addLibraryRoot(a + QStringLiteral("/"));
    EXPECT_EQ(m->libraryRoots().size(), 2u);
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(a));
    EXPECT_FALSE(m->statusText());
    ASSERT_TRUE(settleRoots(*m));
}

TEST(WorkspaceRoots, RootsKeepTheFindersOrderAndAPanelAddsOne) {
    RootsFixture f;
    const auto m = f.make();
    // Added out of order on purpose. Numbers compare by value, so Scan 2 precedes Scan 10, and
    // case is ignored, since by character code the capital S would put both before alpha.
    for (const char* name : {"Scan 10", "alpha", "Scan 2"})
        m->addLibraryRoot(f.disk.makeFolder(QString::fromUtf8(name)));
    EXPECT_EQ(test::libraryRootNames(*m),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Scan 2"), QStringLiteral("Scan 10")}));

    // The fake panel's answers in the order they are given: the first request is cancelled, the
    // second returns beta.
    f.ui->folderAnswers = {std::nullopt, f.disk.makeFolder(QStringLiteral("beta"))};
    m->pickLibraryFolder();  // cancelled
    EXPECT_EQ(m->libraryRoots().size(), 3u);
    m->pickLibraryFolder();
    // The root shows up only after the panel's answer has been handled, so the test waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return m->libraryRoots().size() == 4u; }));
    // The new root is sorted into place: beta lands between alpha and Scan 2 and not at the end.
    EXPECT_EQ(test::libraryRootNames(*m)[1], QStringLiteral("beta"));
    EXPECT_EQ(f.ui->folderMessages.size(), 2);
    EXPECT_EQ(f.ui->folderMessages[0], L10n::text("mac.pickFolderMessage"));

    // Persisted in root order, the legacy keys gone.
    const auto stored = f.defaults().dataArray(M::libraryBookmarksKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*stored)[i], m->libraryRoots()[std::size_t(i)].bookmarkData);
    ASSERT_TRUE(settleRoots(*m));
}

TEST(WorkspaceRoots, PersistingDropsLegacyKeysAndAPhotoPathOutsideTheFolder) {
    RootsFixture f;
    const QString a = f.disk.makeFolder(QStringLiteral("A"));
    // The old keys and the stray photo path are stored before the model exists. Adding a root is
    // then enough to clear them, with no explicit call to persist.
    f.defaults().set(M::legacyLibraryBookmarkKey, QByteArray("old"));
    f.defaults().set(M::legacyLibrarySelectedRelativeKey, QStringLiteral("x"));
    f.defaults().set(M::librarySelectedImagePathKey, f.disk.file(QStringLiteral("B/photo.jpg")));
    const auto m = f.make();
    m->addLibraryRoot(a);
    EXPECT_FALSE(f.defaults().contains(M::legacyLibraryBookmarkKey));
    EXPECT_FALSE(f.defaults().contains(M::legacyLibrarySelectedRelativeKey));
    EXPECT_FALSE(f.defaults().contains(M::librarySelectedImagePathKey));
    EXPECT_EQ(f.defaults().string(M::librarySelectedPathKey), standardizedPath(a));

    // No such file is created here: the path survives because it lies inside the selected folder
    // A, not because a photo was found there.
    f.defaults().set(M::librarySelectedImagePathKey, a + QStringLiteral("/inside.jpg"));
    m->persistLibrary();
    EXPECT_TRUE(f.defaults().contains(M::librarySelectedImagePathKey));
    ASSERT_TRUE(settleRoots(*m));
}

TEST(WorkspaceRoots, RemovingTheSelectedRootSelectsTheNextOrNothing) {
    RootsFixture f;
    const QString a = f.disk.makeFolder(QStringLiteral("A"));
    const QString b = f.disk.makeFolder(QStringLiteral("B"));
    const QString c = f.disk.makeFolder(QStringLiteral("C"));
    const auto m = f.make();
    // Each added root becomes the selected one, so C is selected after the loop while the list
    // reads A, B, C.
    for (const QString& folder : {a, b, c}) m->addLibraryRoot(folder);
    ASSERT_TRUE(settleRoots(*m));

    // Removing a root that does not hold the selection leaves it alone.
    m->removeLibraryRoot(m->libraryRoots()[1].id);
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(c));
    EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey)->size(), 2);

    // The selection's root goes: the first online root is selected.
    m->removeLibraryRoot(m->libraryRoots()[1].id);
    // B is already gone, so index 1 was C, the selected root, and A is the only one left to
    // select.
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(a));
    EXPECT_TRUE(m->libraryTreeTasks().value(QUuid()).isEmpty());

    // Only offline roots left: the first one, with the offline message.
    m->addLibraryRoot(b);
    ASSERT_TRUE(settleRoots(*m));
    // A's folder is deleted from disk while it is still a root. The model notices when A is
    // selected: the root stays in the list but is marked offline.
    ASSERT_TRUE(QDir(a).removeRecursively());
    m->selectFolder(a);  // marks A offline
    EXPECT_FALSE(m->libraryRoots()[0].isOnline);
    m->removeLibraryRoot(m->libraryRoots()[1].id);  // B, selected? no: A is selected
    ASSERT_EQ(m->libraryRoots().size(), 1u);
    // Adding C moves the selection to an online root, so removing C below has only the offline A
    // to fall back on.
    m->addLibraryRoot(c);
    ASSERT_TRUE(settleRoots(*m));
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(c));
    // Emptied first, so the offline message checked below must come from the removal itself.
    m->setStatusText(std::nullopt);
    m->removeLibraryRoot(m->libraryRoots()[1].id);
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(a));
    EXPECT_EQ(m->statusText(), L10n::macFolderVolumeOffline(QStringLiteral("A")));

    // The last root goes: nothing selected, nothing stored.
    f.defaults().set(M::librarySelectedImagePathKey, a + QStringLiteral("/x.jpg"));
    m->removeLibraryRoot(m->libraryRoots()[0].id);
    EXPECT_FALSE(m->selectedFolderURL());
    EXPECT_FALSE(f.defaults().contains(M::librarySelectedPathKey));
    EXPECT_FALSE(f.defaults().contains(M::librarySelectedImagePathKey));
    // The key is still there with an empty list, which differs from having no value at all.
    EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey), QByteArrayList{});
    ASSERT_TRUE(settleRoots(*m));
    // Every access taken for A, B and C during the test has been given back.
    EXPECT_EQ(f.gate.held(), 0);
}

TEST(WorkspaceRoots, AVanishedRootGoesOfflineAndReconnectsWhenItReturns) {
    RootsFixture f;
    const QString a = f.disk.makeFolder(QStringLiteral("volume/A"));
    f.disk.makeFolder(QStringLiteral("volume/A/sub"));
    f.disk.makeFile(QStringLiteral("volume/A/photo.jpg"));
    const QString away = f.disk.makeFolder(QStringLiteral("other/disk/x/y"));
    const auto m = f.make();
    m->addLibraryRoot(a);
    ASSERT_TRUE(settleRoots(*m));
    const QUuid id = m->libraryRoots()[0].id;
    // Only the subfolder counts as a child in the tree; photo.jpg belongs to the image listing.
    ASSERT_EQ(m->libraryRoots()[0].children.size(), 1u);
    m->selectImage(a + QStringLiteral("/photo.jpg"));
    ASSERT_EQ(f.gate.held(), 1);

    // Moved where its bookmark cannot find it (another disk), then selected.
    ASSERT_TRUE(QDir().rename(a, away + QStringLiteral("/A")));
    // Turned off first, so finding gallery mode on below shows that selecting the offline root
    // switched it.
    m->setIsGalleryMode(false);
    m->selectFolder(a);
    // This refers to an element of the model's own list, so it is good only while no root is added
    // or removed. The checks after the folder returns index the list again.
    const LibraryRoot& offline = m->libraryRoots()[0];
    EXPECT_FALSE(offline.isOnline);
    EXPECT_FALSE(offline.isAccessing);
    EXPECT_TRUE(offline.children.empty());
    EXPECT_FALSE(m->isFolderExpanded(a));
    EXPECT_EQ(m->statusText(), L10n::macFolderVolumeOffline(QStringLiteral("A")));
    EXPECT_TRUE(m->imageFiles().empty());
    EXPECT_TRUE(m->isGalleryMode());
    EXPECT_FALSE(m->selectedImageURL());
    EXPECT_FALSE(f.defaults().contains(M::librarySelectedImagePathKey));
    // Going offline released the one access held before the move.
    EXPECT_EQ(f.gate.held(), 0);

    // Back again: the same root, a fresh tree, a new access.
    ASSERT_TRUE(QDir().rename(away + QStringLiteral("/A"), a));
    m->selectFolder(a);
    ASSERT_TRUE(settleRoots(*m));
    ASSERT_EQ(m->libraryRoots().size(), 1u);
    // The id is unchanged, so the returning folder revived the existing root and did not add a
    // second one.
    EXPECT_EQ(m->libraryRoots()[0].id, id);
    EXPECT_TRUE(m->libraryRoots()[0].isOnline);
    EXPECT_TRUE(m->libraryRoots()[0].isAccessing);
    EXPECT_EQ(m->libraryRoots()[0].children.size(), 1u);
    EXPECT_EQ(m->imageFiles().size(), 1u);
    EXPECT_EQ(f.gate.held(), 1);
}

TEST(WorkspaceRoots, ARenamedRootFollowsItsFolderAndStoresAFreshBookmark) {
    RootsFixture f;
    const QString a = f.disk.makeFolder(QStringLiteral("volume/Photos"));
    const auto m = f.make();
    m->addLibraryRoot(a);
    ASSERT_TRUE(settleRoots(*m));
    // A copy and not a reference, since the root's own bookmark data is replaced below.
    const QByteArray old = m->libraryRoots()[0].bookmarkData;
    const QString renamed = f.disk.file(QStringLiteral("volume/Pictures 2024"));
    // Renamed within the same parent folder, where the bookmark can still find it, unlike the move
    // to another branch in the test before.
    ASSERT_TRUE(QDir().rename(a, renamed));

    m->selectFolder(a);  // the sidebar still shows the old path
    ASSERT_TRUE(settleRoots(*m));
    const LibraryRoot& root = m->libraryRoots()[0];
    // Selecting by the old path moved the root to the new one: path, display name, selection and
    // bookmark all change together.
    EXPECT_EQ(root.url, standardizedPath(renamed));
    EXPECT_EQ(root.displayName, QStringLiteral("Pictures 2024"));
    EXPECT_EQ(m->selectedFolderURL(), standardizedPath(renamed));
    EXPECT_NE(root.bookmarkData, old);
    EXPECT_EQ(bookmarkRecordedPath(root.bookmarkData), standardizedPath(renamed));
    EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey), QByteArrayList{root.bookmarkData});
}

TEST(WorkspaceRoots, GrantsStayFewAndNeverOverlap) {
    RootsFixture f;
    const auto m = f.make();
    // Reads the stored bookmarks anew on each call, so the checks see what was persisted. Names
    // come in stored order, oldest first, and the list is empty when the key holds no data array.
    auto grants = [&] {
        QStringList paths;
        for (const QByteArray& b : f.defaults().dataArray(M::externalFolderBookmarksKey).value_or(QByteArrayList{}))
            paths.append(lastPathComponent(bookmarkRecordedPath(b).value_or(QString())));
        return paths;
    };
    // Storing g0 to g24 makes 25 grants against a limit of 24, so g0 is dropped and g1 to g24
    // remain.
    for (int i = 0; i < 25; ++i) m->storeExternalFolderGrant(f.disk.makeFolder(QStringLiteral("g%1").arg(i)));
    EXPECT_EQ(grants().size(), 24);
    EXPECT_EQ(grants().first(), QStringLiteral("g1"));  // the oldest went first
    EXPECT_EQ(grants().last(), QStringLiteral("g24"));

    // A folder inside a granted one replaces the wider grant.
    m->storeExternalFolderGrant(f.disk.makeFolder(QStringLiteral("g5/inner")));
    EXPECT_FALSE(grants().contains(QStringLiteral("g5")));
    EXPECT_EQ(grants().last(), QStringLiteral("inner"));
    // The swap of g5 for inner left 24 grants. This sibling overlaps none of them and would be the
    // 25th, so the oldest, g1, is dropped.
    m->storeExternalFolderGrant(f.disk.makeFolder(QStringLiteral("g5/inner2")));
    // A folder holding granted ones replaces them all.
    m->storeExternalFolderGrant(f.disk.file(QStringLiteral("g5")));
    EXPECT_FALSE(grants().contains(QStringLiteral("inner")));
    EXPECT_FALSE(grants().contains(QStringLiteral("inner2")));
    EXPECT_EQ(grants().last(), QStringLiteral("g5"));
    // From 24 grants, inner and inner2 go and g5 comes back: 24 - 2 + 1 = 23.
    EXPECT_EQ(grants().size(), 23);

    // A lookup finds the covering grant and holds its access; a grant that no
    // longer resolves is dropped.
    const QString inside = f.disk.makeFolder(QStringLiteral("g5/deep/er"));
    EXPECT_EQ(m->grantedExternalFolder(inside), standardizedPath(f.disk.file(QStringLiteral("g5"))));
    // The access is still held after the lookup returns, so the caller can go on reading inside
    // g5.
    EXPECT_EQ(f.gate.held(), 1);
    // With its folder deleted, g7's bookmark no longer resolves. The next lookup drops it although
    // it asks about an unrelated folder, taking the list from 23 to 22.
    ASSERT_TRUE(QDir(f.disk.file(QStringLiteral("g7"))).removeRecursively());
    EXPECT_FALSE(m->grantedExternalFolder(f.disk.file(QStringLiteral("elsewhere"))));
    EXPECT_FALSE(grants().contains(QStringLiteral("g7")));
    EXPECT_EQ(grants().size(), 22);

    // Stored as text, or with one element text, there are none.
    f.defaults().set(M::externalFolderBookmarksKey, QStringList{QStringLiteral("/g5")});
    // This folder was covered by g5 a moment ago. The lookup goes by the stored value, so nothing
    // found earlier is reused.
    EXPECT_FALSE(m->grantedExternalFolder(inside));
}
