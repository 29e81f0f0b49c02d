// The workspace following the disk: what changes in the folder on show, by
// anyone, reaches the listing of every window showing it; the open photo's file
// going away is said at once.
#include "Library/MacWorkspaceModel.h"

#include "Library/FilmstripSortOrder.h"
#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quill;
using Mode = MacWorkspaceModel::FileNameSheetMode;

namespace {

// What a change on disk is given a generous while to reach the listing: a bound
// on the wait, never how long it should take.
constexpr std::chrono::seconds kListingDeadline{60};

void setListedFileDate(const QString& path, qint64 seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A folder of photos p00.jpg … shown in a workspace, the listing landed.
struct ShownFolder {
    test::WorkspaceFixture f;
    test::TempDir dir;
    QString folder = standardizedPath(dir.file(QStringLiteral("photos")));
    QString outside = standardizedPath(dir.file(QStringLiteral("elsewhere")));
    std::shared_ptr<MacWorkspaceModel> m;

    explicit ShownFolder(int photos) {
        QDir().mkpath(folder);
        QDir().mkpath(outside);
        for (int i = 0; i < photos; ++i) test::writeFile(photo(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), "photo");
        m = show();
    }
    std::shared_ptr<MacWorkspaceModel> show() {
        auto model = f.make();
        model->selectFolder(folder);
        EXPECT_TRUE(test::settleWorkspace(*model));
        return model;
    }
    QString photo(const QString& name) const { return folder + QLatin1Char('/') + name; }
    static bool lists(const MacWorkspaceModel& model, const QStringList& names) {
        return test::waitUntil([&] { return test::itemNames(model.imageFiles()) == names; }, kListingDeadline);
    }
};

QStringList numberedPhotoNames(int from, int to) {
    QStringList names;
    for (int i = from; i < to; ++i) names.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    return names;
}

}  // namespace

// However files arrive (written, saved atomically, copied, moved in), one or a
// burst of them, they are listed; the highlight and the search stay.
TEST(FolderWatch, FilesThatArriveInTheShownFolderAreListed) {
    struct Way {
        const char* name;
        std::function<void(const QString& target, const QString& outside)> put;
    };
    const std::vector<Way> ways{
        {"written", [](const QString& t, const QString&) { test::writeFile(t, "new"); }},
        {"saved atomically",
         [](const QString& t, const QString&) {
             QSaveFile file(t);
             file.open(QIODevice::WriteOnly);
             file.write("new");
             file.commit();
         }},
        {"copied", [](const QString& t, const QString& o) {
             const QString from = o + QStringLiteral("/from-") + QFileInfo(t).fileName();
             test::writeFile(from, "new");
             QFile::copy(from, t);
         }},
        {"moved in", [](const QString& t, const QString& o) {
             const QString from = o + QStringLiteral("/from-") + QFileInfo(t).fileName();
             test::writeFile(from, "new");
             QFile::rename(from, t);
         }},
    };
    for (const Way& way : ways) {
        for (const int burst : {1, 21}) {
            SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(burst));
            ShownFolder shown(5);
            const QString kept = shown.photo(QStringLiteral("p01.jpg"));
            shown.m->setSelectedImageURLs({kept});
            shown.m->setGallerySearchText(QStringLiteral("p"));
            for (int i = 5; i < 5 + burst; ++i)
                way.put(shown.photo(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), shown.outside);
            EXPECT_TRUE(ShownFolder::lists(*shown.m, numberedPhotoNames(0, 5 + burst)))
                << qPrintable(test::itemNames(shown.m->imageFiles()).join(QLatin1Char(' ')));
            EXPECT_EQ(shown.m->selectedImageURLs(), QSet<QString>{kept});
            EXPECT_EQ(shown.m->gallerySearchText(), QStringLiteral("p"));
            EXPECT_TRUE(shown.m->isGalleryMode());
        }
    }
}

TEST(FolderWatch, FilesRemovedFromTheShownFolderLeaveTheListingAndTheHighlight) {
    ShownFolder shown(6);
    shown.m->setSelectedImageURLs({shown.photo(QStringLiteral("p01.jpg")), shown.photo(QStringLiteral("p04.jpg"))});
    QFile::remove(shown.photo(QStringLiteral("p01.jpg")));
    QFile::rename(shown.photo(QStringLiteral("p02.jpg")), shown.outside + QStringLiteral("/p02.jpg"));
    EXPECT_TRUE(ShownFolder::lists(*shown.m, {QStringLiteral("p00.jpg"), QStringLiteral("p03.jpg"), QStringLiteral("p04.jpg"),
                                        QStringLiteral("p05.jpg")}));
    EXPECT_EQ(shown.m->selectedImageURLs(), QSet<QString>{shown.photo(QStringLiteral("p04.jpg"))});
}

