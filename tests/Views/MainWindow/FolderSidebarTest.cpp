/*
 * Drives a real folder sidebar over a workspace model and checks that the two keep each other in
 * step. Folders are made in a temporary directory, handed to the workspace as library roots, and
 * looked up again in the tree by path. From there the tests act on one side (a click, a menu
 * action, a workspace setter) and read the result on the other. The helpers have an order: roots
 * are usually set before the sidebar is shown, and a context menu must be closed and deleted
 * before the next one is opened. The file manager is replaced by a callback that records URLs, so
 * revealing a folder launches nothing.
 */
#include "Views/MainWindow/LibraryTreeModel.h"
#include "Views/MainWindow/MacFolderSidebar.h"
#include "Views/MainWindow/RevealInFileManager.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// Members are built in the order they are declared, and workspace is initialised from fixture, so
// fixture has to stay above it. Destruction runs the other way, so the sidebar goes before the
// directory and the fixture it was built over.
struct SidebarFixture : ::testing::Test {
    test::WorkspaceFixture fixture;
    test::TempDir dir;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    std::unique_ptr<MacFolderSidebar> sidebar;
    QList<QUrl> opened;

    SidebarFixture() {
        // The opener is global and captures this, so the destructor has to clear it; left in
        // place, it would append to a destroyed list in a later test.
        setFileManagerOpenerForTesting([this](const QUrl& url) { opened.append(url); });
    }
    ~SidebarFixture() override { setFileManagerOpenerForTesting({}); }

    // Creates the folder as well as naming it, even when called inside an expectation. Use row()
    // to ask about a folder without putting it on disk.
    QString folder(const QString& relative) {
        const QString path = dir.file(relative);
        QDir().mkpath(path);
        return standardizedPath(path);
    }
    // mkpath makes missing parents too, so it does not matter that nested children are evaluated
    // before their parent. The name is the last path component: "Photos/Trips" gives "Trips".
    FolderNode node(const QString& relative, std::vector<FolderNode> children = {}) {
        return {folder(relative), QFileInfo(relative).fileName(), std::move(children)};
    }
    // The online flag decides what the tests treat as offline, not the disk: makeLibrary() builds
    // Archive's child with node(), which creates Archive/Old and so Archive itself.
    LibraryRoot root(const QString& relative, std::vector<FolderNode> children, bool online = true) {
        LibraryRoot r;
        r.id = QUuid::createUuid();
        r.url = online ? folder(relative) : dir.file(relative);
        r.displayName = QFileInfo(relative).fileName();
        r.children = std::move(children);
        r.isOnline = online;
        return r;
    }
    // Photos (online): Trips (Rome (Day 1)), a b;c — and Archive, offline.
    void makeLibrary() {
        workspace->setLibraryRoots(
            {root(QStringLiteral("Photos"),
                  {node(QStringLiteral("Photos/Trips"), {node(QStringLiteral("Photos/Trips/Rome"),
                                                              {node(QStringLiteral("Photos/Trips/Rome/Day 1"))})}),
                   node(QStringLiteral("Photos/a b;c"))}),
             root(QStringLiteral("Archive"), {node(QStringLiteral("Archive/Old"))}, false)});
    }
    // The assertion returns from this helper alone, so a test goes on after a failed show().
    void show() {
        sidebar = std::make_unique<MacFolderSidebar>(workspace);
        sidebar->resize(260, 500);
        sidebar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    }
    // Gives an invalid index when the model has no row for the path, which is how the tests check
    // that a folder is not listed.
    QModelIndex row(const QString& relative) {
        return sidebar->model()->indexOfURL(standardizedPath(dir.file(relative)));
    }
    // Emits the request signal directly instead of sending a right click, then takes a menu found
    // among the tree's children. A menu left over from an earlier call could be found instead, so
    // each use ends with closeMenu().
    QMenu* openMenu(const QModelIndex& index) {
        // The row has to be laid out and in view, or visualRect() gives no usable point for the
        // request.
        sidebar->tree()->scrollTo(index);
        Q_EMIT sidebar->tree()->customContextMenuRequested(sidebar->tree()->visualRect(index).center());
        return sidebar->tree()->findChild<QMenu*>();
    }
    // A null result means the menu lacks the action; the menu test relies on it to show that plain
    // folders cannot be removed.
    QAction* action(QMenu* menu, const char* key) {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(key)) return a;
        return nullptr;
    }
    // The guarded pointer allows for a menu that was already deleted, for example while a test was
    // waiting in the event loop.
    void closeMenu(QPointer<QMenu> menu) {
        if (menu) menu->close();
        // Runs pending deleteLater() calls now, so that the next openMenu() does not find the old
        // menu.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace

TEST_F(SidebarFixture, AnEmptyLibraryWelcomesAndBothAddButtonsPickAFolderThatBecomesTheSelectedRoot) {
    show();
    EXPECT_EQ(sidebar->pages()->currentWidget(), sidebar->emptyState());
    EXPECT_FALSE(sidebar->viewToggle()->isEnabled());
    const auto labels = sidebar->emptyState()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == L10n::text("common.brand").replace(QStringLiteral("ORVENA"), QStringLiteral("Quill Marrow"));
    }));

    // No answer is queued yet, so this click proves that the picker was asked and leaves the
    // library empty.
    sidebar->openFolderButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return fixture.ui->folderMessages.size() == 1; }));
    const QString photos = folder(QStringLiteral("Photos"));
    // The queued answer turns the second request into a new root. folderMessages counts requests,
    // so it goes from 1 to 2 while the roots go from 0 to 1.
    fixture.ui->folderAnswers = {photos};
    sidebar->addButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return workspace->libraryRoots().size() == 1; }));
    EXPECT_EQ(fixture.ui->folderMessages.size(), 2);
    EXPECT_EQ(sidebar->pages()->currentWidget(), sidebar->tree());
    EXPECT_TRUE(sidebar->viewToggle()->isEnabled());
    // The new root is also the current row, compared by path through the model's URL role.
    EXPECT_EQ(sidebar->tree()->currentIndex().data(LibraryTreeModel::UrlRole).toString(), photos);
}

