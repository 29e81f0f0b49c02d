/*
 * Checks the menu commands against the active workspace: which are enabled, which page they
 * change, and how Reset All asks before it clears a photo's edits. The active workspace is
 * registry-wide state, so tests with two pages set it before triggering. Some commands finish in a
 * task, and their results can be read only after processEvents(). The Reset All tests at the end
 * skip the menu and await resetAll() itself, with real files on disk to be deleted or kept.
 */
#include "App/CommandModel.h"
#include "App/HelpCommands.h"
#include "App/ToolsCommands.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/ShellDialogs.h"
#include "App/WorkspaceReset.h"
#include "Editor/EditorViewModel.h"
#include "Editor/UnsavedEdits.h"
#include "Inpainting/InpaintMaskFiles.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/AtomicFile.h"
#include "ShellFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

using namespace quill;
using namespace quill::test;

using Item = CommandModel::Item;

namespace {

// Records the message key of each confirmation in the order asked and replies with `answer`. The
// two quit questions get fixed refusals and leave no record.
class ResetAskingDialogs final : public ShellDialogs {
public:
    ResetAskingDialogs() { setForTesting(this); }
    ~ResetAskingDialogs() override { setForTesting(nullptr); }
    bool confirmQuitAfterSaveFailure() override { return false; }
    UnsavedEditsAnswer askQuitWithUnsavedEdits(const QStringList&) override { return UnsavedEditsAnswer::cancel; }
    bool confirmResetAll(const QString& key) override {
        asked.append(key);
        return answer;
    }
    bool confirmColorizeModelRequired() override {
        asked.append(QStringLiteral("colorize.modelRequiredTitle"));
        return answer;
    }
    bool answer = true;
    QStringList asked;
};

// An unreadable file gives the same empty array as an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent folder is made first, as a sidecar or mask may belong in one that does not exist yet.
// A failed ASSERT leaves only this function, so the caller runs on with the test marked as failed.
// The single byte is enough for existence checks but is no decodable photo, which the failed-open
// test relies on.
void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

}  // namespace

class CommandModelTest : public ShellTest {
protected:
    QAction* action(Item item) { return manager->commands().action(item); }
    EditorViewModel& editorOf(MacAppScene* page) { return *page->workspace()->editor().viewModel(); }
    // QAction ignores trigger() while it is disabled, so an outdated state could swallow the
    // command; refreshing first makes the action reflect the workspace as it is now.
    void trigger(Item item) {
        manager->commands().refresh();
        action(item)->trigger();
    }
    ResetAskingDialogs dialogs;
};

