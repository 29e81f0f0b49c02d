#include "Library/BatchResultWriter.h"

#include "Library/CompanionFiles.h"
#include "Library/FileOperationJournal.h"
#include "Library/InterruptedFileOperations.h"
#include "Library/LibraryTestSupport.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileOps.h"
#include "Platform/UserDefaults.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

using namespace quill;

namespace {

// Another run of the program saving one photo in place. Arguments: the test root,
// the photo, and the step it dies before, counting every file step of FileOps (the
// renames that set the edits aside, the Trash) and the photo's own write (its new
// bytes complete, before they replace it) from 1; 0 runs to the end.
int saveInPlaceHelper(const QStringList& arguments) {
    if (arguments.size() != 3) return 2;
    AppPaths::setTestRoot(arguments[0]);
    UserDefaults defaults(arguments[0] + QStringLiteral("/helper-%1.json").arg(::getpid()));
    UserDefaults::setStandardForTesting(&defaults);
    const QString photo = arguments[1];
    static int steps = 0;
    static int killAt = 0;
    killAt = arguments[2].toInt();
    const auto step = [] {
        if (++steps == killAt) ::_exit(3);
    };
    setAtomicWriteHookForTesting([photo, step](const QString& path) {
        if (path == photo) step();
        return true;
    });
    FileOps::setFaultForTesting([step](FileOps::Step, const QString&) {
        step();
        return 0;
    });
    auto image = Bitmap::allocate(8, 6);
    if (!image) return 2;
    const auto saved = saveBatchResultInPlace(*image, photo, EditProfile{});
    UserDefaults::setStandardForTesting(nullptr);
    return saved ? 0 : 1;
}
const test::Helper kSaveInPlaceHelper("save-in-place", saveInPlaceHelper);

struct Photo {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    test::TrashSandbox trash{dir.path()};
    QString folder = dir.file(QStringLiteral("photos"));
    QString path = folder + QStringLiteral("/a.jpg");

    Photo() {
        QDir().mkpath(folder);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        EXPECT_TRUE(image.save(path, "JPEG"));
        for (const CompanionLocation& l : companionLocations(path)) EXPECT_TRUE(test::writeFile(l.path, l.path.toUtf8()));
    }
    test::FileInventory inventory() const { return test::FileInventory::take({dir.path()}); }
    QStringList setAside() const {
        QStringList found;
        for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString entry = it.next();
            if (entry.contains(QLatin1String(".applied"))) found.append(entry);
        }
        return found;
    }
    // Intent records left behind.
    int records() const {
        int n = 0;
        for (QDirIterator it(env.root(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            if (it.next().contains(QLatin1String("/FileOperations"))) ++n;  // either layout
        return n;
    }
};

}  // namespace

// Killed before each step of a save in place in turn: the next listing puts the
// edits back when the photo was not rewritten and sends them to the Trash when it
// was; either way nothing is left under a set-aside name and nothing is lost but
// the old pixels.
TEST(SaveInPlaceRepair, AKillAtAnyStepLeavesTheEditsWithThePixelsTheyDescribe) {
    int killed = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE(at);
        Photo p;
        const auto before = p.inventory();
        const auto results = test::runHelpers(QStringLiteral("save-in-place"), {{p.env.root(), p.path, QString::number(at)}});
        ASSERT_EQ(results.size(), 1u);
        if (results[0] == 0) break;  // no step left to die before
        ASSERT_EQ(results[0], 3);
        ++killed;

        repairInterruptedFileOperations(p.folder);
        const auto after = p.inventory();
        const bool rewritten = after.hashAt(p.path) != before.hashAt(p.path);
        for (const CompanionLocation& l : companionLocations(p.path)) {
            if (rewritten) {
                EXPECT_FALSE(QFile::exists(l.path)) << l.path.toStdString();
                EXPECT_TRUE(after.isTrashed(before.hashAt(l.path))) << l.path.toStdString();
            } else {
                EXPECT_EQ(after.hashAt(l.path), before.hashAt(l.path)) << l.path.toStdString();
            }
        }
        EXPECT_EQ(p.setAside(), QStringList());
        EXPECT_EQ(test::lostContents(before, after), rewritten ? QStringList{p.path} : QStringList());
        EXPECT_EQ(p.records(), 0);
        ASSERT_LT(at, 50);
    }
    EXPECT_GE(killed, 9);  // four set aside, the write, four to the Trash
}

// Set-aside edits that the Trash could not take when the photo was saved are
// taken by a later listing, once the Trash can be reached.
TEST(SaveInPlaceRepair, SetAsideEditsTheTrashCouldNotTakeGoThereLater) {
    Photo p;
    const auto before = p.inventory();
    FileOps::setFaultForTesting([](FileOps::Step step, const QString&) { return step == FileOps::Step::trash ? EACCES : 0; });
    ASSERT_TRUE(saveBatchResultInPlace(*Bitmap::allocate(8, 6), p.path, EditProfile{}));
    repairInterruptedFileOperations(p.folder);
    FileOps::setFaultForTesting(nullptr);
    EXPECT_EQ(p.setAside().size(), 4);

    repairInterruptedFileOperations(p.folder);
    const auto after = p.inventory();
    EXPECT_EQ(p.setAside(), QStringList());
    for (const CompanionLocation& l : companionLocations(p.path)) EXPECT_TRUE(after.isTrashed(before.hashAt(l.path)));
    EXPECT_EQ(p.records(), 0);
}

// Opening the photo, before its folder is listed, brings its edits back too.
TEST(SaveInPlaceRepair, OpeningThePhotoPutsItsEditsBack) {
    test::WorkspaceFixture f;
    test::TempDir dir;
    test::TrashSandbox trash(dir.path());
    const QString photo = dir.file(QStringLiteral("photos/a.jpg"));
    QDir().mkpath(dir.file(QStringLiteral("photos")));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(photo, "JPEG"));
    const auto sidecar = companionLocations(photo)[0].path;
    ASSERT_TRUE(test::writeFile(sidecar, "edits"));  // set aside, then killed before the write
    EXPECT_EQ(test::runHelpers(QStringLiteral("save-in-place"), {{f.environment.root(), photo, QStringLiteral("2")}}),
              std::vector<int>{3});
    ASSERT_FALSE(QFile::exists(sidecar));

