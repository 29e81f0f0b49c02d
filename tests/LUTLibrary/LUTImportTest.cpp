/*
 * Tests how LUT files get into the library, with nearly all tests run twice: once through the
 * blocking importFiles and once through the coroutine importPrepared. Both read and parse a cube,
 * store a copy of its bytes under a new id, hand the parsed result to the cache and add an entry
 * to the catalogue. They differ in what they report: files that are not cubes, filter rejections
 * and unreadable folders are counted as skipped by the synchronous path alone, which syncOnly()
 * expresses in the expected numbers.
 */
#include "LUTLibrary/LUTStore.h"

#include "LUTLibrary/LUTCatalog.h"
#include "Render/CubeFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;
using namespace quill::test;

namespace {

enum class Path { synchronous, background };

// Supplies the suffix of the parameterised test names. GoogleTest needs these to be unique and
// made of letters, digits and underscores.
std::string pathName(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::synchronous ? "importFiles" : "importPrepared";
}

class LUTImportTest : public ::testing::TestWithParam<Path> {
protected:
    LUTImportTest() { QDir(source.path()).mkpath("."); }

    // Hides the difference between the two paths: waitFor blocks until the coroutine ends, so the
    // tests get finished counts either way.
    LUTImportCounts import(LUTStore& store, const QStringList& paths, const LUTImportFilter& filter = {}) {
        if (GetParam() == Path::synchronous) return store.importFiles(paths, filter);
        return QCoro::waitFor(store.importPrepared(paths, filter));
    }
    bool synchronous() const { return GetParam() == Path::synchronous; }
    // A count that only the synchronous path makes.
    int syncOnly(int count) const { return synchronous() ? count : 0; }

    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = source.file(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Includes hidden and system entries, so that a leftover temporary copy would raise the number
    // of files found.
    QStringList storedFiles() const {
        return QDir(library.file("files")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    TempDir library;
    TempDir source;
    LUTCubeCache cache;
    const QByteArray identity = cubeText(2, identityColour);
    const QByteArray titled = cubeText(2, warmColour, "TITLE \"Warm Day\"\n");
};

TEST_P(LUTImportTest, CountsEachKindOfSelection) {
    const QString upper = put("X.CUBE", identity);
    const QString text = put("notes.txt", "hello");
    const QString bad = put("bad.cube", cubeText(2, identityColour).append("0 0 0\n"));
    put("folder/one.cube", identity);
    put("folder/two.cube", titled);
    put("folder/.hidden.cube", identity);
    put("folder/readme.txt", "x");
    put("folder/sub/deep.cube", identity);
    put("odd/dir.cube/inner.cube", identity);  // a folder named like a cube inside a folder
    const QString fifo = source.file("pipe.cube");
    // A pipe with no writer blocks a plain open for reading. The import must turn it away as
    // unreadable and not hang on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = source.file("huge.cube");
    ASSERT_TRUE(writeFile(huge, identity));
    // Extends a valid cube to one byte past the limit. Its beginning would be readable, so the
    // size is what gets it rejected.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), kMaxCubeLUTFileBytes + 1), 0);  // sparse

    struct Case {
        const char* name;
        QStringList paths;
        LUTImportCounts counts;
        int stored;
    };
    // Within a chosen folder, only visible cube names directly inside it matter: "folder" gives 2
    // imports, and its hidden file, text file and subfolder are not even counted as skipped.
    // "several" adds up to X.CUBE plus those two, with bad.cube skipped on both paths and
    // notes.txt on the synchronous one.
    const std::vector<Case> cases = {
        {"upper-case extension", {upper}, {1, 0}, 1},
        {"text file chosen", {text}, {0, syncOnly(1)}, 0},
        {"folder", {source.file("folder")}, {2, 0}, 2},
        {"parse failure", {bad}, {0, 1}, 0},
        {"named pipe", {fifo}, {0, 1}, 0},
        {"over the size limit", {huge}, {0, 1}, 0},
        {"folder named .cube inside a folder", {source.file("odd")}, {0, 1}, 0},
        {"folder that cannot be listed", {source.file("missing") + "/"}, {0, syncOnly(1)}, 0},
        {"several", {upper, text, source.file("folder"), bad}, {3, 1 + syncOnly(1)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // A new library for each case keeps the item and file counts from adding up. The cache is
        // shared, which works because it is looked up by LUT id.
        LUTStore store(folder.path(), cache);
        EXPECT_EQ(import(store, c.paths), c.counts);
        EXPECT_EQ(int(store.items().size()), c.counts.imported);
        EXPECT_EQ(QDir(folder.file("files")).entryList(QDir::Files | QDir::Hidden).size(), c.stored);
        for (const LUTAsset& asset : store.items()) {
            EXPECT_TRUE(cache.preparedLUT(asset.id).has_value());
            EXPECT_TRUE(QFile::exists(store.storedFilePath(asset.id)));
        }
    }
}

TEST_P(LUTImportTest, FilterRejectionsAreCountedOnlyBySynchronousImport) {
    const QString a = put("a.cube", identity);
    const QString b = put("folder/b.cube", identity);
    put("folder/c.cube", identity);
    LUTStore store(library.path(), cache);
    const auto onlyC = [](const QString& path) { return path.endsWith("c.cube"); };
    // The filter turns away a.cube, chosen directly, and b.cube, found in the folder. That makes 2
    // skipped on the synchronous path and 0 on the other.
    EXPECT_EQ(import(store, {a, source.file("folder")}, onlyC), (LUTImportCounts{1, syncOnly(2)}));
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0].originalFileName, "c.cube");
}

TEST_P(LUTImportTest, StoresTheBytesItReadAndNamesFromTitleOrStem) {
    // ISO Latin 1, not UTF-8: "Café" in the title.
    const QByteArray latin1 = QByteArray("TITLE \"Caf\xE9\"\n") + cubeText(2, identityColour);
    const QString titledPath = put("titled.cube", latin1);
    const QString plain = put("My Look.v2.cube", identity);
    LUTStore store(library.path(), cache);
    EXPECT_EQ(import(store, {titledPath, plain, plain}), (LUTImportCounts{3, 0}));
    ASSERT_EQ(store.items().size(), 3u);
    EXPECT_EQ(store.items()[0].displayName, QString::fromUtf8("Café"));
    EXPECT_EQ(store.items()[0].originalFileName, "titled.cube");
    EXPECT_EQ(store.items()[1].displayName, "My Look.v2");
    EXPECT_EQ(store.items()[1].originalFileName, "My Look.v2.cube");
    EXPECT_NE(store.items()[1].id, store.items()[2].id);  // the same file twice: two LUTs, two copies
    EXPECT_EQ(storedFiles().size(), 3);

    // The copy holds the original bytes, neither converted to UTF-8 nor written anew from the
    // parsed cube.
    EXPECT_EQ(readFile(store.storedFilePath(store.items()[0].id)), latin1);
    EXPECT_EQ(readFile(store.storedFilePath(store.items()[1].id)), identity);
    for (const LUTAsset& asset : store.items()) {
        // Stored files are named by id, so two imports of the same file cannot collide.
        EXPECT_EQ(QFileInfo(store.storedFilePath(asset.id)).fileName(), storedUuidText(asset.id) + ".cube");
    }
    // The parsed cube was handed to the cache: it does not need the file.
    const QUuid first = store.items()[0].id;
    ASSERT_TRUE(QFile::remove(store.storedFilePath(first)));
    EXPECT_EQ(cache.preparedLUT(first), parseCubeLUT(latin1, "titled.cube")->prepared());

    // And the catalogue holds them, in order.
    EXPECT_EQ(LUTStore(library.path(), cache).items(), store.items());
}

TEST_P(LUTImportTest, SortOrdersContinueAfterExistingOnes) {
    // The file lists A with order 4 before B with order 0. Loading sorts them to 0, 4, and new
    // items go on from the highest: 4 + 1 = 5, then 6 and 7. The gap between 0 and 4 is not
    // filled.
    ASSERT_TRUE(writeFile(library.file("catalog.json"),
                          R"({"items":[{"id":"0A000000-0000-4000-8000-00000000000A","displayName":"A",)"
                          R"("originalFileName":"A.cube","sortOrder":4},{"id":"0B000000-0000-4000-8000-00000000000B",)"
                          R"("displayName":"B","originalFileName":"B.cube","sortOrder":0}]})"));
    const QStringList three = {put("1.cube", identity), put("2.cube", identity), put("3.cube", identity)};
    {
        LUTStore store(library.path(), cache);
        EXPECT_EQ(import(store, three), (LUTImportCounts{3, 0}));
        std::vector<std::int64_t> orders;
        for (const auto& item : store.items()) orders.push_back(item.sortOrder);
        EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 4, 5, 6, 7}));
    }
    // With no item to continue from, numbering starts at 0.
    TempDir empty;
    LUTStore store(empty.path(), cache);
    EXPECT_EQ(import(store, three), (LUTImportCounts{3, 0}));
    std::vector<std::int64_t> orders;
    for (const auto& item : store.items()) orders.push_back(item.sortOrder);
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_P(LUTImportTest, EmptySelectionWritesTheCatalogueOnlySynchronously) {
    LUTStore store(library.path(), cache);
    EXPECT_EQ(import(store, {}), (LUTImportCounts{0, 0}));
    // The background path returns without touching the disk when nothing was chosen, whereas the
    // synchronous one saves an empty list.
    EXPECT_EQ(QFile::exists(library.file("catalog.json")), synchronous());
    if (synchronous()) {
        EXPECT_EQ(readFile(library.file("catalog.json")), QByteArray(R"({"items":[]})"));
    }
}

TEST_P(LUTImportTest, ImportAfterAnUnreadableCatalogueKeepsItAside) {
    // Valid JSON, but the entry lacks its names and sort order, so the catalogue as a whole counts
    // as unreadable.
    const QByteArray damaged = R"({"items":[{"id":"0A000000-0000-4000-8000-00000000000A"}]})";
    ASSERT_TRUE(writeFile(library.file("catalog.json"), damaged));
    LUTStore store(library.path(), cache);
    EXPECT_EQ(import(store, {put("a.cube", identity)}), (LUTImportCounts{1, 0}));
    // The old file is kept under a new name with its bytes unchanged, so saving the new catalogue
    // does not destroy what could not be read.
    const QStringList aside = QDir(library.path()).entryList({"catalog.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(library.file(aside[0])), damaged);
    EXPECT_EQ(LUTStore(library.path(), cache).items(), store.items());
}

// "Imported 4 LUTs, 1 skipped" says which file was left out and why: each skipped
// file is named with its reason, in import order.
TEST_P(LUTImportTest, EachSkippedFileIsNamedWithItsReason) {
    using Reason = LUTImportSkip::Reason;
    const QString good = put("good.cube", identity);
    const QString text = put("notes.txt", "hello");
    // Size 2 calls for 2 x 2 x 2 = 8 samples; the appended line is the ninth.
    const QString count = put("count.cube", cubeText(2, identityColour).append("0 0 0\n"));
    // The bad number is on the third line. CRLF has to count as one line break, or the reported
    // line number would be too high.
    const QString line = put("line.cube", "LUT_3D_SIZE 2\r\n0 0 0\r\n0.5 x 1\r\n");
    const QString size = put("size.cube", "LUT_3D_SIZE 300\n0 0 0\n");
    const QString fifo = source.file("pipe.cube");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = source.file("huge.cube");
    ASSERT_TRUE(writeFile(huge, identity));
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), kMaxCubeLUTFileBytes + 1), 0);