// Two windows on one folder: a rename made in one, or by another program, shows in both.
TEST(FolderWatch, ARenameShowsInEveryWindowShowingTheFolder) {
    ShownFolder shown(3);
    const auto other = shown.show();
    shown.m->setFileNameSheetMode(Mode::rename);
    shown.m->setFileNameTargetURL(shown.photo(QStringLiteral("p01.jpg")));
    shown.m->setFileNameDraft(QStringLiteral("renamed.jpg"));
    shown.m->setShowFileNameSheet(true);
    QCoro::waitFor(shown.m->renameFile());
    const QStringList renamed{QStringLiteral("p00.jpg"), QStringLiteral("p02.jpg"), QStringLiteral("renamed.jpg")};
    EXPECT_EQ(test::itemNames(shown.m->imageFiles()), renamed);
    EXPECT_TRUE(ShownFolder::lists(*other, renamed)) << qPrintable(test::itemNames(other->imageFiles()).join(QLatin1Char(' ')));

    ASSERT_TRUE(QFile::rename(shown.photo(QStringLiteral("p00.jpg")), shown.photo(QStringLiteral("z.jpg"))));
    const QStringList outside{QStringLiteral("p02.jpg"), QStringLiteral("renamed.jpg"), QStringLiteral("z.jpg")};
    EXPECT_TRUE(ShownFolder::lists(*shown.m, outside));
    EXPECT_TRUE(ShownFolder::lists(*other, outside));
}

// One folder shown under two paths (a symbolic link to it, its own path ending in
// "/./") in two windows: each listing follows the disk, and one window leaving the
// folder does not stop the other following it.
TEST(FolderWatch, AFolderShownUnderTwoPathsIsFollowedInEveryWindow) {
    ShownFolder shown(3);
    const QString link = standardizedPath(shown.dir.file(QStringLiteral("link")));
    ASSERT_TRUE(QFile::link(shown.folder, link));
    shown.m->selectFolder(link);
    ASSERT_TRUE(test::settleWorkspace(*shown.m));
    const auto other = shown.f.make();
    other->selectFolder(shown.folder + QStringLiteral("/./"));
    ASSERT_TRUE(test::settleWorkspace(*other));

    test::writeFile(shown.photo(QStringLiteral("p03.jpg")), "new");
    EXPECT_TRUE(ShownFolder::lists(*shown.m, numberedPhotoNames(0, 4)));
    EXPECT_TRUE(ShownFolder::lists(*other, numberedPhotoNames(0, 4)));

    other->selectFolder(shown.outside);
    ASSERT_TRUE(test::settleWorkspace(*other));
    test::writeFile(shown.photo(QStringLiteral("p04.jpg")), "new");
    EXPECT_TRUE(ShownFolder::lists(*shown.m, numberedPhotoNames(0, 5)));
}

// Under the date orders a date changed on disk (set, or the file written anew)
// re-sorts the listing; its thumbnail is made again.
TEST(FolderWatch, ADateChangedOnDiskReSortsTheListing) {
    for (const char* order : {"modificationDate", "filename"}) {
        for (const bool rewrite : {false, true}) {
            SCOPED_TRACE(std::string(order) + (rewrite ? ", written anew" : ", date set"));
            ShownFolder shown(0);
            UserDefaults::standard().set(filmstripSortKey, QString::fromLatin1(order));
            for (const auto& [name, date] : {std::pair{"a.jpg", 3000}, {"b.jpg", 2000}, {"c.jpg", 1000}}) {
                test::writeFile(shown.photo(QLatin1String(name)), "photo");
                setListedFileDate(shown.photo(QLatin1String(name)), date);
            }
            const bool byDate = QLatin1String(order) == QLatin1String("modificationDate");
            ASSERT_TRUE(ShownFolder::lists(*shown.m, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
            const QString c = shown.photo(QStringLiteral("c.jpg"));
            shown.m->thumbnailCache().setImage(*Bitmap::allocate(2, 2), c);
            if (rewrite) {
                test::writeFile(c, "other pixels");  // now: newer than all
            } else {
                setListedFileDate(c, 9000);
            }
            const QStringList expected = byDate ? QStringList{QStringLiteral("c.jpg"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}
                                                : QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const auto& items = shown.m->imageFiles();
                    return test::itemNames(items) == expected && items.size() == 3 &&
                           items[std::size_t(expected.indexOf(QStringLiteral("c.jpg")))].modificationDate->toSecsSinceEpoch() != 1000;
                },
                kListingDeadline))
                << qPrintable(test::itemNames(shown.m->imageFiles()).join(QLatin1Char(' ')));
            // The old picture went; a fresh one is being decoded (this file is no image: none comes).
            EXPECT_TRUE(shown.m->thumbnailCache().image(c).isNull());
        }
    }
}

