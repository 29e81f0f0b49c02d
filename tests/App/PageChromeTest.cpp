/*
 * Checks that a main page and the frame around it keep shared state in step: the active workspace
 * in MacWorkspaceRegistry, the generation of the command menu, the frame saved in the user
 * defaults, and the titles. Pages are opened through the shell fixture and made key, moved or
 * closed, and the tests then read the result from that static state. A window's activation and the
 * saving of its frame come some time after the call, so those steps are waited for, while tab
 * changes and titles are read at once.
 */
#include "App/MacWorkspaceRegistry.h"
#include "App/PageChrome.h"
#include "App/Scenes.h"
#include "Platform/MacCommandMenuState.h"
#include "Platform/UserDefaults.h"
#include "ShellFixture.h"
#include "Views/Shell/WindowFrames.h"

#include <QTabBar>
#include <QTest>

using namespace quill;
using namespace quill::test;

using PageChromeTest = ShellTest;

TEST_F(PageChromeTest, AMainWindowBecomingKeyMakesItsWorkspaceActive) {
    MacAppScene* first = openMain();
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), first->workspace());
    EXPECT_EQ(MacWorkspaceRegistry::window(first->workspace()), first);
    EXPECT_EQ(first->property(Scenes::kTabbingIdentifierProperty).toString(), QStringLiteral("quillmarrow.main"));

    waitActive(manager->openWindow(QString::fromLatin1(Scenes::kPreferences)));
    MacAppScene* second = openMain();  // a frame of its own
    SceneManager::makeKey(first);
    waitActive(first->window());
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), first->workspace());

    auto& menu = MacCommandMenuState::shared();
    // The generation is compared before and after, so the test sees how often the menu state
    // changed and not merely that it did.
    const qint64 before = menu.generation();
    waitActive(manager->openWindow(QString::fromLatin1(Scenes::kHelp)));
    // Help has no workspace of its own. Commands keep acting on the last main window, and the menu
    // has nothing to refresh.
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), first->workspace());
    EXPECT_EQ(menu.generation(), before);

    SceneManager::makeKey(second);
    waitActive(second->window());
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), second->workspace());
    // Exactly one step: a single change of workspace must not refresh the menu twice.
    EXPECT_EQ(menu.generation(), before + 1);

    // Choosing a tab makes its page key.
    MacAppScene* tab = manager->openNewMainWindowTab();
    // The new tab is the current one, so the test first goes back to the second page; choosing a
    // page that is already current would signal nothing.
    second->frame()->tabs()->setCurrentWidget(second);
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), second->workspace());
    second->frame()->tabs()->setCurrentWidget(tab);
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), tab->workspace());
}