    LUTStore store(library.path(), cache);
    const LUTImportCounts counts =
        import(store, {good, text, count, line, size, fifo, huge, source.file("missing") + "/"});
    // The five skipped on both paths are count, line, size, pipe and huge. The synchronous path
    // adds notes.txt and the missing folder.
    EXPECT_EQ(counts, (LUTImportCounts{1, 5 + syncOnly(2)}));
    struct Expected {
        const char* name;
        Reason reason;
        const char* description;  // none: not checked
    };
    std::vector<Expected> expected;
    // Pushed at this point because the skipped files are compared by index, in import order; the
    // missing folder was chosen last and so is added last.
    if (synchronous()) expected.push_back({"notes.txt", Reason::notCube, "notes.txt: not a .cube file"});
    expected.push_back({"count.cube", Reason::notALUT, "count.cube: Expected 8 RGB samples, found 9"});
    expected.push_back({"line.cube", Reason::notALUT, "line.cube: Line 3: Invalid number \u201Cx\u201D"});
    expected.push_back({"size.cube", Reason::notALUT, "size.cube: Unsupported LUT size 300"});
    expected.push_back({"pipe.cube", Reason::unreadable, "pipe.cube: the file cannot be read"});
    expected.push_back({"huge.cube", Reason::tooLarge, nullptr});
    if (synchronous()) expected.push_back({"missing", Reason::folderUnreadable, "missing: the folder cannot be read"});
    ASSERT_EQ(counts.skippedFiles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(counts.skippedFiles[i].fileName, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(counts.skippedFiles[i].reason, expected[i].reason);
        if (expected[i].description) {
            EXPECT_EQ(counts.skippedFiles[i].description(), QString::fromUtf8(expected[i].description));
        }
    }
}

// Runs each TEST_P above once for each import path.
INSTANTIATE_TEST_SUITE_P(BothPaths, LUTImportTest, ::testing::Values(Path::synchronous, Path::background), pathName);

// The test is on the last path component: a trailing slash is ignored, case does not matter, and
// ".cube" alone has no stem and is refused. The files do not have to exist.
TEST(LUTImportCandidateTest, ExtensionRules) {
    EXPECT_TRUE(isLUTCandidate("/a/b.cube"));
    EXPECT_TRUE(isLUTCandidate("/a/B.CuBe"));
    EXPECT_TRUE(isLUTCandidate("/a/x.cube/"));
    EXPECT_FALSE(isLUTCandidate("/a/.cube"));
    EXPECT_FALSE(isLUTCandidate("/a/b.cube.txt"));
    EXPECT_FALSE(isLUTCandidate("/a/cube"));
}

}  // namespace
