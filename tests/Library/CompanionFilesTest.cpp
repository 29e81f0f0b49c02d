/*
 * Checks where a photo's four companion files lie and what happens to them when they are trashed.
 * Inventories taken before and after compare files by content, so a companion can be recognised in
 * the trash whatever its name there.
 */
#include "Library/CompanionFiles.h"

#include "Platform/FileOps.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quill;

namespace {

// The four companions of `photo`, each holding its own text.
void makeCompanions(const QString& photo, const QByteArray& tag, std::initializer_list<int> which = {0, 1, 2, 3}) {
    // The index written into each file is its place in this array. It makes the four contents
    // distinct, which the lookup by hash relies on.
    const auto locations = companionLocations(photo);
    for (int i : which) ASSERT_TRUE(test::writeFile(locations[std::size_t(i)].path, tag + QByteArray::number(i)));
}

}  // namespace

TEST(CompanionFiles, LocationsFollowThePhotosWholeFileName) {
    const auto l = companionLocations(QStringLiteral("/p/a.jpg"));
    EXPECT_EQ(l[0].path, QStringLiteral("/p/.Quillmarrow/a.jpg.json"));
    EXPECT_EQ(l[1].path, QStringLiteral("/p/a.jpg.quillmarrow.json"));
    EXPECT_EQ(l[2].path, QStringLiteral("/p/.Quillmarrow/a.jpg.msk"));
    EXPECT_EQ(l[3].path, QStringLiteral("/p/a.jpg.quillmarrow.msk"));
    EXPECT_TRUE(l[0].inHiddenFolder && !l[1].inHiddenFolder && l[2].inHiddenFolder && !l[3].inHiddenFolder);
}

TEST(CompanionFiles, TrashSendsEachCompanionToTheTrashAndKeepsOnesItCannot) {
    test::TempDir dir;
    test::TrashSandbox sandbox(dir.path());
    // Only a path: the photo itself is never written, just its companions.
    const QString photo = dir.file(QStringLiteral("p/a.jpg"));
    makeCompanions(photo, "a ");
    const auto locations = companionLocations(photo);
    const auto before = test::FileInventory::take({dir.path()});
    // Fails the trash step with EIO for the last companion alone; returning 0 lets every other
    // step go ahead.
    FileOps::setFaultForTesting([&](FileOps::Step s, const QString& path) {
        return s == FileOps::Step::trash && path == locations[3].path ? EIO : 0;
    });
    trashCompanionFiles(photo);
    // The hook refers to locals of this test, so it must be removed before they go.
    FileOps::setFaultForTesting(nullptr);
    const auto after = test::FileInventory::take({dir.path()});
    EXPECT_TRUE(test::lostContents(before, after).isEmpty());
    for (int i : {0, 1, 2}) EXPECT_TRUE(after.isTrashed(before.hashAt(locations[i].path))) << i;
    EXPECT_EQ(test::readFile(locations[3].path), "a 3");  // left in place, not deleted
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("p/.Quillmarrow"))).isDir());
}
