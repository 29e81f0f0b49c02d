/*
 * Checks photo listing against real files in a temporary folder, and the sorting, path and search
 * helpers against values made up in memory. Listing tests build a folder, call listImageFiles and
 * compare names through test::itemNames, which pins both the choice of files and their order.
 * Checks that depend on permission bits run only when the user is not root, as root passes them.
 */
#include "Library/ImageListing.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Library/LocalizedStandardOrder.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

ImageFileItem item(const QString& name, std::optional<qint64> modified = std::nullopt,
                   const QString& folder = QStringLiteral("/f")) {
    ImageFileItem i;
    i.url = folder + QLatin1Char('/') + name;
    i.id = i.url;
    i.name = name;
    if (modified) i.modificationDate = QDateTime::fromSecsSinceEpoch(*modified);
    return i;
}

}  // namespace

TEST(ImageListing, ListsRegularPhotoFilesOnly) {
    test::FolderFixture f;
    // The first two names are the photos to list. The others each fail for a reason of their own:
    // wrong extension, leading dot, no extension, being a folder despite its .jpg ending, or being
    // a link.
    f.makeFile(QStringLiteral("IMG_1.JPG"));
    f.makeFile(QStringLiteral("shot.CR3"));
    f.makeFile(QStringLiteral("notes.txt"));
    f.makeFile(QStringLiteral(".hidden.jpg"));
    f.makeFile(QStringLiteral("noextension"));
    f.makeFolder(QStringLiteral("album.jpg"));
    ASSERT_TRUE(QFile::link(f.file(QStringLiteral("IMG_1.JPG")), f.file(QStringLiteral("link.jpg"))));
    // A name that is not UTF-8 ("caf\xe9.jpg" in Latin-1).
    const QByteArray latin1 = QFile::encodeName(f.path()) + "/caf\xe9.jpg";
    // Uses the system call because a name given to QFile is encoded from a QString, which cannot
    // carry the lone byte 0xE9.
    const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // Must exist before the listing starts to catch its message. The count of one also shows that
    // the other skipped entries are not logged.
    test::LogRecorder log("Library");
    const auto items = listImageFiles(f.path(), FilmstripSortOrder::filename);
    EXPECT_EQ(test::itemNames(items), (QStringList{QStringLiteral("IMG_1.JPG"), QStringLiteral("shot.CR3")}));
    EXPECT_EQ(items[0].url, f.file(QStringLiteral("IMG_1.JPG")));
    EXPECT_EQ(items[0].id, standardizedPath(f.file(QStringLiteral("IMG_1.JPG"))));
    EXPECT_TRUE(items[0].modificationDate);
    EXPECT_EQ(log.lines().size(), 1);  // one line for the skipped name
}

TEST(ImageListing, ListsEveryCameraRawExtensionInAnyCase) {
    const QStringList raw = {"arw", "nef", "nrw", "dng", "cr2", "cr3", "crw", "raf", "orf", "rw2", "pef",
                             "srw", "x3f", "raw", "erf", "mrw", "kdc", "dcr", "3fr", "fff", "iiq", "rwl"};
    test::FolderFixture f;
    QStringList expected;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Zero-padded numbers make name order equal list order, and odd entries are upper-cased:
        // index 0 gives shot00.arw, index 1 gives shot01.NEF.
        const QString name = QStringLiteral("shot%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? raw[i].toUpper() : raw[i]);
        f.makeFile(name);
        expected.append(name);
    }
    // Starts with a listed extension, so it would slip in if extensions were matched by prefix.
    f.makeFile(QStringLiteral("shot99.rawx"));
    EXPECT_EQ(test::itemNames(listImageFiles(f.path(), FilmstripSortOrder::filename)), expected);
}

