/*
 * Runs the category picker against a small folder tree in a temporary directory and checks its
 * list, default choice, counts and readiness to import. Listing and counting go on in the
 * background after start(), so the tests poll with waitUntil until isLoading() clears or a count
 * reaches its value. The counting function can be replaced, which lets one test hold back an older
 * count and see that a newer one wins. The L10n switch set by the fixture is static state, so it
 * is reset after each test.
 */
#include "LUTLibrary/GMICCategoryPicker.h"

#include "Platform/L10n.h"
#include "Render/CubeFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>

using namespace quill;
using namespace quill::test;
using namespace std::chrono_literals;

namespace {

class GMICCategoryPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setKeysAsTextsForTesting(true);
        // One plain cube and two variants in "bw" give a count of 1 without variants and 3 with
        // them. The hidden file in "colorslide" must not be counted, and "zz-extra" stands for a
        // folder that is not chosen by default.
        for (const char* name : {"bw/Tri-X.cube", "bw/Tri-X_+.cube", "bw/Tri-X--.cube", "print/Kodak 2383.cube",
                                 "print/notes.txt", "zz-extra/One.cube", "colorslide/.hidden.cube"}) {
            const QString path = luts.file(QString::fromUtf8(name));
            QDir().mkpath(QFileInfo(path).path());
            ASSERT_TRUE(writeFile(path, "x"));
        }
        QDir().mkpath(luts.file(QStringLiteral("negative_new")));
    }
    void TearDown() override { L10n::resetForTesting(); }

    static QStringList folderNames(const GMICCategoryPicker& picker) {
        QStringList names;
        for (const auto& category : picker.categories()) names.append(category.folderName);
        return names;
    }

    TempDir luts;
};

TEST_F(GMICCategoryPickerTest, ListsChoosesByDefaultAndCountsWithAndWithoutVariants) {
    GMICCategoryPicker picker(luts.path());
    EXPECT_TRUE(picker.isLoading());
    EXPECT_FALSE(picker.canImport());
    picker.start();
    ASSERT_TRUE(waitUntil([&] { return !picker.isLoading(); }));

    EXPECT_EQ(folderNames(picker), (QStringList{"bw", "colorslide", "negative_new", "print", "zz-extra"}));
    EXPECT_EQ(picker.selected(), (QSet<QString>{"bw", "colorslide", "negative_new"}));
    const QHash<QString, int> without{{"bw", 1}, {"colorslide", 0}, {"negative_new", 0}, {"print", 1}, {"zz-extra", 1}};
    EXPECT_EQ(picker.counts(), without);
    // An empty default category is disabled but stays chosen.
    EXPECT_FALSE(picker.isRowEnabled(QStringLiteral("colorslide")));
    EXPECT_TRUE(picker.isSelected(QStringLiteral("colorslide")));
    EXPECT_TRUE(picker.canImport());

    picker.setIncludeVariants(true);
    // Changing the switch starts a new count, so the value is polled and not read straight away.
    ASSERT_TRUE(waitUntil([&] { return picker.count(QStringLiteral("bw")) == 3; }));
    picker.setIncludeVariants(false);
    ASSERT_TRUE(waitUntil([&] { return picker.count(QStringLiteral("bw")) == 1; }));

    // Chosen in any order, passed in the list's order.
    picker.setSelected(QStringLiteral("bw"), false);
    picker.setSelected(QStringLiteral("negative_new"), false);
    picker.setSelected(QStringLiteral("zz-extra"), true);
    picker.setSelected(QStringLiteral("print"), true);
    const QDir dir(luts.path());
    EXPECT_EQ(picker.selectedFolders(), (QStringList{dir.filePath("colorslide"), dir.filePath("print"),
                                                      dir.filePath("zz-extra")}));
    picker.setSelected(QStringLiteral("colorslide"), false);
    picker.setSelected(QStringLiteral("print"), false);
    picker.setSelected(QStringLiteral("zz-extra"), false);
    EXPECT_FALSE(picker.canImport());
}

TEST_F(GMICCategoryPickerTest, ARecountWhileCountingKeepsOnlyTheLatest) {
    // Counts without variants wait until released; with variants they answer at once.
    std::atomic<bool> release{false};
    // The callback reads `release` by reference from another thread, so the flag is declared
    // before the picker and outlives it.
    GMICCategoryPicker picker(luts.path(), [&](const QString& folder, bool includeVariants) {
        while (!includeVariants && !release) std::this_thread::sleep_for(1ms);
        return GMICFilmLUTPack::cubeFileCount(folder, includeVariants);
    });
    picker.start();
    ASSERT_TRUE(waitUntil([&] { return !picker.categories().empty(); }));
    EXPECT_TRUE(picker.isLoading());
    // The list is published before counting ends: the categories are there, while "bw" still reads
    // 0 and importing is barred.
    EXPECT_EQ(picker.count(QStringLiteral("bw")), 0);
    EXPECT_FALSE(picker.canImport());

    picker.setIncludeVariants(true);
    ASSERT_TRUE(waitUntil([&] { return !picker.isLoading(); }));
    EXPECT_EQ(picker.count(QStringLiteral("bw")), 3);
    // Released after the newer result is in, the older count arrives last. If it were accepted,
    // "bw" would fall from 3 back to 1.
    release = true;
    waitUntil([] { return false; }, 150ms);  // the older count ends meanwhile
    EXPECT_EQ(picker.count(QStringLiteral("bw")), 3);
    EXPECT_TRUE(picker.includeVariants());
}

TEST_F(GMICCategoryPickerTest, AnUnreadableFolderListsNothing) {
    GMICCategoryPicker picker(luts.file(QStringLiteral("missing")));
    picker.start();
    // Loading must end for a folder that does not exist too, or the window would wait forever.
    ASSERT_TRUE(waitUntil([&] { return !picker.isLoading(); }));
    EXPECT_TRUE(picker.categories().empty());
    EXPECT_FALSE(picker.canImport());
}

}  // namespace
