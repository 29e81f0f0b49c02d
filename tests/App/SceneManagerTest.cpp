/*
 * Checks how SceneManager makes, groups and reuses windows. Main pages live as tabs in frames, the
 * preferences, help and licences windows exist once each, the LUT library is a sheet on a frame,
 * and the photo information panel follows the active workspace's editor. Where a new page goes
 * depends on which window is key, so the tests activate a window and wait for it before they open
 * the next. Deletion and merging finish on later turns of the event loop, which is why some checks
 * come after a wait.
 */
#include "App/MacWorkspaceRegistry.h"
#include "App/Scenes.h"
#include "Platform/UserDefaults.h"
#include "ShellFixture.h"
#include "Views/LUTLibrary/LUTLibraryView.h"
#include "Views/Shell/AppTheme.h"
#include "Views/PhotoInfo/PhotoInfoWindow.h"
#include "Views/Shell/AppearancePreference.h"

#include <QLabel>
#include <QTabBar>
#include <QTest>

using namespace quill;
using namespace quill::test;

namespace {

const QString kMain = QString::fromLatin1(Scenes::kMain);
const QString kPreferences = QString::fromLatin1(Scenes::kPreferences);
const QString kHelp = QString::fromLatin1(Scenes::kHelp);
const QString kLicenses = QString::fromLatin1(Scenes::kLicenses);

}  // namespace

using SceneManagerTest = ShellTest;

TEST_F(SceneManagerTest, OnlyTheWindowOpenedByNewTabStartsBlank) {
    EXPECT_FALSE(openMain()->isBlank());
    MacAppScene* tab = manager->openNewMainWindowTab();
    EXPECT_TRUE(tab->isBlank());
    // The request for a blank page is static and must be used up by the tab it was made for, or
    // the next ordinary window would start blank as well.
    EXPECT_FALSE(SceneManager::nextMainWindowIsBlank());
    EXPECT_FALSE(openMain()->isBlank());
}

TEST_F(SceneManagerTest, NewTabJoinsTheKeyFrameAsItsNextTab) {
    MacAppScene* first = openMain();
    MainWindowFrame* frame = first->frame();
    MacAppScene* second = manager->openNewMainWindowTab();
    EXPECT_EQ(second->frame(), frame);
    MacAppScene* third = manager->openNewMainWindowTab();
    // Each new tab becomes the key page, so the third is placed after the second and the order of
    // opening is kept.
    EXPECT_EQ(frame->pages(), (QList<MacAppScene*>{first, second, third}));
    EXPECT_EQ(frame->currentPage(), third);
    EXPECT_EQ(manager->mainFrames().size(), 1);
    EXPECT_EQ(SceneManager::keyMainWindow(), third);
}

TEST_F(SceneManagerTest, NewTabPullsOtherMainFramesIn) {
    MacAppScene* first = openMain();
    // A main window opened while the preferences are key gets a frame of its own.
    waitActive(manager->openWindow(kPreferences));
    MacAppScene* separate = openMain();
    ASSERT_NE(separate->frame(), first->frame());
    ASSERT_EQ(manager->mainFrames().size(), 2);

    // The separate frame was opened last and is still key; without this step the pages would
    // gather there instead.
    SceneManager::makeKey(first);
    waitActive(first->window());
    MacAppScene* tab = manager->openNewMainWindowTab();
    processEvents();
    // The frame that gave up its only page has to disappear from the list, not stay behind empty.
    EXPECT_EQ(manager->mainFrames(), (QList<MainWindowFrame*>{first->frame()}));
    EXPECT_EQ(first->frame()->pages().size(), 3);
    EXPECT_EQ(separate->frame(), first->frame());
    EXPECT_EQ(tab->frame(), first->frame());
}

// Pages are merged only into a key main frame. With the preferences key there is no such target,
// so the existing frame keeps its single page.
TEST_F(SceneManagerTest, NewTabWhileThePreferencesAreKeyOpensAFrameAndMergesNothing) {
    MacAppScene* first = openMain();
    waitActive(manager->openWindow(kPreferences));
    MacAppScene* tab = manager->openNewMainWindowTab();
    EXPECT_TRUE(tab->isBlank());
    EXPECT_NE(tab->frame(), first->frame());
    EXPECT_EQ(manager->mainFrames().size(), 2);
    EXPECT_EQ(first->frame()->pages(), QList<MacAppScene*>{first});
}

