/*
 * Checks the sidebar's folder tree as the workspace model keeps it: roots are added, scanned in
 * the background, revealed into, expanded, removed and marked offline. A scan stops at six levels,
 * so a deeper folder enters the tree when it is revealed, with a scan of its own. Running scans
 * are found in libraryTreeTasks under the id of their root. The tests call settleTree before they
 * read the result of a scan.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace quill;

namespace {

bool settleTree(const MacWorkspaceModel& m) {
    return test::settleWorkspace(m, false);
}

// The node at `components` below the root's top level, if present.
const FolderNode* nodeAt(const LibraryRoot& root, const QStringList& components) {
    // The walk follows pointers into the root's own vectors, so the node returned is good only
    // until that tree changes.
    const std::vector<FolderNode>* level = &root.children;
    // Stays null when no components are given.
    const FolderNode* found = nullptr;
    for (const QString& c : components) {
        found = nullptr;
        for (const FolderNode& node : *level) {
            if (node.name == c) found = &node;
        }
        if (!found) return nullptr;
        level = &found->children;
    }
    return found;
}

// Gives one name more than `levels`: chain(2) is deep, level1, level2.
QStringList chain(int levels) {
    QStringList c{QStringLiteral("deep")};
    for (int i = 1; i <= levels; ++i) c.append(QStringLiteral("level%1").arg(i));
    return c;
}

}  // namespace

TEST(FolderTree, ADeepFolderRevealedIsInsertedExpandedAndScannedOnce) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    test::CountingGate gate;
    const QString root = disk.makeFolder(QStringLiteral("Root"));
    disk.makeChain(QStringLiteral("Root/deep"), 8);
    disk.makeFolder(QStringLiteral("Root/deep/level1/level2/level3/level4/level5/level6/level7/level8/leaf"));
    disk.makeFolder(QStringLiteral("Root/.hidden"));
    const auto m = f.make();
    m->addLibraryRoot(root);
    ASSERT_TRUE(settleTree(*m));
    const LibraryRoot& scanned = m->libraryRoots()[0];
    ASSERT_EQ(scanned.children.size(), 1u);  // no hidden folder
    // chain(5) has six names, so it is the last level the scan shows; chain(6), one further down,
    // is absent although it exists on disk.
    EXPECT_TRUE(nodeAt(scanned, chain(5)));
    EXPECT_TRUE(nodeAt(scanned, chain(5))->children.empty());  // six levels shown
    EXPECT_FALSE(nodeAt(scanned, chain(6)));

    const QString deep = standardizedPath(root + QLatin1Char('/') + chain(8).join(QLatin1Char('/')));
    // Taken after the root's scan has settled, so the difference below counts just what the
    // reveals start.
    const auto startsBefore = gate.startedCount();
    gate.close();  // the first reveal's scan is still running at the second
    m->revealFolderInTree(deep);
    m->revealFolderInTree(deep);
    // The second reveal finds the first one's scan still running and adds no task beside it.
    EXPECT_EQ(m->libraryTreeTasks().value(scanned.id).size(), 1);
    gate.open();
    ASSERT_TRUE(settleTree(*m));
    EXPECT_EQ(gate.startedCount() - startsBefore, 1);  // one scan for two reveals
    const FolderNode* node = nodeAt(m->libraryRoots()[0], chain(8));
    ASSERT_TRUE(node);
    // The leaf was never part of the root's scan; its presence shows that the revealed folder was
    // itself scanned.
    ASSERT_EQ(node->children.size(), 1u);
    EXPECT_EQ(node->children[0].name, QStringLiteral("leaf"));
    // Revealing opens the way down as well: the root, the folders in between and the target.
    EXPECT_TRUE(m->isFolderExpanded(root));
    EXPECT_TRUE(m->isFolderExpanded(root + QStringLiteral("/deep/level1/level2")));
    EXPECT_TRUE(m->isFolderExpanded(deep));

    // A new scan of the root keeps the expanded deep folder.
    m->startFolderTreeScan(root, m->libraryRoots()[0]);
    ASSERT_TRUE(settleTree(*m));
    // A plain scan ends at chain(5), so finding chain(8) means the revealed branch was carried
    // over into the new tree.
    EXPECT_TRUE(nodeAt(m->libraryRoots()[0], chain(8)));
    EXPECT_TRUE(m->isFolderExpanded(deep));
    EXPECT_EQ(gate.held(), 1);  // only the root's own access
}

TEST(FolderTree, ARootRemovedWhileScanningLeavesNothingBehind) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    // Twenty chains give the scan work to do while the root is being removed.
    for (int i = 0; i < 20; ++i) disk.makeChain(QStringLiteral("Root/f%1").arg(i), 4);
    const auto m = f.make();
    m->addLibraryRoot(disk.file(QStringLiteral("Root")));
    // Kept aside because the root, and its id with it, leaves the list on the next line.
    const QUuid id = m->libraryRoots()[0].id;
    m->removeLibraryRoot(id);
    EXPECT_FALSE(m->libraryTreeTasks().contains(id));
    // The condition is never met, so this simply lets 200 ms pass, time for a late scan result to
    // turn up.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(m->libraryTreeTasks().contains(id));
    EXPECT_TRUE(m->libraryRoots().empty());
}

TEST(FolderTree, DisclosureFollowsTheSidebarAndAnOfflineRootCollapses) {
    test::WorkspaceFixture f;
    test::FolderFixture disk;
    const QString root = disk.makeFolder(QStringLiteral("Root"));
    disk.makeFolder(QStringLiteral("Root/a"));
    const auto m = f.make();
    m->addLibraryRoot(root);
    ASSERT_TRUE(settleTree(*m));
    // A root just added is open without being asked for.
    EXPECT_TRUE(m->isFolderExpanded(root));
    // Set with a trailing slash and read without one: both spellings mean the same folder.
    m->setFolderExpanded(root + QStringLiteral("/a/"), true);
    EXPECT_TRUE(m->isFolderExpanded(root + QStringLiteral("/a")));
    m->setFolderExpanded(root + QStringLiteral("/a"), false);
    EXPECT_FALSE(m->isFolderExpanded(root + QStringLiteral("/a")));

    m->markRootOffline(0);
    m->markRootOffline(5);  // outside the list
    // Going offline closes the root and drops its children, but the root keeps its place in the
    // list.
    EXPECT_FALSE(m->isFolderExpanded(root));
    EXPECT_TRUE(m->libraryRoots()[0].children.empty());
    EXPECT_FALSE(m->libraryRoots()[0].isOnline);
}