// The open photo's file goes (removed, moved away, renamed by another program):
// the status line says so at once, as an error, the photo stays current in the
// editor; the file coming back clears the message.
TEST(FolderWatch, TheOpenPhotoGoingIsSaidAtOnceAndItsReturnClearsIt) {
    struct Way {
        const char* name;
        std::function<void(const QString& photo, const QString& outside)> take, giveBack;
    };
    const std::vector<Way> ways{
        {"removed", [](const QString& p, const QString&) { QFile::remove(p); },
         [](const QString& p, const QString&) { test::writeFile(p, "photo"); }},
        {"moved away", [](const QString& p, const QString& o) { QFile::rename(p, o + QStringLiteral("/away.jpg")); },
         [](const QString& p, const QString& o) { QFile::rename(o + QStringLiteral("/away.jpg"), p); }},
        {"renamed", [](const QString& p, const QString&) { QFile::rename(p, p + QStringLiteral(".old.jpg")); },
         [](const QString& p, const QString&) { QFile::rename(p + QStringLiteral(".old.jpg"), p); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ShownFolder shown(3);
        const QString open = shown.photo(QStringLiteral("p01.jpg"));
        shown.m->selectImage(open);
        ASSERT_TRUE(test::settleWorkspace(*shown.m));
        test::FakeEditorSession& editor = shown.f.editorOf(*shown.m);
        ASSERT_EQ(editor.source, open);
        const QString notice = L10n::format("status.photoGoneWhileOpen", QStringLiteral("p01.jpg"));

        way.take(open, shown.outside);
        editor.gone.insert(open);
        EXPECT_TRUE(test::waitUntil([&] { return shown.m->statusText() == notice; }, kListingDeadline));
        EXPECT_TRUE(shown.m->statusIsError());
        EXPECT_TRUE(test::waitUntil(
            [&] { return !test::itemNames(shown.m->imageFiles()).contains(QStringLiteral("p01.jpg")); }, kListingDeadline));
        EXPECT_EQ(shown.m->selectedImageURL(), open) << "the photo on screen stays current";
        EXPECT_EQ(shown.m->statusText(), notice);

        way.giveBack(open, shown.outside);
        editor.gone.remove(open);
        EXPECT_TRUE(test::waitUntil([&] { return !shown.m->statusText(); }, kListingDeadline));
        EXPECT_FALSE(shown.m->statusIsError());
        EXPECT_TRUE(ShownFolder::lists(*shown.m, numberedPhotoNames(0, 3)));
    }
}

// An export written beside the open photo after its file went is confirmed: the folder
// changing with the new file does not put the notice back over the confirmation.
TEST(FolderWatch, AnExportBesideAGonePhotoKeepsItsConfirmation) {
    ShownFolder shown(3);
    const QString open = shown.photo(QStringLiteral("p01.jpg"));
    shown.m->selectImage(open);
    ASSERT_TRUE(test::settleWorkspace(*shown.m));
    test::FakeEditorSession& editor = shown.f.editorOf(*shown.m);
    QFile::remove(open);
    editor.gone.insert(open);
    const QString notice = L10n::format("status.photoGoneWhileOpen", QStringLiteral("p01.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.m->statusText() == notice; }, kListingDeadline));

    const QString exported = L10n::statusExported(QString(), QStringLiteral("p01_ST.jpg"));
    shown.m->setStatusText(exported);
    shown.m->setStatusIsError(false);
    test::writeFile(shown.photo(QStringLiteral("p01_ST.jpg")), "export");
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::itemNames(shown.m->imageFiles()).contains(QStringLiteral("p01_ST.jpg")); }, kListingDeadline));
    ASSERT_TRUE(test::settleWorkspace(*shown.m));
    EXPECT_EQ(shown.m->statusText(), exported);
    EXPECT_FALSE(shown.m->statusIsError());
}