TEST_F(PageChromeTest, ASecondTabLeavesTheFrameWhereItIsAndShowsTheTabBar) {
    MacAppScene* first = openMain();
    MainWindowFrame* frame = first->frame();
    EXPECT_FALSE(frame->tabs()->tabBar()->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quill Marrow"));
    const QRect before = frame->geometry();
    saveMainWindowFrame(QRectF(20, 30, 700, 500));  // would move a frame being restored

    manager->openNewMainWindowTab();
    // Lets posted layout and window events run, since a frame that moves late would otherwise pass
    // the comparison.
    processEvents();
    EXPECT_EQ(frame->geometry(), before);
    EXPECT_TRUE(frame->tabs()->tabBar()->isVisible());
}

TEST_F(PageChromeTest, MovesResizesAndCloseSaveTheFrameWhileItIsShown) {
    MainWindowFrame* frame = openMain()->frame();
    const QString key = QString::fromLatin1(kMainWindowFrameKey);

    // The offset guarantees a real change, as moving a window to where it already is sends no move
    // event.
    frame->move(frame->x() + 7, frame->y() + 5);
    // The geometry is read again on each try, because the window system may still adjust it after
    // the call.
    EXPECT_TRUE(waitUntil([&] { return savedMainWindowFrame() == QRectF(frame->geometry()); }));
    frame->resize(700, 520);
    EXPECT_TRUE(waitUntil([&] { return savedMainWindowFrame() == QRectF(frame->geometry()); }));

    // Hidden: moves are not saved.
    (void)environment.defaults().remove(key);
    frame->hide();
    frame->move(frame->x() + 10, frame->y());
    // That nothing is saved cannot be polled for, so this waits for a set time, which must be
    // longer than the delay before a save.
    QTest::qWait(400);
    EXPECT_FALSE(environment.defaults().contains(key));

    frame->show();
    // Gives a save caused by showing the window time to happen before the key is removed. What is
    // found at the end can then only come from the close.
    QTest::qWait(400);
    (void)environment.defaults().remove(key);
    const QRect last = frame->geometry();
    // Becomes null when the frame is deleted. The geometry is copied beforehand because the frame
    // can no longer be asked afterwards.
    QPointer<MainWindowFrame> guard(frame);
    frame->close();
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(savedMainWindowFrame(), QRectF(last));
}

TEST_F(PageChromeTest, TheSavedFrameIsRestoredOncePerFrameOntoTheScreens) {
    const ScreenLayout screens = currentScreens();
    const QRectF saved(3000, 100, 700, 500);  // on a screen no longer attached
    saveMainWindowFrame(saved);
    MacAppScene* first = openMain();
    MainWindowFrame* frame = first->frame();
    // Computed from the same screen layout by the same function, so the expectation holds whatever
    // screens the test machine has.
    const QRect expected = clampFrameToVisibleScreens(saved, kMainWindowMinimumSize, screens).toRect();
    EXPECT_EQ(frame->geometry(), expected);

    // Pages that join later, and the first page's later updates, restore nothing.
    saveMainWindowFrame(QRectF(0, 0, 900, 700));
    // The 900 by 700 frame saved just before differs from the restored one, so a second restore
    // would show as a changed geometry.
    first->chrome().apply();
    manager->openNewMainWindowTab();
    EXPECT_EQ(frame->geometry(), expected);
}

TEST_F(PageChromeTest, ALegacyGeometryIsAppliedAndKeptUnderTheCurrentKey) {
    // Never shown; it only serves to produce geometry bytes in QWidget's own format.
    QWidget model;
    model.setGeometry(40, 60, 720, 500);
    (void)environment.defaults().set(QString::fromLatin1(kLegacyMainWindowGeometryKey), model.saveGeometry());

    MainWindowFrame* frame = openMain()->frame();
    EXPECT_EQ(frame->geometry().size(), QSize(720, 500));
    // The old value is rewritten under the current key during opening, without waiting for a first
    // move or resize.
    EXPECT_EQ(savedMainWindowFrame(), QRectF(frame->geometry()));
}

TEST_F(PageChromeTest, TitlesFollowTheSelectedPhotoAndFolder) {
    MacAppScene* page = openMain();
    MainWindowFrame* frame = page->frame();
    MacWorkspaceModel* workspace = page->workspace();
    struct Case {
        std::optional<QString> folder, photo;
        const char* windowTitle;
    };
    // With both set, the title joins the two last path components; with one it stands alone, and
    // with none the application's name is used. Each case starts from the state of the one before,
    // so the empty entries also prove that an old title goes away.
    const Case cases[] = {
        {"/photos/Scans", "/photos/Scans/IMG_0042.jpg", "IMG_0042.jpg — Scans"},
        {"/photos/Scans", std::nullopt, "Scans"},
        {std::nullopt, std::nullopt, "Quill Marrow"},
        {std::nullopt, "/photos/Scans/IMG_0042.jpg", "IMG_0042.jpg"},
    };
    for (const Case& c : cases) {
        workspace->setSelectedFolderURL(c.folder);
        workspace->setSelectedImageURL(c.photo);
        // The dash between the names is not ASCII, so the literal has to be read as UTF-8.
        EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(c.windowTitle));
        EXPECT_EQ(frame->tabs()->tabText(0), page->pageTitle());
    }
}
