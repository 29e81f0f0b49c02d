/*
 * Checks the rules that decide what a film pack offers: the table of known categories, which file
 * names may be imported, how files are counted and which folders are listed. The rules build on
 * each other: counting applies the file-name rule to a folder's visible entries, and the listing
 * orders the folders it finds by the table. The name rule is checked on paths that need not exist,
 * while counts and listings use a temporary directory.
 */
#include "LUTLibrary/GMICFilmLUTPack.h"

#include "Platform/L10n.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quill;
namespace Pack = quill::GMICFilmLUTPack;

namespace {

// Creates an empty file with its parent folders. A failed ASSERT here returns from this helper
// alone; the calling test goes on with the failure recorded.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(GMICFilmLUTPack, TheCategoryTableHasNineEntriesAndTheFirstThreeChosen) {
    const auto all = Pack::categories();
    ASSERT_EQ(all.size(), 9u);
    // The order is part of the contract: availableCategories lists known folders in it, and the
    // listing test below relies on "print" being at index 5.
    const QStringList folders{"bw", "colorslide", "negative_new", "negative_old", "negative_color",
                              "print", "fujixtransiii", "instant_consumer", "instant_pro"};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].folderName, folders[qsizetype(i)]);
        EXPECT_EQ(all[i].defaultSelected, i < 3) << i;
        EXPECT_FALSE(all[i].displayName.startsWith(QStringLiteral("lut.gmic."))) << "every name has a text";
    }
    EXPECT_EQ(all[2].displayName, L10n::text("lut.gmic.category.negativeNew"));
    EXPECT_EQ(all[6].displayName, L10n::text("lut.gmic.category.fujiXTrans"));
}

TEST(GMICFilmLUTPack, TheFileRuleLeavesOutVariantsUnlessAsked) {
    // A variant ends in "_" or "-" followed by one to three plus signs or by a minus. So "-+++" is
    // left out, while four pluses, a lone "-" and a "+" with no separator are ordinary names.
    const std::vector<std::pair<const char*, bool>> withoutVariants{
        {"Slide400.CUBE", true},     {"Slide400_+.cube", false},   {"Slide400-+++.cube", false},
        {"Slide400_-.cube", false},  {"Slide400--.cube", false},   {"Slide400_++++.cube", true},
        {"Slide400-.cube", true},    {"Slide400+.cube", true},     {"Slide400.3dl", false},
        {"a.b_+.cube", false},       {"Slide400_+.CUBE", false},   {".cube", false},
    };
    for (const auto& [name, importable] : withoutVariants) {
        EXPECT_EQ(Pack::isImportable(QStringLiteral("/pack/bw/") + QLatin1String(name), false), importable) << name;
        // With variants allowed, what remains is the extension in any case and a stem that is not
        // empty.
        EXPECT_EQ(Pack::isImportable(QStringLiteral("/pack/bw/") + QLatin1String(name), true),
                  QString::fromLatin1(name).endsWith(QStringLiteral(".cube"), Qt::CaseInsensitive) &&
                      QLatin1String(name) != QLatin1String(".cube"))
            << name;
    }
}

TEST(GMICFilmLUTPack, CountsVisibleCubeNamesOneLevelDeep) {
    test::TempDir dir;
    const QString bw = dir.file(QStringLiteral("bw"));
    for (const char* name : {"A.cube", "B.CUBE", "B_+.cube", ".hidden.cube", "notes.txt", "C.3dl", "sub/D.cube"})
        touch(bw + QLatin1Char('/') + QLatin1String(name));
    QDir().mkpath(bw + QStringLiteral("/folder.cube"));  // judged by its name
    // A, B and folder.cube make 3, and B_+ raises it to 4. The hidden file, the other extensions
    // and the file in "sub" do not count.
    EXPECT_EQ(Pack::cubeFileCount(bw, false), 3);
    EXPECT_EQ(Pack::cubeFileCount(bw, true), 4);
    EXPECT_EQ(Pack::cubeFileCount(dir.file(QStringLiteral("missing")), true), 0);
}

TEST(GMICFilmLUTPack, AvailableCategoriesAreKnownOnesInTableOrderThenOthersByCodePoint) {
    test::TempDir dir;
    for (const char* folder : {"print", "bw", "zzz", "Aaa", ".hidden"}) QDir().mkpath(dir.file(QLatin1String(folder)));
    touch(dir.file(QStringLiteral("colorslide")));  // a plain file is no category
    // The name is in the table, yet a link to a folder must not be listed as a category.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("bw")), dir.file(QStringLiteral("negative_old"))));

    const auto found = Pack::availableCategories(dir.path());
    QStringList names;
    for (const auto& c : found) names << c.folderName;
    // "bw" and "print" follow the table although they were created the other way round; "Aaa"
    // comes before "zzz" because "A" has the lower code point.
    EXPECT_EQ(names, (QStringList{"bw", "print", "Aaa", "zzz"}));
    const auto table = Pack::categories();
    EXPECT_EQ(found[0], table[0]);
    EXPECT_EQ(found[1], table[5]);
    EXPECT_EQ(found[2], (Pack::Category{QStringLiteral("Aaa"), QStringLiteral("Aaa"), false}));

    // A table passed in replaces the built-in one: "zzz" now leads with its own display name, and
    // "bw" sorts among the unknown folders after "Aaa".
    const std::vector<Pack::Category> known{{QStringLiteral("zzz"), QStringLiteral("Zed"), true}};
    const auto custom = Pack::availableCategories(dir.path(), known);
    ASSERT_EQ(custom.size(), 4u);
    EXPECT_EQ(custom[0], known[0]);
    EXPECT_EQ(custom[1].folderName, QStringLiteral("Aaa"));
    EXPECT_EQ(custom[2].folderName, QStringLiteral("bw"));
    EXPECT_TRUE(Pack::availableCategories(dir.file(QStringLiteral("missing"))).empty());
}