TEST_F(SidebarFixture, RowsShowRootsAndFoldersOfflineRootsDimmedAndClosed) {
    makeLibrary();
    show();
    // Archive is given a child in makeLibrary() and still expects no expander, whereas "Day 1" and
    // "a b;c" have none because they are leaves.
    struct Case {
        const char* folder;
        const char* symbol;
        bool expander;
        bool dimmed;
    } cases[] = {
        {"Photos", "folder.fill", true, false},
        {"Photos/Trips", "folder", true, false},
        {"Photos/Trips/Rome/Day 1", "folder", false, false},
        {"Photos/a b;c", "folder", false, false},
        {"Archive", "externaldrive.badge.exclamationmark", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QModelIndex index = row(QLatin1String(c.folder));
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.data().toString(), QFileInfo(QLatin1String(c.folder)).fileName());
        EXPECT_EQ(index.data(LibraryTreeModel::SymbolRole).toString(), QLatin1String(c.symbol));
        EXPECT_EQ(sidebar->model()->hasChildren(index), c.expander);
        // Dimming is carried by the alpha of the text colour; the tolerance allows for the
        // rounding of stored colour channels.
        EXPECT_NEAR(index.data(Qt::ForegroundRole).value<QColor>().alphaF(), c.dimmed ? 0.55 : 1.0, 0.01);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(),
                  c.dimmed ? L10n::macFolderVolumeOffline(QStringLiteral("Archive")) : QString());
    }
    EXPECT_FALSE(row(QStringLiteral("Archive/Old")).isValid());  // an offline root lists nothing
    // Even asked to, an offline root does not open.
    workspace->setFolderExpanded(dir.file(QStringLiteral("Archive")), true);
    // isExpanded() is asked of the tree, since the workspace may remember the request even though
    // the row stays shut.
    EXPECT_FALSE(sidebar->tree()->isExpanded(row(QStringLiteral("Archive"))));
}

// A click on the row of the folder already selected selects it again, which lists
// it anew (dates changed on disk included); a click on another row selects that
// one once. Each selection moves thumbnailGeneration on by one.
TEST_F(SidebarFixture, AClickOnTheSelectedFolderListsItAgain) {
    makeLibrary();
    show();
    workspace->selectFolder(folder(QStringLiteral("Photos/Trips")));
    // Lets the first selection's work finish before the counter is read, so the differences below
    // come from the clicks alone.
    ASSERT_TRUE(test::settleWorkspace(*workspace));
    const auto clickRow = [&](const char* relative) {
        const QModelIndex index = row(QLatin1String(relative));
        sidebar->tree()->scrollTo(index);
        QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, sidebar->tree()->visualRect(index).center());
    };
    const int before = workspace->thumbnailGeneration();
    clickRow("Photos/Trips");
    // Exactly one more: a click that selected through two signals would give before + 2 here.
    EXPECT_EQ(workspace->thumbnailGeneration(), before + 1);
    EXPECT_EQ(workspace->selectedFolderURL(), folder(QStringLiteral("Photos/Trips")));
    clickRow("Photos/a b;c");
    // Here the current row changes and a click arrives as well, yet the folder must be selected
    // once, so the total is before + 2 and not before + 3.
    EXPECT_EQ(workspace->thumbnailGeneration(), before + 2);
    EXPECT_EQ(workspace->selectedFolderURL(), folder(QStringLiteral("Photos/a b;c")));
    ASSERT_TRUE(test::settleWorkspace(*workspace));
}