TEST(ImageListing, AFolderThatCannotBeListedIsEmpty) {
    test::FolderFixture f;
    const QString file = f.makeFile(QStringLiteral("a.jpg"));
    EXPECT_TRUE(listImageFiles(f.file(QStringLiteral("missing")), FilmstripSortOrder::filename).empty());
    EXPECT_TRUE(listImageFiles(file, FilmstripSortOrder::filename).empty());  // not a folder
    if (::geteuid() != 0) {                                                   // root lists everything
        const QString locked = f.makeFolder(QStringLiteral("locked"));
        f.makeFile(QStringLiteral("locked/b.jpg"));
        ::chmod(QFile::encodeName(locked).constData(), 0);
        // Mode 0 makes the folder unreadable although it holds a photo. The mode is restored
        // afterwards so that the contents can be removed again.
        EXPECT_TRUE(listImageFiles(locked, FilmstripSortOrder::filename).empty());
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
    // The folder itself holds a.jpg, so the empty result can only come from the token, cancelled
    // before the call.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(listImageFiles(f.path(), FilmstripSortOrder::filename, cancelled).empty());
}

TEST(ImageListing, OrdersNamesNaturallyAndDatesNewestFirst) {
    // Digits compare as numbers: 2 comes before 10, whereas a comparison by character would put
    // img10 before img2.
    EXPECT_EQ(test::itemNames(sortImageFiles({item(QStringLiteral("img10.jpg")), item(QStringLiteral("img2.jpg")),
                                    item(QStringLiteral("IMG1.jpg"))},
                                   FilmstripSortOrder::filename)),
              (QStringList{QStringLiteral("IMG1.jpg"), QStringLiteral("img2.jpg"), QStringLiteral("img10.jpg")}));

    // Names that compare equal keep their listing order.
    auto same = sortImageFiles({item(QStringLiteral("a.jpg"), {}, QStringLiteral("/x")),
                                item(QStringLiteral("A.jpg"), {}, QStringLiteral("/y")),
                                item(QStringLiteral("a.jpg"), {}, QStringLiteral("/z"))},
                               FilmstripSortOrder::filename);
    // Guards the checks below: were the two names unequal, their order would say nothing about
    // ties.
    ASSERT_EQ(localizedStandardCompare(QStringLiteral("a.jpg"), QStringLiteral("A.jpg")), 0);  // case ignored
    EXPECT_EQ(same[0].url, QStringLiteral("/x/a.jpg"));
    EXPECT_EQ(same[1].url, QStringLiteral("/y/A.jpg"));
    EXPECT_EQ(same[2].url, QStringLiteral("/z/a.jpg"));

    // The tie at 500 is settled by name, so a.jpg passes b.jpg although given later. The undated
    // pair goes last, also by name.
    const auto dated = sortImageFiles(
        {item(QStringLiteral("undated.jpg")), item(QStringLiteral("old.jpg"), 100), item(QStringLiteral("b.jpg"), 500),
         item(QStringLiteral("a.jpg"), 500), item(QStringLiteral("another undated.jpg"))},
        FilmstripSortOrder::modificationDate);
    EXPECT_EQ(test::itemNames(dated), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("old.jpg"),
                                         QStringLiteral("another undated.jpg"), QStringLiteral("undated.jpg")}));
}

TEST(ImageListing, ListsInTheOrderAsked) {
    test::FolderFixture f;
    // The times are set on the files, so the listing has to read them from disk; name order would
    // give a, b, c instead.
    f.makeFile(QStringLiteral("a.jpg"), 1000);
    f.makeFile(QStringLiteral("b.jpg"), 3000);
    f.makeFile(QStringLiteral("c.jpg"), 2000);
    EXPECT_EQ(test::itemNames(listImageFiles(f.path(), FilmstripSortOrder::modificationDate)),
              (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("a.jpg")}));
}

TEST(ImageListing, PathsCompareByWholeComponents) {
    // A plain prefix test would accept this pair, since the text /A/Photo starts with /A/Pho.
    EXPECT_FALSE(isPathInside(QStringLiteral("/A/Photo"), QStringLiteral("/A/Pho")));
    EXPECT_TRUE(isPathInside(QStringLiteral("/A/Photo"), QStringLiteral("/A/Photo")));
    EXPECT_TRUE(isPathInside(QStringLiteral("/A/Photo/x.jpg"), QStringLiteral("/A/Photo/")));
    EXPECT_TRUE(isPathInside(QStringLiteral("/A"), QStringLiteral("/")));
    // An empty list means the path is the folder itself, while no value, as for /A/Pho below,
    // means it lies outside. The two must be kept apart.
    EXPECT_EQ(relativePathComponents(QStringLiteral("/A/Photo"), QStringLiteral("/A/Photo")), QStringList{});
    EXPECT_EQ(relativePathComponents(QStringLiteral("/A/Photo/b/c"), QStringLiteral("/A")),
              (QStringList{QStringLiteral("Photo"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(relativePathComponents(QStringLiteral("/A/Photo"), QStringLiteral("/A/Pho")));
    EXPECT_EQ(standardizedPath(QStringLiteral("/A//b/./c/../d/")), QStringLiteral("/A/b/d"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("/A/b/")), QStringLiteral("b"));
}

TEST(ImageListing, SiblingReadabilityReadsOneByteOfOnePhoto) {
    test::FolderFixture f;
    const QString photo = f.makeFile(QStringLiteral("a.jpg"));
    EXPECT_TRUE(canReadSiblingImages(f.path(), photo));  // no other photo
    f.makeFile(QStringLiteral("b.jpg"));
    EXPECT_TRUE(canReadSiblingImages(f.path(), photo));
    // An unreadable sibling (root reads everything).
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(f.file(QStringLiteral("b.jpg"))).constData(), 0);
        EXPECT_FALSE(canReadSiblingImages(f.path(), photo));
    }
}

TEST(ImageListing, SearchFoldingIgnoresCaseAndAccentsHoweverEncoded) {
    const QString composed = QStringLiteral("b\u00e9ach.jpg");
    const QString decomposed = QStringLiteral("be\u0301ach.jpg");
    const QString needle = foldedForSearch(QStringLiteral("beach"));
    EXPECT_TRUE(foldedForSearch(QStringLiteral("Beach 1.jpg")).contains(needle));
    EXPECT_TRUE(foldedForSearch(composed).contains(needle));
    EXPECT_TRUE(foldedForSearch(decomposed).contains(needle));
    // Folding strips the accent but keeps the letters, so the l in bleach still breaks the match.
    EXPECT_FALSE(foldedForSearch(QStringLiteral("bleach.jpg")).contains(foldedForSearch(QStringLiteral("béach"))));
}
