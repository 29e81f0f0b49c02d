#include "LUTLibrary/LUTStore.h"

#include "LUTLibrary/LUTCatalog.h"
#include "LUTLibrary/LUTStoreListing.h"
#include "Render/CubeFixtures.h"
#include "Platform/AtomicFile.h"
#include "Platform/PersonalNames.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>

#include <cerrno>
#include <ctime>

#include <fcntl.h>

#include <sys/stat.h>

using namespace quill;
using namespace quill::test;

namespace {

const QUuid kA = QUuid::fromString(QStringLiteral("0A000000-0000-4000-8000-00000000000A"));
const QUuid kB = QUuid::fromString(QStringLiteral("0B000000-0000-4000-8000-00000000000B"));
const QUuid kC = QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-00000000000C"));
const QUuid kD = QUuid::fromString(QStringLiteral("0D000000-0000-4000-8000-00000000000D"));

QByteArray entry(const QString& id, const QString& name, int sortOrder) {
    return QStringLiteral(R"({"id":"%1","displayName":"%2","originalFileName":"%2.cube","sortOrder":%3})")
        .arg(id, name)
        .arg(sortOrder)
        .toUtf8();
}

QByteArray catalog(std::initializer_list<QByteArray> entries) {
    QByteArray out = "{\"items\":[";
    bool first = true;
    for (const auto& e : entries) {
        if (!first) out += ',';
        first = false;
        out += e;
    }
    return out + "]}";
}

std::vector<QUuid> idsOf(const LUTStore& store) {
    std::vector<QUuid> ids;
    for (const auto& item : store.items()) ids.push_back(item.id);
    return ids;
}

std::vector<std::int64_t> ordersOf(const LUTStore& store) {
    std::vector<std::int64_t> orders;
    for (const auto& item : store.items()) orders.push_back(item.sortOrder);
    return orders;
}

// Imports the given number of LUTs, one at a time, into the library folder given
// first (what a second running copy does).
const Helper importer("lut-importer", [](const QStringList& args) {
    LUTCubeCache cache;
    LUTStore store(args.value(0), cache);
    const QString source = args.value(1);
    for (int i = 0; i < args.value(2).toInt(); ++i) {
        const QString path = QStringLiteral("%1/%2-%3.cube").arg(source, args.value(3)).arg(i);
        if (!writeFile(path, cubeText(2, identityColour))) return 2;
        if (store.importFiles({path}).imported != 1) return 1;
    }
    return 0;
});

class LUTStoreTest : public ::testing::Test {
protected:
    QString catalogPath() const { return dir.file("catalog.json"); }
    void writeCatalog(const QByteArray& bytes) { ASSERT_TRUE(writeFile(catalogPath(), bytes)); }
    QStringList folderEntries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    // A library of A, B, C, D with sort orders 0…3.
    void writeFourItems() {
        writeCatalog(catalog({entry(storedUuidText(kA), "A", 0), entry(storedUuidText(kB), "B", 1),
                              entry(storedUuidText(kC), "C", 2), entry(storedUuidText(kD), "D", 3)}));
    }

    TempDir dir;
    LUTCubeCache cache;
};

TEST_F(LUTStoreTest, FirstRunMakesTheFilesFolderAndWritesNothing) {
    LUTStore store(dir.path(), cache);
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(QFileInfo(dir.file("files")).isDir());
    EXPECT_EQ(folderEntries(), QStringList{"files"});
    // Refusals write nothing either.
    store.moveUp(kA);
    store.moveDown(kA);
    store.move({0}, 0);
    EXPECT_EQ(folderEntries(), QStringList{"files"});
    EXPECT_EQ(store.asset(kA), std::nullopt);
}

TEST_F(LUTStoreTest, LoadSortsStablyAndRegistersFilesWithoutParsingThem) {
    const QString lowerB = storedUuidText(kB).toLower();
    writeCatalog(catalog({entry(storedUuidText(kA), "A", 5), entry(lowerB, "B", 2), entry(storedUuidText(kC), "C", 9),
                          entry(storedUuidText(kD), "D", 5)}));
    // The stored file of A is not a cube at load time; a render later finds a valid one.
    QDir(dir.path()).mkpath("files");
    const QString fileA = dir.file("files/" + storedUuidText(kA) + ".cube");
    ASSERT_TRUE(writeFile(fileA, "not a cube"));

    LUTStore store(dir.path(), cache);
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kB, kA, kD, kC}));
    EXPECT_EQ(ordersOf(store), (std::vector<std::int64_t>{2, 5, 5, 9}));
    EXPECT_EQ(store.asset(kA)->displayName, "A");
    EXPECT_EQ(store.asset(kA)->originalFileName, "A.cube");
    const auto listed = LUTStoreListing(store).items();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], (LUTLibraryEntry{kB, "B"}));
    EXPECT_EQ(listed[3], (LUTLibraryEntry{kC, "C"}));

    ASSERT_TRUE(writeFile(fileA, cubeText(2, identityColour)));
    EXPECT_TRUE(cache.preparedLUT(kA).has_value());
    EXPECT_EQ(cache.preparedLUT(kB), std::nullopt);  // registered, but its file is missing
}

