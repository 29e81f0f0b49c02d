#include "Library/BatchResultWriter.h"

#include "Library/CompanionFiles.h"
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
