/*
 * Checks which photos the file context menu acts on, which entries it enables and what they set
 * off. Most tests build the menu directly and trigger its actions, while one sends context-menu
 * events to gallery and filmstrip cells. Effects are read from the workspace model, from files in
 * a temporary folder, or from a recorder standing in for the file manager. The batch submenu and
 * revealInFileManager are also tested on their own.
 */
#include "Views/MainWindow/FileContextMenu.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/MacFilmstrip.h"
#include "Views/MainWindow/MacGalleryColumn.h"
#include "Views/MainWindow/RevealInFileManager.h"

#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// The paths need not exist on disk. The id and the URL get the same string, so a selection made by
// id can be compared with target paths directly.
std::vector<ImageFileItem> listing(const QStringList& names) {
    std::vector<ImageFileItem> items;
    for (const QString& name : names) {
        const QString path = QStringLiteral("/photos/") + name;
        items.push_back({path, path, name, {}, {}});
    }
    return items;
}

// Searches by object name, which holds the text key, so the lookup does not depend on the
// displayed language. It covers the menu's direct entries, not those inside submenus, and returns
// null when the key is not found.
QAction* action(QMenu& menu, const QString& key) {
    for (QAction* a : menu.actions())
        if (a->objectName() == key) return a;
    return nullptr;
}

// Records what would be handed to the file manager.
struct RecordingOpener {
    QList<QUrl> opened;
    RecordingOpener() {
        // The hook is global and captures this object, so the destructor must replace it with an
        // empty one before the list it appends to is gone.
        setFileManagerOpenerForTesting([this](const QUrl& url) { opened.append(url); });
    }
    ~RecordingOpener() { setFileManagerOpenerForTesting({}); }
};

// Must use the same prefix as listing(), or the selected and expected paths would match no item.
QString path(const QString& name) {
    return QStringLiteral("/photos/") + name;
}

}  // namespace