TEST_F(LUTStoreTest, SavesExactCompactCatalogueWithUpperCaseIdentifiers) {
    writeCatalog(catalog({entry(storedUuidText(kA).toLower(), "Ä \\\"q", 7), entry(storedUuidText(kB), "B", 3)}));
    LUTStore store(dir.path(), cache);
    store.deleteLUT(QUuid::createUuid());  // unknown: the content stays, renumbered and written
    EXPECT_EQ(ordersOf(store), (std::vector<std::int64_t>{0, 1}));
    const QByteArray expected =
        QStringLiteral(R"({"items":[{"id":"0B000000-0000-4000-8000-00000000000B","displayName":"B",)"
                       R"("originalFileName":"B.cube","sortOrder":0},{"id":"0A000000-0000-4000-8000-00000000000A",)"
                       R"("displayName":"Ä \"q","originalFileName":"Ä \"q.cube","sortOrder":1}]})")
            .toUtf8();
    EXPECT_EQ(readFile(catalogPath()), expected);
    // Written through a temporary that is gone afterwards, under the lock that stays.
    EXPECT_EQ(folderEntries(), (QStringList{"catalog.json", "catalog.json.lock", "files"}));
    LUTStore reloaded(dir.path(), cache);
    EXPECT_EQ(reloaded.items(), store.items());
}

TEST_F(LUTStoreTest, MovesRenumberAndSaveOnlyWhenSomethingChanges) {
    writeFourItems();
    LUTStore store(dir.path(), cache);
    QSignalSpy changed(&store, &LUTStore::itemsChanged);

    store.move({0}, 3);
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kB, kC, kA, kD}));
    EXPECT_EQ(ordersOf(store), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());
    EXPECT_EQ(changed.count(), 1);

    store.move({1, 3}, 0);  // C and D to the front, keeping their order
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kC, kD, kB, kA}));
    store.move({0}, 4);  // to the end
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kD, kB, kA, kC}));
    store.moveUp(kA);
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kD, kA, kB, kC}));
    store.moveDown(kD);
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kA, kD, kB, kC}));
    EXPECT_EQ(ordersOf(store), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());

    // Moves that change nothing write nothing and notify nobody.
    ASSERT_TRUE(QFile::remove(catalogPath()));
    const int notified = int(changed.count());
    store.moveUp(kA);    // first
    store.moveDown(kC);  // last
    store.moveUp(QUuid::createUuid());
    store.moveDown(QUuid::createUuid());
    store.move({1}, 1);
    store.move({1}, 2);
    store.move({7, -1}, 2);
    EXPECT_FALSE(QFile::exists(catalogPath()));
    EXPECT_EQ(changed.count(), notified);
}

TEST_F(LUTStoreTest, DeleteRemovesTheCubeFromCacheAndDisk) {
    writeCatalog(catalog(
        {entry(storedUuidText(kA), "A", 5), entry(storedUuidText(kB), "B", 2), entry(storedUuidText(kC), "C", 9)}));
    QDir(dir.path()).mkpath("files");
    const QString fileA = dir.file("files/" + storedUuidText(kA) + ".cube");
    ASSERT_TRUE(writeFile(fileA, cubeText(2, identityColour)));
    LUTStore store(dir.path(), cache);
    ASSERT_TRUE(cache.preparedLUT(kA).has_value());  // prepared by a render

    // Called with an identifier inside the list that the delete replaces.
    ASSERT_EQ(store.items()[1].id, kA);
    store.deleteLUT(store.items()[1].id);
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kB, kC}));
    EXPECT_EQ(ordersOf(store), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(cache.preparedLUT(kA), std::nullopt);
    EXPECT_FALSE(QFile::exists(fileA));
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());
}