TEST_F(SidebarFixture, SelectionAndExpansionFollowTheWorkspaceAndSurviveARescan) {
    makeLibrary();
    show();
    // The user's choice selects the folder; choosing nothing changes nothing.
    sidebar->tree()->setCurrentIndex(row(QStringLiteral("Photos/a b;c")));
    EXPECT_EQ(workspace->selectedFolderURL(), folder(QStringLiteral("Photos/a b;c")));
    // Clearing the current index stands for the view losing its row, which must not be taken as
    // the user choosing no folder.
    sidebar->tree()->selectionModel()->setCurrentIndex({}, QItemSelectionModel::Clear);
    EXPECT_EQ(workspace->selectedFolderURL(), folder(QStringLiteral("Photos/a b;c")));
    workspace->setSelectedFolderURL(folder(QStringLiteral("Photos/Trips/Rome")));
    EXPECT_EQ(sidebar->tree()->currentIndex(), row(QStringLiteral("Photos/Trips/Rome")));
    // The tree opened the ancestors of the current row, and the set says so.
    EXPECT_TRUE(sidebar->tree()->isExpanded(row(QStringLiteral("Photos/Trips"))));
    EXPECT_TRUE(workspace->isFolderExpanded(folder(QStringLiteral("Photos/Trips"))));
    sidebar->tree()->collapseAll();
    EXPECT_FALSE(workspace->isFolderExpanded(folder(QStringLiteral("Photos"))));

    // The user's expanding and collapsing write the set; the set opens rows.
    sidebar->tree()->expand(row(QStringLiteral("Photos")));
    sidebar->tree()->expand(row(QStringLiteral("Photos/Trips")));
    EXPECT_TRUE(workspace->isFolderExpanded(folder(QStringLiteral("Photos/Trips"))));
    sidebar->tree()->collapse(row(QStringLiteral("Photos/Trips")));
    EXPECT_FALSE(workspace->isFolderExpanded(folder(QStringLiteral("Photos/Trips"))));
    // Rome is marked while its parent is still closed. Opening Trips afterwards must show Rome
    // open too, so the set has to be applied to rows that come into reach later.
    workspace->setFolderExpanded(folder(QStringLiteral("Photos/Trips/Rome")), true);
    workspace->setFolderExpanded(folder(QStringLiteral("Photos/Trips")), true);
    EXPECT_TRUE(sidebar->tree()->isExpanded(row(QStringLiteral("Photos/Trips/Rome"))));

    // A rescan finding the same tree resets nothing; a new folder rebuilds it with
    // the expansion and the selection kept.
    QSignalSpy resets(sidebar->model(), &QAbstractItemModel::modelReset);
    LibraryRoot same = workspace->libraryRoots()[0];
    // Changes a field of the root that no row shows, so the tree compares equal and the model must
    // not reset.
    same.isAccessing = !same.isAccessing;
    workspace->updateRoot(0, same);
    EXPECT_EQ(resets.count(), 0);
    LibraryRoot grown = workspace->libraryRoots()[0];
    grown.children.push_back(node(QStringLiteral("Photos/New")));
    workspace->updateRoot(0, grown);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(row(QStringLiteral("Photos/New")).isValid());
    // A model reset makes a tree view forget its open rows and its current index, so these states
    // hold only if the sidebar puts them back from the workspace.
    for (const char* open : {"Photos", "Photos/Trips", "Photos/Trips/Rome"})
        EXPECT_TRUE(sidebar->tree()->isExpanded(row(QLatin1String(open)))) << open;
    EXPECT_EQ(sidebar->tree()->currentIndex(), row(QStringLiteral("Photos/Trips/Rome")));
    // The current index lost during the reset must not have travelled back to the workspace as a
    // new selection.
    EXPECT_EQ(workspace->selectedFolderURL(), folder(QStringLiteral("Photos/Trips/Rome")));
}