TEST(FileContextMenu, TargetsEnablementAndActionsFollowTheClickAndTheShownSelection) {
    struct Case {
        const char* what;
        QStringList selected;
        QString search;  // in gallery mode
        QString clicked;
        // Expected in listing order, whatever the order of selecting: d, a, c selected gives a, c,
        // d.
        QStringList targets;
        // Whether Rename and Duplicate are enabled. One target is not enough for this: in the
        // first row b.jpg is the sole target, yet three other photos are selected, so the value is
        // false. In the last row the search hides a.jpg, so b.jpg counts as the one selected photo
        // and the value is true.
        bool single;
    } cases[] = {
        {"three selected, a fourth clicked", {"a.jpg", "c.jpg", "d.jpg"}, {}, "b.jpg", {"b.jpg"}, false},
        {"one of three selected clicked", {"d.jpg", "a.jpg", "c.jpg"}, {}, "c.jpg", {"a.jpg", "c.jpg", "d.jpg"}, false},
        {"one selected, another clicked", {"a.jpg"}, {}, "b.jpg", {"b.jpg"}, true},
        {"the one selected clicked", {"a.jpg"}, {}, "a.jpg", {"a.jpg"}, true},
        {"nothing selected", {}, {}, "e.jpg", {"e.jpg"}, true},
        {"search hides one of two selected", {"a.jpg", "b.jpg"}, "b", "b.jpg", {"b.jpg"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkspaceFixture fixture;
        auto workspace = fixture.make();
        workspace->setImageFiles(listing({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
        // A QSet keeps no order, so the order of the targets has to come from the listing.
        QSet<QString> selection;
        for (const QString& name : c.selected) selection.insert(path(name));
        workspace->setSelectedImageURLs(selection);
        if (!c.search.isEmpty()) {
            workspace->setIsGalleryMode(true);
            workspace->setGallerySearchText(c.search);
        }
        std::vector<QString> targets;
        for (const QString& name : c.targets) targets.push_back(path(name));

        const auto plan = FileContextMenuPlan::of(*workspace, path(c.clicked));
        EXPECT_EQ(plan.targets, targets);
        EXPECT_EQ(plan.singleFileActions, c.single);

        QWidget host;
        RecordingOpener opener;
        QMenu* menu = fileContextMenu(path(c.clicked), workspace, &host);
        for (const char* key : {"mac.revealInFinder", "mac.copyTo", "mac.moveTo", "mac.moveToTrash"})
            EXPECT_TRUE(action(*menu, QLatin1String(key))->isEnabled()) << key;
        EXPECT_EQ(action(*menu, QStringLiteral("mac.rename"))->isEnabled(), c.single);
        EXPECT_EQ(action(*menu, QStringLiteral("mac.duplicateAs"))->isEnabled(), c.single);

        action(*menu, QStringLiteral("mac.moveToTrash"))->trigger();
        // Move to Trash stops at a confirmation: it stores the targets and raises the flag.
        EXPECT_EQ(workspace->pendingTrashURLs(), targets);
        EXPECT_TRUE(workspace->showTrashConfirm());
        action(*menu, QStringLiteral("mac.revealInFinder"))->trigger();
        // The photos' folder is opened, once, even with three targets. The recorder is new for
        // each case, so nothing from an earlier row can be in the list.
        EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/photos"))});
        action(*menu, QStringLiteral("mac.rename"))->trigger();  // a disabled action does nothing
        EXPECT_EQ(workspace->fileNameTargetURL(), c.single ? std::optional(path(c.clicked)) : std::nullopt);
        action(*menu, QStringLiteral("mac.duplicateAs"))->trigger();
        EXPECT_EQ(workspace->showFileNameSheet(), c.single);
        if (c.single) {
            // In these cases Rename has already opened the sheet, so the mode is what shows that
            // Duplicate took it over.
            EXPECT_EQ(workspace->fileNameSheetMode(), MacWorkspaceModel::FileNameSheetMode::duplicate);
        }
    }
}

TEST(FileContextMenu, CopyAndMoveAskForAFolderAndActOnTheTargets) {
    test::WorkspaceFixture fixture;
    test::TempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    std::vector<ImageFileItem> items;
    for (const QString& name : names) {
        // Copying works on the disk, so these photos must exist. The file object ends with each
        // pass of the loop, which closes the file and writes out its content.
        QFile file(dir.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        items.push_back({dir.file(name), dir.file(name), name, {}, {}});
    }
    auto workspace = fixture.make();
    workspace->setImageFiles(items);
    // a.jpg and c.jpg are selected and b.jpg is not: a click on c.jpg stands for both, a click on
    // b.jpg for itself alone.
    workspace->setSelectedImageURLs({items[0].id, items[2].id});

    QWidget host;
    // Answers the folder prompt in advance, so no dialog waits for a user.
    fixture.ui->folderAnswers = {dir.file(QStringLiteral("out"))};
    action(*fileContextMenu(items[2].url, workspace, &host), QStringLiteral("mac.copyTo"))->trigger();
    // The copy finishes later, so the test waits for c.jpg, the second of the two targets. By then
    // a.jpg has to be there too.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(dir.file(QStringLiteral("out/c.jpg"))); }));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("out/a.jpg"))));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out/b.jpg"))));

    fixture.ui->folderAnswers = {std::nullopt};  // cancelled: nothing moves
    action(*fileContextMenu(items[1].url, workspace, &host), QStringLiteral("mac.moveTo"))->trigger();
    // Gives a move that was wrongly queued the chance to run before the file is checked.
    test::processEvents();
    EXPECT_TRUE(QFile::exists(items[1].url));
    // One prompt came from the copy and one from the cancelled move.
    EXPECT_EQ(fixture.ui->folderMessages.size(), 2);

    // A menu outliving its window does nothing.
    QMenu* late = fileContextMenu(items[1].url, workspace, &host);
    // The pointer can expire only if the menu holds no owning reference to the model. A strong one
    // captured in an action would keep the model alive and make the wait below fail.
    const std::weak_ptr<MacWorkspaceModel> weak = workspace;
    workspace.reset();
    ASSERT_TRUE(test::waitUntil([&] { return weak.expired(); }));  // its last operation has ended
    action(*late, QStringLiteral("mac.moveToTrash"))->trigger();
    action(*late, QStringLiteral("mac.moveTo"))->trigger();
    // Still two: the late Move To did not even ask for a folder.
    EXPECT_EQ(fixture.ui->folderMessages.size(), 2);
}

TEST(FileContextMenu, BatchSubmenuListsProfilesByNameOrSaysThereAreNone) {
    QMenu menu;
    std::vector<QString> ran;
    QMenu* none = addBatchSubmenu(menu, {}, [&](const EditProfile& p) { ran.push_back(p.name); });
    // With no profiles the submenu still holds one disabled entry that says so, and is not left
    // empty.
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_EQ(none->actions()[0]->text(), L10n::text("batch.noProfiles"));
    EXPECT_FALSE(none->actions()[0]->isEnabled());
    EXPECT_EQ(none->title(), L10n::text("batch.menu"));

    EditProfile first;
    first.name = QStringLiteral("Prints & Scans");
    EditProfile second;
    second.name = QStringLiteral("Web");
    QMenu* some = addBatchSubmenu(menu, {first, second}, [&](const EditProfile& p) { ran.push_back(p.name); });
    ASSERT_EQ(some->actions().size(), 2);
    EXPECT_EQ(some->actions()[0]->text(), QStringLiteral("Prints && Scans"));  // shown verbatim, no mnemonic
    some->actions()[1]->trigger();
    some->actions()[0]->trigger();
    // The callback receives the profile itself, so the name has its single "&" again. The order is
    // that of the triggers, not of the menu.
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("Web"), QStringLiteral("Prints & Scans")}));
    // The last argument disables the whole submenu even though it has a profile to offer.
    EXPECT_FALSE(addBatchSubmenu(menu, {first}, [](const EditProfile&) {}, false)->isEnabled());
}

TEST(RevealInFileManager, OpensTheFolderOfTheFirstPathAsAFileURL) {
    test::TempDir dir;
    // The space and semicolon, and the apostrophe in the photo's name, have to survive the trip
    // through the URL unchanged.
    const QString folder = dir.file(QStringLiteral("a b;c"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString photo = folder + QStringLiteral("/a b;c'.jpg");
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    RecordingOpener opener;
    revealInFileManager({photo, dir.file(QStringLiteral("other.jpg"))});
    revealInFileManager({folder});  // a folder opens itself
    revealInFileManager({});
    // Three calls give two openings: further paths in a list add none, and an empty list opens
    // nothing.
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened[0].toLocalFile(), folder);
    EXPECT_EQ(opener.opened[0].scheme(), QStringLiteral("file"));
    EXPECT_EQ(opener.opened[1].toLocalFile(), folder);
}

TEST(FileContextMenu, GalleryAndFilmstripCellsOpenTheSameMenuForTheCellUnderTheClick) {
    test::WorkspaceFixture fixture;
    auto workspace = fixture.make();
    workspace->setSelectedFolderURL(QStringLiteral("/photos"));
    workspace->setImageFiles(listing({"a.jpg", "b.jpg", "c.jpg"}));
    workspace->setSelectedImageURLs({path("a.jpg"), path("c.jpg")});

    MacGalleryColumn gallery(workspace);
    gallery.resize(700, 400);
    MacFilmstrip filmstrip(workspace);
    filmstrip.resize(700, 160);
    for (QWidget* view : {static_cast<QWidget*>(&gallery), static_cast<QWidget*>(&filmstrip)}) {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    struct Target {
        QAbstractScrollArea* area;
        // Cell 2 is c.jpg, one of the two selected photos, so the menu must act on a.jpg and
        // c.jpg.
        QRect cell;
    } targets[] = {{gallery.grid(), gallery.grid()->cellRectInViewport(2)},
                   {filmstrip.strip(), filmstrip.strip()->cellRectInViewport(2)}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.area->metaObject()->className());
        // Cell rectangles are in viewport coordinates, so the event goes to the viewport and not
        // to the scroll area around it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, t.cell.center(), t.area->viewport()->mapToGlobal(t.cell.center()));
        QApplication::sendEvent(t.area->viewport(), &event);
        // The menu must open without blocking: sendEvent has to return while the menu is still
        // there as a child of the area.
        QMenu* menu = t.area->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(action(*menu, QStringLiteral("mac.rename"))->isEnabled());
        action(*menu, QStringLiteral("mac.moveToTrash"))->trigger();
        EXPECT_EQ(workspace->pendingTrashURLs(), (std::vector<QString>{path("a.jpg"), path("c.jpg")}));
        menu->close();  // deleted on closing
        // Delivers the pending deletion at once. Otherwise the closed menu could still be found by
        // the check for no menu below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Cleared so that the second view cannot pass on the targets left by the first.
        workspace->setPendingTrashURLs({});

        // Outside every cell: no menu.
        QContextMenuEvent gap(QContextMenuEvent::Mouse, QPoint(1, 1), t.area->viewport()->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(t.area->viewport(), &gap);
        EXPECT_EQ(t.area->findChild<QMenu*>(), nullptr);
    }
    // The selection is left as it was.
    EXPECT_EQ(workspace->selectedImageURLs(), (QSet<QString>{path("a.jpg"), path("c.jpg")}));
}

TEST(FileContextMenu, ABatchRunsOverTheOrderedSelectionNotTheClickedPhoto) {
    test::WorkspaceFixture fixture;
    auto workspace = fixture.make();
    workspace->setImageFiles(listing({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    workspace->setSelectedImageURLs({path("d.jpg"), path("a.jpg"), path("c.jpg")});
    QWidget host;

    // No profile can run as a batch: only the text, not an action.
    QMenu* bare = fileContextMenu(path("b.jpg"), workspace, &host);
    QMenu* none = bare->findChild<QMenu*>(QStringLiteral("batch.menu"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(bare->actions().front(), none->menuAction());  // the first entry
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_FALSE(none->actions()[0]->isEnabled());

    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Warm prints");
    fixture.profiles.upsert(profile);
    QStringList ran;
    // Set before the batch starts, so that the editors it uses note each photo they are run on.
    fixture.editors->configure = [&](test::FakeEditorSession& editor) {
        editor.onProfileRun = [&](const QString& photo) { ran.append(photo); };
    };
    // A second menu is built because the profile was stored after the first one.
    QMenu* menu = fileContextMenu(path("b.jpg"), workspace, &host);
    QMenu* batch = menu->findChild<QMenu*>(QStringLiteral("batch.menu"));
    ASSERT_EQ(batch->actions().size(), 1);
    EXPECT_EQ(batch->actions()[0]->text(), QStringLiteral("Warm prints"));
    // Takes d.jpg out of the selection after the menu was built, so the batch must count two
    // photos, a.jpg and c.jpg, and not the three selected earlier.
    workspace->toggleSelection(path("d.jpg"));  // the selection when chosen counts
    batch->actions()[0]->trigger();
    EXPECT_EQ(workspace->batchTotal(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return workspace->batchFinished(); }));
    // The photos run in listing order, and the clicked b.jpg is not among them.
    EXPECT_EQ(ran, (QStringList{path("a.jpg"), path("c.jpg")}));
}