TEST_F(LUTStoreTest, UnreadableCatalogueIsMovedAsideBeforeTheFirstWrite) {
    const QString victim = dir.file("victim.cube");
    const QByteArray good = entry(storedUuidText(kA), "A", 0);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"missing sortOrder", catalog({good, R"({"id":"0B000000-0000-4000-8000-00000000000B","displayName":"B",)"
                                             R"("originalFileName":"B.cube"})"})},
        {"malformed JSON", "{\"items\":["},
        {"fractional sortOrder", catalog({good, entry(storedUuidText(kB), "B", 0).replace(":0}", ":0.5}")})},
        {"braced id", catalog({good, entry(storedUuidText(kB), "B", 1).replace("\"0B", "\"{0B")})},
        {"path as id", catalog({good, entry("../victim", "B", 1)})},
        {"not an object", "[]"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TempDir library;
        ASSERT_TRUE(writeFile(victim, "keep"));
        ASSERT_TRUE(writeFile(library.file("catalog.json"), bytes));
        LUTStore store(library.path(), cache);
        EXPECT_TRUE(store.items().empty());
        EXPECT_EQ(readFile(library.file("catalog.json")), bytes);  // nothing written at creation

        store.deleteLUT(kA);
        EXPECT_EQ(readFile(library.file("catalog.json")), QByteArray(R"({"items":[]})"));
        const QStringList aside = QDir(library.path()).entryList({"catalog.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(library.file(aside[0])), bytes);
        EXPECT_TRUE(QFile::exists(victim));

        store.moveUp(kA);
        store.deleteLUT(kB);  // later writes keep the copy aside
        EXPECT_EQ(QDir(library.path()).entryList({"catalog.json.unreadable-*"}, QDir::Files), aside);
    }
}

TEST_F(LUTStoreTest, CatalogueThatIsNotAFileIsMovedAsideToo) {
    // A catalogue that is a named pipe cannot block the load.
    ASSERT_EQ(::mkfifo(QFile::encodeName(catalogPath()).constData(), 0600), 0);
    {
        LUTStore store(dir.path(), cache);
        EXPECT_TRUE(store.items().empty());
        store.deleteLUT(kA);
        EXPECT_EQ(readFile(catalogPath()), QByteArray(R"({"items":[]})"));
        EXPECT_EQ(QDir(dir.path()).entryList({"catalog.json.unreadable-*"}, QDir::System).size(), 1);
    }
    // A folder in the catalogue's place is moved aside the same way.
    TempDir other;
    QDir(other.path()).mkpath("catalog.json");
    LUTStore store(other.path(), cache);
    EXPECT_TRUE(store.items().empty());
    store.deleteLUT(kA);
    EXPECT_TRUE(QFileInfo(other.file("catalog.json")).isFile());
}

TEST_F(LUTStoreTest, DefaultDirectoryIsTheLibraryFolder) {
    IsolatedEnvironment environment;
    EXPECT_TRUE(LUTStore::defaultDirectory().endsWith("Quillmarrow/LUTs"));
    EXPECT_TRUE(QFileInfo(LUTStore::defaultDirectory()).isDir());
}

}  // namespace

// Two running copies importing at once keep every LUT of both.
TEST_F(LUTStoreTest, TwoCopiesImportingAtOnceKeepEachOthersLUTs) {
    TempDir source;
    constexpr int kEach = 40;
    const std::vector<int> codes = runHelpers(
        QStringLiteral("lut-importer"), {{dir.path(), source.path(), QString::number(kEach), QStringLiteral("first")},
                                         {dir.path(), source.path(), QString::number(kEach), QStringLiteral("second")}});
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    LUTStore store(dir.path(), cache);
    ASSERT_EQ(int(store.items().size()), 2 * kEach);
    QSet<QUuid> ids;
    for (const LUTAsset& item : store.items()) {
        ids.insert(item.id);
        EXPECT_TRUE(QFile::exists(store.storedFilePath(item.id)));
    }
    EXPECT_EQ(int(ids.size()), 2 * kEach);
    EXPECT_EQ(QDir(store.filesDirectory()).entryList(QDir::Files | QDir::Hidden).size(), 2 * kEach);  // no orphans
    // A copy that had the library open sees the other's LUTs at its next change and keeps them.
    LUTStore first(dir.path(), cache);
    LUTStore second(dir.path(), cache);
    ASSERT_TRUE(second.deleteLUT(second.items().front().id));
    ASSERT_TRUE(first.moveDown(first.items().back().id) && first.moveUp(first.items().back().id));
    EXPECT_EQ(int(first.items().size()), 2 * kEach - 1);
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), first.items());
}

