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

// Moving and copying carry each companion to its own kind of location, replace
// the target's file of the same kind and send a leftover of a kind the source
// lacks to the Trash; nothing is lost.
TEST(CompanionFiles, TransferCarriesReplacesAndTrashesLeftovers) {
    for (const bool copy : {false, true}) {
        for (const bool otherFolder : {false, true}) {
            SCOPED_TRACE(testing::Message() << "copy " << copy << " other folder " << otherFolder);
            test::TempDir dir;
            test::TrashSandbox sandbox(dir.path());
            const QString source = dir.file(QStringLiteral("photos/a.jpg"));
            const QString target =
                dir.file(otherFolder ? QStringLiteral("else/b.jpg") : QStringLiteral("photos/b.jpg"));
            makeCompanions(source, "source ", {0, 1, 3});  // no primary mask
            if (!otherFolder)
                makeCompanions(target, "left over ", {1, 2});
            else
                QDir().mkpath(QFileInfo(target).path());  // no hidden folder there yet
            const auto before = test::FileInventory::take({dir.path()});

            transferCompanionFiles(source, target, copy);

            const auto after = test::FileInventory::take({dir.path()});
            const auto from = companionLocations(source);
            const auto to = companionLocations(target);
            for (int i : {0, 1, 3}) {
                EXPECT_EQ(after.hashAt(to[i].path), before.hashAt(from[i].path)) << i;
                EXPECT_EQ(QFileInfo::exists(from[i].path), copy) << i;
            }
            // Only the earlier b.jpg's legacy sidecar is gone: replaced by a.jpg's, as carried companions are.
            EXPECT_EQ(test::lostContents(before, after), otherFolder ? QStringList() : QStringList{to[1].path});
            EXPECT_FALSE(QFileInfo::exists(to[2].path));  // the leftover primary mask would be read as b's
            if (!otherFolder) {
                EXPECT_TRUE(after.isTrashed(before.hashAt(to[2].path)));
            }
            for (const QString& path : after.paths())
                EXPECT_FALSE(path.contains(QLatin1String("quilltmp"))) << path.toStdString();
        }
    }
}

// Links are never carried or written through, and a failed carry leaves the old
// file whole.
TEST(CompanionFiles, LinksAreNotFollowedAndFailuresKeepOldFiles) {
    test::TempDir dir;
    test::TrashSandbox sandbox(dir.path());
    const QString a = dir.file(QStringLiteral("p/a.jpg"));
    const QString b = dir.file(QStringLiteral("q/b.jpg"));
    ASSERT_TRUE(test::writeFile(dir.file(QStringLiteral("elsewhere/secret.json")), "secret"));
    QDir().mkpath(dir.file(QStringLiteral("p")));
    QFile::link(dir.file(QStringLiteral("elsewhere/secret.json")), companionLocations(a)[1].path);
    QFile::link(dir.file(QStringLiteral("elsewhere")), dir.file(QStringLiteral("p/.Quillmarrow")));
    ASSERT_TRUE(test::writeFile(dir.file(QStringLiteral("elsewhere/a.jpg.json")), "through a linked folder"));
    transferCompanionFiles(a, b, false);
    EXPECT_EQ(QDir(dir.file(QStringLiteral("q"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("elsewhere/a.jpg.json"))), "through a linked folder");

    // The target's hidden folder is a link: nothing goes through it.
    const QString c = dir.file(QStringLiteral("r/c.jpg"));
    makeCompanions(c, "c ", {0, 3});
    QDir().mkpath(dir.file(QStringLiteral("s")));
    QFile::link(dir.file(QStringLiteral("elsewhere")), dir.file(QStringLiteral("s/.Quillmarrow")));
    transferCompanionFiles(c, dir.file(QStringLiteral("s/c.jpg")), true);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("elsewhere/c.jpg.json"))));
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("s/c.jpg.quillmarrow.msk"))), "c 3");

    // A copy that fails before it is put in place leaves the target's file whole.
    const QString d = dir.file(QStringLiteral("s/d.jpg"));
    makeCompanions(d, "old ", {3});
    FileOps::setFaultForTesting([](FileOps::Step s, const QString&) { return s == FileOps::Step::place ? EIO : 0; });
    transferCompanionFiles(c, d, true);
    FileOps::setFaultForTesting(nullptr);
    EXPECT_EQ(test::readFile(companionLocations(d)[3].path), "old 3");
}

TEST(CompanionFiles, TrashSendsEachCompanionToTheTrashAndKeepsOnesItCannot) {
    test::TempDir dir;
    test::TrashSandbox sandbox(dir.path());
    const QString photo = dir.file(QStringLiteral("p/a.jpg"));
    makeCompanions(photo, "a ");
    const auto locations = companionLocations(photo);
    const auto before = test::FileInventory::take({dir.path()});
    FileOps::setFaultForTesting([&](FileOps::Step s, const QString& path) {
        return s == FileOps::Step::trash && path == locations[3].path ? EIO : 0;
    });
    trashCompanionFiles(photo);
    FileOps::setFaultForTesting(nullptr);
    const auto after = test::FileInventory::take({dir.path()});
    EXPECT_TRUE(test::lostContents(before, after).isEmpty());
    for (int i : {0, 1, 2}) EXPECT_TRUE(after.isTrashed(before.hashAt(locations[i].path))) << i;
    EXPECT_EQ(test::readFile(locations[3].path), "a 3");  // left in place, not deleted
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("p/.Quillmarrow"))).isDir());
}
