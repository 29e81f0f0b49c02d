/*
 * Checks that the preferences view shows the stored appearance and cache size, writes each choice
 * back at once and follows changes made elsewhere, and that its clear button empties the AI bake
 * cache on disk. The view, the cache class and the test meet in the isolated environment's
 * defaults and folders, so each can be checked through the others. The fixture builds the view
 * only when make() is called, which lets a test prepare stored values or files first.
 */
#include "Views/Preferences/PreferencesView.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Inpainting/FakeOptionalMLModelInstaller.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// Built from the application's own key constants, so the tests read and write the same entries as
// the view.
const QString kAppearance = QString::fromLatin1(kAppearanceKey);
const QString kCacheSize = QString::fromLatin1(AIBakeDiskCache::kMaxMBKey);

struct PreferencesFixture {
    test::IsolatedEnvironment env;
    test::FakeOptionalMLModelInstaller fake;
    std::unique_ptr<PreferencesView> view;

    // Call this after the stored values are set and before any accessor below, since those
    // dereference the view. The empty hooks mean that an install would notify nobody.
    void make() {
        view = std::make_unique<PreferencesView>(OptionalMLModelsController::Hooks{}, fake.function());
        view->show();
    }
    QPushButton* segment(const char* raw) const {
        return view->findChild<QPushButton*>(QStringLiteral("appearance:") + QLatin1String(raw));
    }
    QComboBox* sizes() const { return view->findChild<QComboBox*>(QStringLiteral("aiBakeCacheSize")); }
    // Returns the first checked segment, or a null string when none is checked, which matches no
    // expected name.
    QString checkedSegment() const {
        for (const char* raw : {"system", "light", "dark"})
            if (segment(raw)->isChecked()) return QString::fromLatin1(raw);
        return {};
    }
};

}  // namespace

TEST(PreferencesView, StoredValuesShowAndChoicesAreWrittenAtOnce) {
    // An empty optional leaves the key unset, and an index of -1 means that no size is selected.
    // The last two rows hold bad values: "Dark" fails on its capital letter and falls back to
    // system, while 300 is a number but not an offered size, so nothing is selected and the limit
    // falls back to 100 MB. Text that is no number selects the default item instead.
    const struct {
        std::optional<QVariant> appearance;
        std::optional<QVariant> cacheSize;
        const char* segment;
        int sizeIndex;
        qint64 cacheBytes;
    } cases[] = {
        {std::nullopt, std::nullopt, "system", 1, 100ll << 20},
        {QStringLiteral("dark"), 50, "dark", 0, 50ll << 20},
        {QStringLiteral("light"), 500, "light", 3, 500ll << 20},
        {QStringLiteral("Dark"), 300, "system", -1, 100ll << 20},
        {QString(), QStringLiteral("lots"), "system", 1, 100ll << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        PreferencesFixture f;
        if (c.appearance) (void)f.env.defaults().set(kAppearance, *c.appearance);
        if (c.cacheSize) (void)f.env.defaults().set(kCacheSize, *c.cacheSize);
        f.make();
        EXPECT_EQ(f.checkedSegment(), QString::fromLatin1(c.segment));
        // The items are 50, 100, 250 and 500 MB, so a stored 500 selects index 3.
        EXPECT_EQ(f.sizes()->currentIndex(), c.sizeIndex);
        EXPECT_EQ(AIBakeDiskCache::maxCacheBytes(), c.cacheBytes);
    }

    PreferencesFixture f;
    (void)f.env.defaults().set(kAppearance, QStringLiteral("dark"));
    (void)f.env.defaults().set(kCacheSize, 300);
    f.make();
    // The stored 300 is not added to the list as a fifth item.
    ASSERT_EQ(f.sizes()->count(), 4);
    EXPECT_EQ(f.sizes()->itemText(2), L10n::preferencesAiBakeCacheSizeMB(250));

    QTest::mouseClick(f.segment("system"), Qt::LeftButton);
    EXPECT_EQ(f.env.defaults().string(kAppearance), QStringLiteral("system"));
    EXPECT_EQ(f.checkedSegment(), QStringLiteral("system"));
    QTest::mouseClick(f.segment("light"), Qt::LeftButton);
    EXPECT_EQ(f.env.defaults().string(kAppearance), QStringLiteral("light"));

    // Emitting the signal does not by itself move the combo box's current index, so the checks
    // look at the stored value and the resulting limit.
    f.sizes()->activated(2);  // what choosing the third item sends
    EXPECT_EQ(f.env.defaults().value(kCacheSize), QVariant(qint64(250)));
    // 250 times 1,048,576 bytes.
    EXPECT_EQ(AIBakeDiskCache::maxCacheBytes(), 262'144'000);

    // A change made elsewhere shows at once.
    (void)f.env.defaults().set(kAppearance, QStringLiteral("dark"));
    (void)f.env.defaults().set(kCacheSize, 50);
    // No events are processed after the values are set, so the view must be updated by the time
    // set returns.
    EXPECT_EQ(f.checkedSegment(), QStringLiteral("dark"));
    EXPECT_EQ(f.sizes()->currentIndex(), 0);
}

TEST(PreferencesView, ChoosingAnAppearanceReThemesRegisteredWindowsAtOnce) {
    PreferencesFixture f;
    f.make();
    // A plain widget with no link to the preferences view: only its registration can bring it the
    // new palette.
    QWidget other;
    registerAppearanceRoot(&other);
    registerAppearanceRoot(f.view.get());
    QTest::mouseClick(f.segment("dark"), Qt::LeftButton);
    EXPECT_TRUE(AppTheme::isDark(other.palette()));
    EXPECT_TRUE(AppTheme::isDark(f.view->palette()));
    QTest::mouseClick(f.segment("light"), Qt::LeftButton);
    EXPECT_FALSE(AppTheme::isDark(other.palette()));
}

TEST(PreferencesView, ClearEmptiesTheCacheFolderAndRewritesTheIndex) {
    PreferencesFixture f;
    const auto folder = AIBakeDiskCache::cacheDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(QDir().mkpath(*folder));
    // The index names only the key 0123, so stray.tmp is a file that clearing by index entries
    // would leave behind.
    for (const char* name : {"index.json", "0123.png", "0123.json", "stray.tmp"}) {
        QFile file(QDir(*folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Comparing with a string_view compares the characters; two plain pointers would compare
        // addresses.
        file.write(name == std::string_view("index.json") ? R"({"entries":[{"key":"0123"}]})" : "data");
    }
    f.make();
    EXPECT_EQ(f.view->minimumSize(), QSize(500, 360));
    EXPECT_EQ(f.view->windowTitle(), L10n::text("preferences.title"));
    ASSERT_NE(f.view->findChild<QWidget*>(QStringLiteral("optionalModels")), nullptr);

    QTest::mouseClick(f.view->findChild<QPushButton*>(QStringLiteral("aiBakeCacheClear")), Qt::LeftButton);
    // Folders are listed too, so a leftover subfolder would also fail the check.
    EXPECT_EQ(QDir(*folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"index.json"});
    QFile index(QDir(*folder).filePath(QStringLiteral("index.json")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // The index file has to survive, but without the entry whose image is gone.
    EXPECT_FALSE(index.readAll().contains("0123"));
}