// A catalogue that cannot be written (a full disk, a read-only folder) changes
// nothing: the import, the delete and the reorder say so, the store shows what is
// stored, and the next launch finds exactly that, with every file it names.
TEST_F(LUTStoreTest, ChangesThatCannotBeWrittenAreReportedAndLeaveTheLibraryAsStored) {
    TempDir source;
    const QString cube = source.file(QStringLiteral("Warm.cube"));
    ASSERT_TRUE(writeFile(cube, cubeText(2, identityColour)));
    LUTStore store(dir.path(), cache);
    ASSERT_EQ(store.importFiles({cube, cube}).imported, 2);
    const std::vector<LUTAsset> stored = store.items();
    QSignalSpy failed(&store, &LUTStore::saveFailed);

    for (const int error : {ENOSPC, EROFS}) {
        SCOPED_TRACE(error);
        setAtomicWriteFaultForTesting([&](const QString& path, AtomicWriteStep step) {
            return path.endsWith(QLatin1String("catalog.json")) && step == AtomicWriteStep::write ? error : 0;
        });
        EXPECT_EQ(store.importFiles({cube}), (LUTImportCounts{0, 1, true}));
        EXPECT_FALSE(store.deleteLUT(stored[0].id));
        EXPECT_FALSE(store.moveDown(stored[0].id));
        EXPECT_FALSE(store.move({1}, 0));
        setAtomicWriteFaultForTesting(nullptr);
        EXPECT_EQ(store.items(), stored);
        const LUTStore next(dir.path(), cache);
        EXPECT_EQ(next.items(), stored);
        EXPECT_EQ(QDir(store.filesDirectory()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        for (const LUTAsset& item : stored) EXPECT_TRUE(QFile::exists(store.storedFilePath(item.id)));
    }
    EXPECT_EQ(failed.count(), 8);
}

// Start-up clears the files folder of what killed imports left: stale temporaries
// and old copies the catalogue does not name. Young ones may belong to an import
// running in another copy, and without a readable catalogue no copy counts as
// orphaned.
TEST_F(LUTStoreTest, StartUpClearsStaleTemporariesAndOrphanedCopies) {
    const auto make = [&](const QString& name, std::time_t age) {
        ASSERT_TRUE(writeFile(dir.file("files/" + name), cubeText(2, identityColour)));
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.file("files/" + name)).constData(), times, 0), 0);
    };
    const QString a = storedUuidText(kA) + ".cube", b = storedUuidText(kB) + ".cube", c = storedUuidText(kC) + ".cube";
    const QString staleTmp = "." + c + ".quilltmp-1k3", youngTmp = "." + c + ".quilltmp-2";
    for (const bool catalogued : {false, true}) {
        SCOPED_TRACE(catalogued ? "catalogue" : "no catalogue");
        make(a, 7200);
        make(b, 7200);   // orphaned long ago
        make(c, 60);     // an import in another copy may be about to name it
        make("mine.cube", 7200);  // not a copy this store makes
        make(staleTmp, 3600);
        make(youngTmp, 10);
        if (catalogued) writeCatalog(catalog({entry(storedUuidText(kA), "A", 0)}));
        LUTStore store(dir.path(), cache);
        QStringList expected{"." + c + ".quilltmp-2", a, b, c, "mine.cube"};
        if (catalogued) expected.removeAll(b);
        EXPECT_EQ(QDir(dir.file("files")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }
}

// A catalogue that disappears (or turns unreadable) while the library is open is
// not an empty library: each change applies to the list shown and writes it, and
// every LUT stays in the list and the cube cache.
TEST_F(LUTStoreTest, ACatalogueLostDuringTheSessionKeepsTheLibraryShown) {
    writeFourItems();
    QDir(dir.path()).mkpath("files");
    for (const QUuid& id : {kA, kB, kC, kD})
        ASSERT_TRUE(writeFile(dir.file("files/" + storedUuidText(id) + ".cube"), cubeText(2, identityColour)));
    TempDir source;
    const QString cube = source.file(QStringLiteral("Warm.cube"));
    ASSERT_TRUE(writeFile(cube, cubeText(2, identityColour)));
    LUTStore store(dir.path(), cache);

    ASSERT_TRUE(QFile::remove(catalogPath()));
    EXPECT_TRUE(store.deleteLUT(kB));
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kA, kC, kD}));
    EXPECT_EQ(ordersOf(store), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());

    ASSERT_TRUE(QFile::remove(catalogPath()));
    EXPECT_TRUE(store.moveUp(kD));
    EXPECT_EQ(idsOf(store), (std::vector<QUuid>{kA, kD, kC}));
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());

    ASSERT_TRUE(QFile::remove(catalogPath()));
    EXPECT_EQ(store.importFiles({cube}).imported, 1);
    ASSERT_EQ(store.items().size(), 4u);
    EXPECT_EQ(store.items()[3].sortOrder, 3);
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());

    // Unreadable now: set aside, and the list shown is what is written.
    writeCatalog("{\"items\":[");
    EXPECT_TRUE(store.move({0}, 4));
    EXPECT_EQ(idsOf(store).front(), kD);
    EXPECT_EQ(idsOf(store).back(), kA);
    EXPECT_EQ(LUTStore(dir.path(), cache).items(), store.items());
    EXPECT_EQ(QDir(dir.path()).entryList({"catalog.json.unreadable-*"}, QDir::Files).size(), 1);
    for (const QUuid& id : {kA, kC, kD}) EXPECT_TRUE(cache.preparedLUT(id).has_value());
}