TEST_F(CommandModelTest, EveryMainFrameShowsItsMenusWithoutTheStandardPasteboardItems) {
    MacAppScene* page = openMain();
    auto* bar = static_cast<QMainWindow*>(page->window())->menuBar();
    QStringList titles;
    QStringList items;
    for (QAction* menu : bar->actions()) {
        titles.append(menu->text());
        for (QAction* a : menu->menu()->actions())
            if (!a->isSeparator()) items.append(a->text());
    }
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Tools", "Help"}));
    // The count enumerators of the three item sets add up to the number of entries expected over
    // all menus, separators left out, so a missing or doubled entry changes the size.
    EXPECT_EQ(items.size(), int(Item::count) + int(ToolsCommands::Item::count) + int(HelpCommands::Item::count));
    for (const char* absent : {"Cut", "Copy", "Paste", "Delete"}) EXPECT_FALSE(items.contains(QString::fromLatin1(absent)));
    EXPECT_EQ(action(Item::copyToneColor)->text(), QStringLiteral("Copy Tone && Colour"));  // "&" is no mnemonic
    EXPECT_EQ(action(Item::quit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // An application shortcut works from whichever of the program's windows is active, while the
    // default context would tie it to the windows that hold the action.
    EXPECT_EQ(action(Item::undo)->shortcutContext(), Qt::ApplicationShortcut);
}

TEST_F(CommandModelTest, WithoutAMainWindowOnlyNewTabDoesSomething) {
    manager->commands().refresh();
    for (Item item : {Item::exportImages, Item::exportScaled, Item::zoomIn, Item::zoomOut, Item::zoomActualSize,
                      Item::zoomToFit, Item::fullScreen})
        EXPECT_FALSE(action(item)->isEnabled()) << int(item);
    // Nothing is claimed about whether these are enabled; triggering them must simply have no
    // effect, and the empty frame list below shows that none of them opened a window.
    for (Item item : {Item::openFolder, Item::openPhoto, Item::undo, Item::redo, Item::selectAll, Item::resetAll,
                      Item::beforeAfter, Item::manageProfiles, Item::manageLUTs, Item::copyToneColor,
                      Item::pasteToneColor, Item::resetToneColor, Item::previousPhoto, Item::nextPhoto})
        action(item)->trigger();  // nothing to act on
    processEvents();
    EXPECT_TRUE(manager->mainFrames().isEmpty());
    trigger(Item::newTab);
    EXPECT_EQ(manager->mainFrames().size(), 1);
}

TEST_F(CommandModelTest, ZoomAndFullScreenFollowTheActiveEditor) {
    MacAppScene* page = openMain();
    MacWorkspaceModel* ws = page->workspace();
    EXPECT_FALSE(action(Item::zoomIn)->isEnabled());
    EXPECT_FALSE(action(Item::fullScreen)->isEnabled());
    // A selection alone enables nothing: zooming needs an image in the editor, and these paths
    // were only selected.
    ws->setSelectedImageURLs({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg")});
    EXPECT_FALSE(action(Item::zoomIn)->isEnabled());

    editorOf(page).setOriginalImage(greyImage());
    // No refresh() comes before this check, so the enabled states must follow the editor's changes
    // by themselves.
    EXPECT_TRUE(action(Item::zoomIn)->isEnabled());
    EXPECT_TRUE(action(Item::fullScreen)->isEnabled());
    // The geometry tool disables zooming in the normal view; the focus preview enables it again
    // although the same tool is still selected.
    editorOf(page).setSelectedTool(EditorTool::geometry);
    EXPECT_FALSE(action(Item::zoomToFit)->isEnabled());
    trigger(Item::fullScreen);
    EXPECT_TRUE(ws->isFocusPreview());
    EXPECT_TRUE(action(Item::zoomToFit)->isEnabled());
    const double scale = ws->previewScale();
    trigger(Item::zoomIn);
    EXPECT_GT(ws->previewScale(), scale);
    trigger(Item::fullScreen);
    EXPECT_FALSE(ws->isFocusPreview());
}

// Opening a file that is no photo leaves nothing to export: the photo shown
// before is gone from the editor, so Export and Export Scaled are disabled.
TEST_F(CommandModelTest, AFailedOpenDisablesExport) {
    MacAppScene* page = openMain();
    TempDir dir;
    const QString good = dir.file(QStringLiteral("good.jpg"));
    const QString broken = dir.file(QStringLiteral("broken.jpg"));
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(good, "JPEG"));
    writeFile(broken);
    MacWorkspaceModel& workspace = *page->workspace();
    workspace.selectFolder(dir.path());
    // The good photo goes first so that the broken one replaces something exportable; in the other
    // order the disabled state could be left over from the empty editor.
    for (const auto& [path, exportable] : {std::pair{good, true}, std::pair{broken, false}}) {
        SCOPED_TRACE(path.toStdString());
        workspace.selectImage(path);
        ASSERT_TRUE(waitUntil([&] {
            const EditorViewModel& editor = editorOf(page);
            // A finished task is not enough: the editor must also name this path as its source or
            // as its failure, or the outcome of the photo before could be taken for this one.
            return workspace.openImageTask().isFinished() &&
                   (editor.sourceImageURL() == path || editor.failedPhotoURL() == path);
        }));
        manager->commands().refresh();
        EXPECT_EQ(action(Item::exportImages)->isEnabled(), exportable);
        EXPECT_EQ(action(Item::exportScaled)->isEnabled(), exportable);
    }
}

TEST_F(CommandModelTest, ItemsActOnTheActiveWorkspaceOnly) {
    MacAppScene* a = openMain();
    MacAppScene* b = manager->openNewMainWindowTab();
    b->workspace()->setImageFiles({{QStringLiteral("/p/x.jpg"), QStringLiteral("/p/x.jpg"), QStringLiteral("x.jpg"),
                                    std::nullopt, std::nullopt}});
    // Both pages get the same photo list, so a Select All that wrongly reached the inactive page
    // would have something to select there and be noticed.
    a->workspace()->setImageFiles(b->workspace()->imageFiles());
    MacWorkspaceRegistry::setActiveWorkspace(b->workspace());

    QSignalSpy profiles(b->workspace(), &MacWorkspaceModel::showProfileManagerChanged);
    trigger(Item::manageProfiles);
    trigger(Item::manageProfiles);  // already shown: no second change
    EXPECT_EQ(profiles.count(), 1);
    trigger(Item::beforeAfter);
    trigger(Item::selectAll);
    EXPECT_TRUE(b->workspace()->showProfileManager());
    EXPECT_TRUE(editorOf(b).isComparing());
    EXPECT_EQ(b->workspace()->selectedImageURLs().size(), 1);
    EXPECT_FALSE(a->workspace()->showProfileManager());
    EXPECT_FALSE(editorOf(a).isComparing());
    EXPECT_TRUE(a->workspace()->selectedImageURLs().isEmpty());
}

TEST_F(CommandModelTest, UndoAndSelectAllGoToAFocusedTextField) {
    MacAppScene* page = openMain();
    auto* field = new QLineEdit(page);
    field->show();
    field->setFocus();
    // Where the command goes depends on keyboard focus, so the test stops here if the field never
    // gets it.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("abc"));
    // The listed photo gives Select All something to select by mistake; the selection staying
    // empty shows that the field took the command.
    page->workspace()->setImageFiles({{QStringLiteral("/p/x.jpg"), QStringLiteral("/p/x.jpg"), QStringLiteral("x.jpg"),
                                       std::nullopt, std::nullopt}});
    trigger(Item::selectAll);
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    EXPECT_TRUE(page->workspace()->selectedImageURLs().isEmpty());
    // QLineEdit merges consecutive typing into one undo step, so a single undo removes all three
    // letters.
    trigger(Item::undo);
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(CommandModelTest, ResetAllActsOnTheWorkspaceActiveWhenItRuns) {
    MacAppScene* a = openMain();
    MacAppScene* b = manager->openNewMainWindowTab();
    // Both pages start with exposure 1, so the one that was reset can be told from the other by
    // its value.
    for (MacAppScene* page : {a, b}) {
        editorOf(page).setOriginalImage(greyImage());
        EditAdjustments changed = editorOf(page).adjustments();
        changed.exposure = 1;
        editorOf(page).setAdjustments(changed);
    }
    MacWorkspaceRegistry::setActiveWorkspace(a->workspace());
    trigger(Item::resetAll);
    MacWorkspaceRegistry::setActiveWorkspace(b->workspace());  // before the task runs
    processEvents();
    // The workspace is looked up when the task runs, not at the click: b goes from 1 to 0, and a
    // keeps its 1 although it was active when the item was triggered.
    EXPECT_EQ(editorOf(b).adjustments().exposure, 0);
    EXPECT_EQ(editorOf(a).adjustments().exposure, 1);
}

TEST_F(CommandModelTest, ToneColourAndAdjacentPhotoItemsActOnTheActiveWorkspace) {
    MacAppScene* a = openMain();
    MacAppScene* b = manager->openNewMainWindowTab();
    for (MacAppScene* page : {a, b}) editorOf(page).setOriginalImage(greyImage());
    EditAdjustments warm = editorOf(a).adjustments();
    warm.exposure = 0.5;
    editorOf(a).setAdjustments(warm);
    MacWorkspaceRegistry::setActiveWorkspace(a->workspace());
    // Pending updates run here, because the enabled states below are read without a refresh().
    processEvents();
    for (Item item : {Item::copyToneColor, Item::pasteToneColor, Item::resetToneColor, Item::previousPhoto,
                      Item::nextPhoto})
        EXPECT_TRUE(action(item)->isEnabled()) << int(item);
    trigger(Item::copyToneColor);
    // The copied values outlive the change of workspace: the 0.5 taken from a lands in b, and the
    // reset that follows brings only b back to 0.
    MacWorkspaceRegistry::setActiveWorkspace(b->workspace());
    trigger(Item::pasteToneColor);
    EXPECT_EQ(editorOf(b).adjustments().exposure, 0.5);
    trigger(Item::resetToneColor);
    EXPECT_EQ(editorOf(b).adjustments().exposure, 0);
    EXPECT_EQ(editorOf(a).adjustments().exposure, 0.5);

    const auto file = [](const char* name) {
        const QString path = QStringLiteral("/p/") + QLatin1String(name);
        return ImageFileItem{path, path, QLatin1String(name), std::nullopt, std::nullopt};
    };
    b->workspace()->setImageFiles({file("x.jpg"), file("y.jpg")});
    trigger(Item::nextPhoto);  // nothing current yet: the first photo
    processEvents();
    EXPECT_EQ(b->workspace()->selectedImageURL(), std::optional<QString>(QStringLiteral("/p/x.jpg")));
    trigger(Item::nextPhoto);
    processEvents();
    EXPECT_EQ(b->workspace()->selectedImageURL(), std::optional<QString>(QStringLiteral("/p/y.jpg")));
    trigger(Item::previousPhoto);
    MacWorkspaceRegistry::setActiveWorkspace(a->workspace());  // before the task runs: a has no photos
    processEvents();
    // Had the command held on to the workspace active at the click, b would have gone back from
    // y.jpg to x.jpg.
    EXPECT_EQ(b->workspace()->selectedImageURL(), std::optional<QString>(QStringLiteral("/p/y.jpg")));
}

// Starts each test with a photo file, a sidecar and a mask on disk and an unchanged image in the
// editor. The files hold a single byte, so the tests check whether they exist rather than what
// they contain, except where one writes a real picture.
class ResetAllTest : public CommandModelTest {
protected:
    void SetUp() override {
        page = openMain();
        photo = dir.file(QStringLiteral("IMG.jpg"));
        writeFile(photo);
        page->workspace()->setSelectedImageURL(photo);
        // The image goes straight into the editor because the photo file made above cannot be
        // decoded.
        editorOf(page).setOriginalImage(greyImage());
        writeFile(sidecar());
        writeFile(mask());
    }
    // Both paths are derived from `photo`, which must be set before either is asked for. The first
    // candidate stands for all of them, when writing and when checking.
    QString sidecar() const { return EditSidecarDocument::candidateURLs(photo)[0]; }
    QString mask() const { return inpaintMaskFileURLs(photo)[0]; }
    // Runs resetAll() to its end while waitUntil() keeps events flowing. The coroutine takes a
    // shared pointer, so the workspace stays alive while the reset is suspended. A timeout fails
    // the test but returns to the caller, whose checks then still run.
    void run() {
        bool done = false;
        [](std::shared_ptr<MacWorkspaceModel> ws, bool& finished) -> QCoro::Task<> {
            auto resetting = resetAll(std::move(ws));
            co_await resetting;
            finished = true;
        }(page->sharedWorkspace(), done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    TempDir dir;
    MacAppScene* page = nullptr;
    QString photo;
};

TEST_F(ResetAllTest, ACleanPhotoIsResetWithoutAsking) {
    run();
    // With no unsaved change and no save in place there is nothing to confirm, even though the
    // stored edits on disk are deleted.
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_FALSE(QFile::exists(sidecar()));
    EXPECT_FALSE(QFile::exists(mask()));
    EXPECT_FALSE(editorOf(page).hasUnsavedChanges());
    EXPECT_TRUE(QFile::exists(photo));
}

TEST_F(ResetAllTest, UnsavedChangesAskFirstAndCancelKeepsEverything) {
    EditAdjustments changed = editorOf(page).adjustments();
    changed.exposure = 0.5;
    editorOf(page).setAdjustments(changed);
    dialogs.answer = false;
    run();
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("editor.resetAllSidecarMessage")});
    EXPECT_TRUE(QFile::exists(sidecar()));
    EXPECT_EQ(editorOf(page).adjustments().exposure, 0.5);
    // The refused round left the change and the sidecar untouched, so the second round starts from
    // the same state and only the answer differs.
    dialogs.answer = true;
    run();
    EXPECT_FALSE(QFile::exists(sidecar()));
    EXPECT_EQ(editorOf(page).adjustments().exposure, 0);
    EXPECT_FALSE(editorOf(page).hasUnsavedChanges());
}

// Edits kept from a failed save go with the rest: the next opening must not bring them back.
TEST_F(ResetAllTest, EditsKeptFromAFailedSaveAreForgotten) {
    EditSidecarDocument kept;
    kept.sourceFileName = QStringLiteral("IMG.jpg");
    kept.adjustments.exposure = 1.1;
    // ENOSPC is just the reason kept with the edits; no write fault is set, so the reset itself
    // meets a working disk.
    UnsavedEdits::shared().keep(photo, kept, ENOSPC);
    dialogs.answer = true;
    run();
    EXPECT_FALSE(UnsavedEdits::shared().contains(photo));
    EXPECT_FALSE(QFile::exists(sidecar()));
}

// The photo really opened and saved in place: Reset All writes the photo as
// opened back over it (opened without its file's bytes, it is encoded again in
// its format), and only then do its stored edits go; a revert whose write fails
// keeps the saved file and every companion.
TEST_F(ResetAllTest, AfterASaveInPlaceTheFileIsRevertedBeforeTheEditsGo) {
    // A real JPEG replaces the fixture's single byte, since this test has to decode the photo and
    // save over it.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 30));
    ASSERT_TRUE(picture.save(photo, "JPEG"));
    // The reference colour is read back from the file because JPEG compression may already have
    // shifted it from 200, 60, 30.
    const QColor opened = QImage(photo).pixelColor(8, 6);
    EditorViewModel& editor = editorOf(page);
    QCoro::waitFor(editor.openPhoto(photo, false, {}));
    ASSERT_FALSE(editor.originalImage().isNull());
    EditAdjustments brighter = editor.adjustments();
    brighter.exposure = 1;
    editor.setAdjustments(brighter);
    QCoro::waitFor(page->workspace()->saveInPlace());
    ASSERT_TRUE(editor.didSaveInPlaceSinceOpen());
    const QByteArray saved = readAll(photo);
    // A rise of more than 20 is far beyond compression loss, so the saved file differs visibly and
    // the revert has something to undo.
    ASSERT_GT(QImage(photo).pixelColor(8, 6).lightness(), opened.lightness() + 20);  // the edit is in the file

    // The failing round has to come first: it leaves the saved file and the saved-in-place state
    // as they were, while a successful revert clears that state and would leave the other round
    // nothing to revert.
    for (const bool writeFails : {true, false}) {
        SCOPED_TRACE(writeFails);
        // Written anew in each round, so the existence checks below never depend on what the round
        // before left.
        writeFile(sidecar());
        writeFile(mask());
        if (writeFails)
            setAtomicWriteFaultForTesting([](const QString&, AtomicWriteStep step) {
                // Failing at the rename step stops the write just where the new bytes would take
                // the photo's place, so the saved file must come through unchanged.
                return step == AtomicWriteStep::rename ? EIO : 0;
            });
        dialogs.asked.clear();
        run();
        // Cleared right after the run, because the fault applies to the whole process and would
        // also break the next round's revert.
        setAtomicWriteFaultForTesting(nullptr);
        // A file that was already saved over gets its own question, not the sidecar one asked for
        // unsaved changes.
        EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("editor.revertAfterSaveMessage")});
        if (writeFails) {
            EXPECT_EQ(readAll(photo), saved);
        } else {
            const QColor reverted = QImage(photo).pixelColor(8, 6);
            // The revert encodes the JPEG again, so the bytes cannot be expected to match;
            // differences of 3 in lightness and 4 in red allow for that and stay well below the 20
            // added by the edit.
            EXPECT_LE(std::abs(reverted.lightness() - opened.lightness()), 3);
            EXPECT_LE(std::abs(reverted.red() - opened.red()), 4);
        }
        // The sidecar, the mask and the saved-in-place state go together: all three remain after a
        // failed revert, and all three are gone after a successful one.
        EXPECT_EQ(QFile::exists(sidecar()), writeFails);
        EXPECT_EQ(QFile::exists(mask()), writeFails);
        EXPECT_EQ(editor.didSaveInPlaceSinceOpen(), writeFails);
        if (writeFails) {
            // The assertion guards the dereference below: without a status message the test stops
            // here.
            ASSERT_TRUE(editor.statusMessage());
            EXPECT_EQ(editor.statusMessage()->key, QStringLiteral("status.saveFailed"));
        }
    }
}