    const auto m = f.make();
    m->selectImage(photo);
    ASSERT_TRUE(test::waitUntil([&] { return m->openImageTask().isFinished(); }));
    EXPECT_EQ(test::readFile(sidecar), "edits");
    EXPECT_FALSE(QFile::exists(sidecar + QStringLiteral(".applied")));
}

namespace {

// What happens to the photo's folder between the kill and the next launch.
enum class Since {
    nothing,
    renamed,         // in a file manager
    renamedAndBack,  // renamed, a launch, renamed back
    relinked,        // the save went through a link to the folder, which now leads elsewhere
};

}  // namespace

// A save in place killed before each step in turn, then its folder renamed, or
// renamed and back across a launch, or the link it was saved through re-pointed:
// the record is found from the folder where the photo is now (by its identity),
// never dropped while edits are set aside, and its listing there puts them back
// or sends them to the Trash, as without the rename. A folder the link leads to
// now is left alone.
TEST(SaveInPlaceRepair, TheEditsComeBackWhereverTheFolderIsNow) {
    for (const Since since : {Since::nothing, Since::renamed, Since::renamedAndBack, Since::relinked}) {
        for (int at = 1;; ++at) {
            SCOPED_TRACE(testing::Message() << "since " << int(since) << " killed at " << at);
            Photo p;
            const QString link = p.dir.file(QStringLiteral("link"));
            const QString other = p.dir.file(QStringLiteral("other"));
            ASSERT_TRUE(QFile::link(p.folder, link));
            ASSERT_TRUE(test::writeFile(other + QStringLiteral("/a.jpg"), "another photo"));
            for (const CompanionLocation& l : companionLocations(other + QStringLiteral("/a.jpg")))
                ASSERT_TRUE(test::writeFile(l.path, "another photo's " + l.path.toUtf8()));
            const QString saved = since == Since::relinked ? link + QStringLiteral("/a.jpg") : p.path;
            const auto before = p.inventory();
            const auto results =
                test::runHelpers(QStringLiteral("save-in-place"), {{p.env.root(), saved, QString::number(at)}});
            ASSERT_EQ(results.size(), 1u);
            if (results[0] == 0) break;
            ASSERT_EQ(results[0], 3);

            QString folder = p.folder;
            const QString renamed = p.dir.file(QStringLiteral("renamed"));
            switch (since) {
                case Since::nothing:
                    break;
                case Since::renamed:
                    ASSERT_TRUE(QDir().rename(p.folder, renamed));
                    folder = renamed;
                    break;
                case Since::renamedAndBack:
                    ASSERT_TRUE(QDir().rename(p.folder, renamed));
                    pruneInterruptedRecords();  // the launch between
                    ASSERT_TRUE(QDir().rename(renamed, p.folder));
                    break;
                case Since::relinked:
                    ASSERT_TRUE(QFile::remove(link));
                    ASSERT_TRUE(QFile::link(other, link));
                    repairInterruptedFileOperations(link);
                    break;
            }
            pruneInterruptedRecords();  // the next launch's
            repairInterruptedFileOperations(folder);

            const auto after = p.inventory();
            const QString photo = folder + QStringLiteral("/a.jpg");
            const bool rewritten = after.hashAt(photo) != before.hashAt(p.path);
            for (std::size_t i = 0; i < 4; ++i) {
                const QString was = companionLocations(p.path)[i].path;
                const QString now = companionLocations(photo)[i].path;
                if (rewritten) {
                    EXPECT_FALSE(QFile::exists(now)) << now.toStdString();
                    EXPECT_TRUE(after.isTrashed(before.hashAt(was))) << was.toStdString();
                } else {
                    EXPECT_EQ(after.hashAt(now), before.hashAt(was)) << now.toStdString();
                }
            }
            for (const CompanionLocation& l : companionLocations(other + QStringLiteral("/a.jpg")))
                EXPECT_EQ(after.hashAt(l.path), before.hashAt(l.path)) << l.path.toStdString();
            for (const QString& place : {folder, other})
                for (QDirIterator it(place, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
                    EXPECT_FALSE(it.next().contains(QLatin1String(".applied"))) << it.filePath().toStdString();
            EXPECT_EQ(test::lostContents(before, after), rewritten ? QStringList{p.path} : QStringList());
            EXPECT_EQ(p.records(), 0);
            ASSERT_LT(at, 50);
        }
    }
}