TEST_F(SceneManagerTest, SingleWindowsAreMadeOnceAndHiddenByTheirClose) {
    for (const QString& scene : {kPreferences, kHelp, kLicenses}) {
        QWidget* window = manager->openWindow(scene);
        ASSERT_NE(window, nullptr) << scene.toStdString();
        EXPECT_EQ(window->size(), Scenes::defaultSize(scene));
        // A window's shortcut fires only while that window is active, so the Close keys would go
        // unheard without this wait.
        waitActive(window);
        QTest::keySequence(window, QKeySequence::Close);  // its own Close
        EXPECT_FALSE(window->isVisible()) << scene.toStdString();
        // Getting the same pointer back shows that Close only hid the window; the call after it
        // shows that opening a visible one makes no second either.
        EXPECT_EQ(manager->openWindow(scene), window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(manager->openWindow(scene), window);
    }
    EXPECT_EQ(manager->openWindow(QStringLiteral("quillmarrow-unknown")), nullptr);
    EXPECT_EQ(manager->singleWindow(kHelp)->windowTitle(), QStringLiteral("Quill Marrow Help"));
    // None of these windows counts as a main frame, and the unknown name has not created one.
    EXPECT_TRUE(manager->mainFrames().isEmpty());
}

TEST_F(SceneManagerTest, EveryKindOfWindowFollowsTheAppearanceSetting) {
    (void)environment.defaults().set(QString::fromLatin1(kAppearanceKey), QStringLiteral("dark"));
    QList<QWidget*> windows{openMain()->window()};
    for (const QString& scene : {kPreferences, kHelp, kLicenses}) windows.append(manager->openWindow(scene));
    for (QWidget* w : windows) EXPECT_TRUE(AppTheme::isDark(w->palette())) << w->objectName().toStdString();
    // The page draws with its frame's palette.
    EXPECT_TRUE(AppTheme::isDark(SceneManager::keyMainWindow() ? SceneManager::keyMainWindow()->palette()
                                                                : windows[0]->palette()));

    (void)environment.defaults().set(QString::fromLatin1(kAppearanceKey), QStringLiteral("light"));
    // The windows are not reopened: a change of the setting has to reach those already on screen.
    for (QWidget* w : windows) EXPECT_FALSE(AppTheme::isDark(w->palette())) << w->objectName().toStdString();
}

TEST_F(SceneManagerTest, TheLUTLibraryIsOneSheetPerMainFrame) {
    MacAppScene* page = openMain();
    LUTLibraryView* sheet = SceneManager::presentLUTLibrary(page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), page->frame());
    // It has a parent and is still a window of its own, so being window-modal it blocks its frame
    // and leaves other main frames usable.
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // A page and its frame name the same owner, so asking through either finds the sheet that is
    // already open.
    EXPECT_EQ(SceneManager::presentLUTLibrary(page->frame()), sheet);

    QPointer<LUTLibraryView> closed(sheet);
    sheet->close();
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
    LUTLibraryView* again = SceneManager::presentLUTLibrary(page);
    // Compared with null and not with the old pointer: the first sheet is deleted, and its address
    // may be used again.
    EXPECT_NE(again, nullptr);
    again->close();
}

TEST_F(SceneManagerTest, PhotoInformationTogglesForTheActiveWorkspacesPhotoAndFollowsIt) {
    // The panel is static and may be left over from another test, which would spoil the check that
    // none exists.
    PhotoInfoWindow::resetForTesting();
    MacAppScene* page = openMain();
    const auto editor = page->workspace()->editor().viewModel();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(SceneManager::canShowPhotoInfo());
    SceneManager::togglePhotoInfo();  // no photo: nothing
    EXPECT_FALSE(PhotoInfoWindow::panel());

    // Stands in for loading a photo. The image only has to be non-null, and the events are run so
    // that the panel has caught up before its text is read.
    const auto open = [&](const QString& name) {
        QImage image(8, 6, QImage::Format_RGBA8888);
        image.fill(Qt::gray);
        editor->setOriginalImage(image);
        PhotoFileInfo facts;
        facts.fileName = name;
        editor->setSourceFileInfo(facts);
        editor->setSourceImageURL(QStringLiteral("/photos/") + name);
        processEvents();
    };
    const auto shownName = [] {
        // A missing label gives an empty name, so the comparison fails instead of the test
        // crashing on a null pointer.
        auto* label = PhotoInfoWindow::panel()->findChild<QLabel*>(QStringLiteral("value.FileName"));
        return label ? label->text() : QString();
    };
    open(QStringLiteral("a.jpg"));
    EXPECT_TRUE(SceneManager::canShowPhotoInfo());
    // Taken before the panel opens, while the page's window is the one it will be placed against.
    const QRect anchor = page->window()->geometry();
    SceneManager::togglePhotoInfo();
    ASSERT_TRUE(PhotoInfoWindow::isVisible());
    // Beside the key window: right edge 24 inside its right edge, top 48 below its top.
    EXPECT_EQ(PhotoInfoWindow::panel()->geometry(),
              QRect(anchor.x() + anchor.width() - 340 - 24, anchor.y() + 48, 340, 520));
    EXPECT_EQ(shownName(), "a.jpg");

    open(QStringLiteral("b.jpg"));  // the page's editor moves on: so does the panel
    EXPECT_EQ(shownName(), "b.jpg");
    SceneManager::togglePhotoInfo();
    EXPECT_FALSE(PhotoInfoWindow::isVisible());

    // A null image means that no photo is open, even though the file facts and the address set
    // earlier remain.
    editor->setOriginalImage(QImage());
    processEvents();
    EXPECT_FALSE(SceneManager::canShowPhotoInfo());
    SceneManager::togglePhotoInfo();
    EXPECT_FALSE(PhotoInfoWindow::isVisible());
    PhotoInfoWindow::resetForTesting();
}