TEST_F(SidebarFixture, MenusRevealFoldersAndRemoveRootsAtOnce) {
    makeLibrary();
    show();
    sidebar->tree()->expandAll();

    QMenu* folderMenu = openMenu(row(QStringLiteral("Photos/a b;c")));
    ASSERT_NE(folderMenu, nullptr);
    EXPECT_EQ(action(folderMenu, "mac.removeFromLibrary"), nullptr);
    action(folderMenu, "mac.revealInFinder")->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder(QStringLiteral("Photos/a b;c")))});
    closeMenu(folderMenu);

    QMenu* offline = openMenu(row(QStringLiteral("Archive")));
    ASSERT_NE(offline, nullptr);
    EXPECT_FALSE(action(offline, "mac.revealInFinder")->isEnabled());
    action(offline, "mac.removeFromLibrary")->trigger();
    // Read straight after the trigger with no waiting: removal happens within the action, taking
    // the roots from 2 to 1.
    ASSERT_EQ(workspace->libraryRoots().size(), 1u);
    EXPECT_FALSE(row(QStringLiteral("Archive")).isValid());
    closeMenu(offline);

    QMenu* online = openMenu(row(QStringLiteral("Photos")));
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(action(online, "mac.revealInFinder")->isEnabled());
    action(online, "mac.removeFromLibrary")->trigger();
    EXPECT_TRUE(workspace->libraryRoots().empty());
    // Removing the last root brings back the welcome page and disables the toggle, the same state
    // as a library that never had a root.
    EXPECT_EQ(sidebar->pages()->currentWidget(), sidebar->emptyState());
    EXPECT_FALSE(sidebar->viewToggle()->isEnabled());
    closeMenu(online);
}

TEST_F(SidebarFixture, TheViewToggleLeadsToTheOtherMode) {
    makeLibrary();
    show();
    workspace->showGallery();
    // The symbol and the texts name the mode a click leads to, not the current one: in the gallery
    // the button offers the editor.
    EXPECT_EQ(sidebar->viewToggleSymbol(), QStringLiteral("photo"));
    EXPECT_EQ(sidebar->viewToggle()->toolTip(), L10n::text("mac.showEditor"));
    sidebar->viewToggle()->click();
    EXPECT_FALSE(workspace->isGalleryMode());
    EXPECT_EQ(sidebar->viewToggleSymbol(), QStringLiteral("square.grid.2x2"));
    EXPECT_EQ(sidebar->viewToggle()->accessibleName(), L10n::text("mac.showGallery"));
    sidebar->viewToggle()->click();
    EXPECT_TRUE(workspace->isGalleryMode());
}

TEST_F(SidebarFixture, ABatchFromAFolderRunsOverItsOwnPhotosByNameAndNotOfflineRoots) {
    makeLibrary();
    // Four files for two expected results: notes.txt is not a photo and c.jpg lies in a subfolder.
    // b.jpg is written before a.png, so the order of creation cannot pass for the order by name.
    for (const char* name : {"Photos/Trips/b.jpg", "Photos/Trips/a.png", "Photos/Trips/notes.txt",
                             "Photos/Trips/Rome/c.jpg"}) {
        QFile file(dir.file(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte is enough, because the fake editor records the path and nothing here decodes
        // the file.
        file.write("x");
    }
    show();
    sidebar->tree()->expandAll();

    // No profile can run as a batch: every submenu holds only the text.
    for (const char* folderName : {"Photos", "Photos/Trips"}) {
        QMenu* menu = openMenu(row(QLatin1String(folderName)));
        QMenu* batch = menu->findChild<QMenu*>(QStringLiteral("batch.menu"));
        ASSERT_NE(batch, nullptr);
        ASSERT_EQ(batch->actions().size(), 1);
        EXPECT_EQ(batch->actions()[0]->text(), L10n::text("batch.noProfiles"));
        EXPECT_FALSE(batch->actions()[0]->isEnabled());
        closeMenu(menu);
    }

    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Clean up");
    // Stored before the menus below are opened, so that they can offer it; an id and a name are
    // enough for the profile to be listed.
    fixture.profiles.upsert(profile);
    QStringList ran;
    // The callback holds a reference to ran, so the list must outlive the batch; the wait for
    // batchFinished() below sees to that.
    fixture.editors->configure = [&](test::FakeEditorSession& editor) {
        editor.onProfileRun = [&](const QString& photo) { ran.append(QFileInfo(photo).fileName()); };
    };
    QMenu* offline = openMenu(row(QStringLiteral("Archive")));
    EXPECT_FALSE(offline->findChild<QMenu*>(QStringLiteral("batch.menu"))->isEnabled());
    closeMenu(offline);

    // Held by a guarded pointer because the wait below runs the event loop, during which the menu
    // may be deleted.
    QPointer<QMenu> menu = openMenu(row(QStringLiteral("Photos/Trips")));
    QMenu* batch = menu->findChild<QMenu*>(QStringLiteral("batch.menu"));
    ASSERT_TRUE(batch->isEnabled());
    ASSERT_EQ(batch->actions().size(), 1);
    batch->actions()[0]->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return workspace->batchFinished(); }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.jpg")}));
    closeMenu(menu);
}