// An import over a damaged catalogue sets it aside; a start-up sweep long after
// keeps every copy that the set-aside catalogue names, and removes nothing when a
// catalogue it must consult cannot be read.
TEST_F(LUTStoreTest, StartUpKeepsTheCopiesASetAsideCatalogueNames) {
    const auto age = [&](const QString& path) {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    const auto copy = [&](const QUuid& id) { return dir.file("files/" + storedUuidText(id) + ".cube"); };
    QDir(dir.path()).mkpath("files");
    for (const QUuid& id : {kA, kB, kC}) ASSERT_TRUE(writeFile(copy(id), cubeText(2, identityColour)));
    // B's entry lacks its sort order (the whole catalogue is refused); A is named in lower case.
    writeCatalog(catalog({entry(storedUuidText(kA).toLower(), "A", 0),
                          R"({"id":"0B000000-0000-4000-8000-00000000000B","displayName":"B"})"}));
    TempDir source;
    const QString cube = source.file(QStringLiteral("Warm.cube"));
    ASSERT_TRUE(writeFile(cube, cubeText(2, identityColour)));
    QUuid imported;
    {
        LUTStore store(dir.path(), cache);
        ASSERT_TRUE(store.items().empty());
        ASSERT_EQ(store.importFiles({cube}).imported, 1);
        imported = store.items().front().id;
    }
    ASSERT_EQ(QDir(dir.path()).entryList({"catalog.json.unreadable-*"}, QDir::Files).size(), 1);
    for (const QUuid& id : {kA, kB, kC, imported}) age(copy(id));

    LUTStore restarted(dir.path(), cache);
    EXPECT_EQ(idsOf(restarted), std::vector<QUuid>{imported});
    EXPECT_TRUE(QFile::exists(copy(kA)));
    EXPECT_TRUE(QFile::exists(copy(kB)));
    EXPECT_TRUE(QFile::exists(copy(imported)));
    EXPECT_FALSE(QFile::exists(copy(kC)));  // named by no catalogue: an orphan

    // A set-aside catalogue that cannot be read: no copy counts as orphaned.
    ASSERT_TRUE(writeFile(copy(kD), cubeText(2, identityColour)));
    age(copy(kD));
    ASSERT_EQ(::mkfifo(QFile::encodeName(catalogPath() + ".unreadable-20260101-000000").constData(), 0600), 0);
    LUTStore blocked(dir.path(), cache);
    EXPECT_TRUE(QFile::exists(copy(kD)));
}

TEST(LUTCatalog, IdentifiersWrittenAnywhereInTheTextAreFound) {
    const QByteArray text = "{\"items\":[{\"id\":\"0a000000-0000-4000-8000-00000000000a\",\"x\"0B000000-0000-4000-"
                            "8000-00000000000B}} 0C000000-0000-4000-8000-00000000000 0D000000_0000-4000-8000-"
                            "00000000000D";
    EXPECT_EQ(uuidsWrittenIn(text), (QSet<QUuid>{kA, kB}));
    EXPECT_TRUE(uuidsWrittenIn(QByteArray()).isEmpty());
}

// The titles and file names of the library's LUTs are kept out of crash reports.
TEST_F(LUTStoreTest, LUTNamesStayOutOfCrashReports) {
    PersonalNames::forgetAllForTesting();
    writeCatalog(catalog({entry(storedUuidText(kA), "Ann's Warm", 0)}));
    const LUTStore store(dir.path(), cache);
    const QStringList names = PersonalNames::all();
    PersonalNames::forgetAllForTesting();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann's Warm.cube"), QStringLiteral("Ann's Warm")}));
}
