/*
 * Checks the functions that build the folder tree, without a workspace model. listSubfolders reads
 * real folders from a temporary directory and is held to its limits: depth, node budget, hidden
 * folders, links and unreadable folders. insertFolderPath works on nodes in memory, so its paths
 * under /r need not exist on disk.
 */
#include "Library/FolderTreeScan.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

// An empty list has depth 0 and each level adds 1. Called on a node's children, it leaves out the
// node itself.
int depthOf(const std::vector<FolderNode>& nodes) {
    int deepest = 0;
    for (const FolderNode& node : nodes) deepest = std::max(deepest, 1 + depthOf(node.children));
    return deepest;
}

// Counts the nodes of every level, not just the top one.
int countOf(const std::vector<FolderNode>& nodes) {
    int n = 0;
    for (const FolderNode& node : nodes) n += 1 + countOf(node.children);
    return n;
}

}  // namespace

TEST(FolderTreeScan, ScansSixLevelsOfVisibleFoldersInNaturalOrder) {
    test::FolderFixture f;
    f.makeChain(QStringLiteral("deep"), 8);
    f.makeFolder(QStringLiteral("img10"));
    f.makeFolder(QStringLiteral("img2"));
    f.makeFolder(QStringLiteral(".hidden/inside"));
    f.makeFile(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(QFile::link(f.path(), f.file(QStringLiteral("img2/loop"))));  // a link back to the top

    const auto nodes = listSubfolders(f.path());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].name, QStringLiteral("deep"));
    EXPECT_EQ(nodes[1].name, QStringLiteral("img2"));
    EXPECT_EQ(nodes[2].name, QStringLiteral("img10"));
    EXPECT_EQ(nodes[0].url, standardizedPath(f.file(QStringLiteral("deep"))));
    EXPECT_EQ(depthOf(nodes[0].children), 5);  // deep + five levels = six levels shown
    EXPECT_TRUE(nodes[1].children.empty());    // the link is not followed

    if (::geteuid() != 0) {  // an unreadable folder is a leaf (root reads everything)
        // Gives img10 a real child, so the empty list below comes from the missing permission and
        // not from an empty folder.
        f.makeFolder(QStringLiteral("img10/inner"));
        ::chmod(QFile::encodeName(f.file(QStringLiteral("img10"))).constData(), 0);
        EXPECT_TRUE(listSubfolders(f.path())[2].children.empty());
        ::chmod(QFile::encodeName(f.file(QStringLiteral("img10"))).constData(), 0700);
    }
}

TEST(FolderTreeScan, AScanStopsAtItsNodeBudget) {
    test::FolderFixture f;
    for (int i = 0; i < 30; ++i) f.makeChain(QStringLiteral("f%1").arg(i), 3);
    // The 30 top folders are taken before any of their children, which leaves 20 of the 50 nodes
    // for the levels below.
    const auto nodes = listSubfolders(f.path(), {}, 50);
    EXPECT_EQ(countOf(nodes), 50);
    EXPECT_EQ(nodes.size(), 30u);  // the top level first
}

TEST(FolderTreeScan, InsertingAPathMakesMissingAncestorsAndReportsAnEmptyTarget) {
    std::vector<FolderNode> nodes{{QStringLiteral("/r/b"), QStringLiteral("b"), {}}};
    // Neither a nor x is there yet: /r/a is made on the way to /r/a/x. The result is true because
    // x, the target, has no children.
    EXPECT_TRUE(insertFolderPath({QStringLiteral("a"), QStringLiteral("x")}, nodes, QStringLiteral("/r")));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].name, QStringLiteral("a"));  // kept sorted
    EXPECT_EQ(nodes[0].children[0].url, QStringLiteral("/r/a/x"));

    const std::vector<FolderNode> replacement{{QStringLiteral("/r/a/x/y"), QStringLiteral("y"), {}}};
    // The same path again, now with children to put under x. The target is no longer empty, so the
    // result is false.
    EXPECT_FALSE(
        insertFolderPath({QStringLiteral("a"), QStringLiteral("x")}, nodes, QStringLiteral("/r"), replacement));
    EXPECT_EQ(nodes[0].children[0].children, replacement);
    // Here a itself is the target and already holds x. It is found, not added a second time, so
    // the top level keeps its two nodes.
    EXPECT_FALSE(insertFolderPath({QStringLiteral("a")}, nodes, QStringLiteral("/r")));
    EXPECT_EQ(nodes.size(), 2u);
}
