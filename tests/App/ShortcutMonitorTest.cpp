/*
 * Sends key clicks to real windows while the shortcut monitor is installed and checks whether a
 * key acts on the workspace and its editor or is passed on. Two probes show where a key went:
 * KeyRecorder lists the presses that reach the focused grid, and countingAction counts how often a
 * menu-like action on the same keys fired. openPage builds the usual scene of a main window with a
 * photo, four listed files, a library root and the focus on the grid. The fixture installs the
 * monitor before each test and removes it before the windows are torn down.
 */
#include "App/ShortcutMonitor.h"

#include "App/MacWorkspaceRegistry.h"
#include "App/Scenes.h"
#include "App/ShellHandlers.h"
#include "Editor/EditorViewModel.h"
#include "Platform/MacCommandMenuState.h"
#include "ShellFixture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace quill;
using namespace quill::test;

namespace {

// Stands in for the photo grid: a focusable view that records the keys it gets.
class KeyRecorder final : public QWidget {
public:
    // StrongFocus includes focus by Tab, which the Tab test needs when the focus moves from the
    // field to the grid.
    explicit KeyRecorder(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;

protected:
    // QTest sends a press for each modifier before the key itself, so without this filter Ctrl+L
    // would be recorded as two keys. The base class is not called, so the press stays accepted and
    // does not travel on to the parent.
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) keys.append(key);
    }
};

// The paths are made up and no file is written for them; these tests only compare the strings.
ImageFileItem item(const QString& name) {
    const QString path = QStringLiteral("/p/") + name;
    return ImageFileItem{path, path, name, std::nullopt, std::nullopt};
}

// Returns an optional so that it compares directly with selectedImageURL(); sets of URLs take the
// dereferenced value.
std::optional<QString> photo(const char* name) { return QStringLiteral("/p/") + QLatin1String(name); }

// An action on `keys` in `window`, counting how often it fired.
int* countingAction(QWidget* window, QKeySequence keys) {
    // The action is a child of the window and the counter is deleted along with the action, so the
    // returned pointer may be read only while the window lives.
    auto* action = new QAction(window);
    action->setShortcut(keys);
    auto* count = new int(0);
    QObject::connect(action, &QAction::triggered, action, [count] { ++*count; });
    QObject::connect(action, &QObject::destroyed, [count] { delete count; });
    window->addAction(action);
    return count;
}

// A failing ASSERT in a helper leaves only the helper; the calling test records the failure and
// goes on.
void focus(QWidget* widget) {
    widget->setFocus();
    ASSERT_TRUE(waitUntil([&] { return widget->hasFocus(); }));
}

}  // namespace

class ShortcutMonitorTest : public ShellTest {
protected:
    void SetUp() override { installShortcutMonitor(); }
    void TearDown() override {
        // The monitor goes before the base class closes the windows, and the next test's SetUp
        // puts a new one in place.
        removeShortcutMonitorForTesting();
        ShellTest::TearDown();
    }

    // A main window with a grid and a search field, showing a photo of a listed folder.
    void openPage() {
        page = openMain();
        ws = page->workspace();
        // The page owns both widgets. They are placed without a layout, the grid 40 pixels down so
        // that it leaves room for the field.
        field = new QLineEdit(page);
        grid = new KeyRecorder(page);
        grid->setGeometry(0, 40, 100, 100);
        field->show();
        grid->show();
        editor().setOriginalImage(greyImage());
        ws->setImageFiles({item("a.jpg"), item("b.jpg"), item("c.jpg"), item("d.jpg")});
        // Tab switches between the views only when the workspace has a library root, so the scene
        // needs one.
        LibraryRoot root;
        root.id = QUuid::createUuid();
        root.url = QStringLiteral("/p");
        ws->setLibraryRoots({root});
        focus(grid);
    }
    EditorViewModel& editor() { return *ws->editor().viewModel(); }
    double rotation() { return editor().adjustments().rotationDegrees; }
    SingleWindow* openSingle(const char* scene) {
        // The cast is unchecked: pass only scenes that the manager opens as a SingleWindow.
        auto* window = static_cast<SingleWindow*>(manager->openWindow(QString::fromLatin1(scene)));
        waitActive(window);
        return window;
    }

    // Null until openPage has run, and owned by the window from then on. They dangle once the page
    // is deleted, so a test that closes it has to watch it through a QPointer.
    MacAppScene* page = nullptr;
    MacWorkspaceModel* ws = nullptr;
    QLineEdit* field = nullptr;
    KeyRecorder* grid = nullptr;
};

TEST_F(ShortcutMonitorTest, InstalledOnceByEitherInstaller) {
    QObject* monitor = shortcutMonitor();
    ASSERT_NE(monitor, nullptr);
    installShortcutMonitor();
    installShortcutMonitorIfNeeded();
    // The same address after two more installs means that the first monitor was kept and none was
    // stacked on top.
    EXPECT_EQ(shortcutMonitor(), monitor);
    removeShortcutMonitorForTesting();
    EXPECT_EQ(shortcutMonitor(), nullptr);
    // The new monitor is checked only for being there, since it could be given the address of the
    // deleted one.
    installShortcutMonitorIfNeeded();
    EXPECT_NE(shortcutMonitor(), nullptr);
}

// The menus carry Undo, Redo and Select All on the same keys: each key acts once.
TEST_F(ShortcutMonitorTest, UndoRedoAndRotationActOnceOnTheEditorUnlessAFieldIsEdited) {
    openPage();
    int* rotateAction = countingAction(page, QKeySequence(Qt::CTRL | Qt::Key_R));
    QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier);
    // A right turn is -90 degrees. If the monitor and a menu item both acted on the key, the photo
    // would have turned twice.
    EXPECT_EQ(rotation(), -90);
    EXPECT_EQ(*rotateAction, 0);
    // Two left turns lead from -90 over 0 to 90. Undo takes back just the last one, giving 0, and
    // redo brings 90 back.
    QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(rotation(), 90);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rotation(), 0);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rotation(), 90);
    EXPECT_TRUE(grid->keys.isEmpty());

    // A field in the preferences window takes its own undo; the photo keeps its turn.
    SingleWindow* preferences = openSingle(Scenes::kPreferences);
    auto* typed = new QLineEdit(preferences);
    typed->show();
    focus(typed);
    // The line edit joins characters typed in a row into one undo step, so a single Ctrl+Z empties
    // it.
    QTest::keyClicks(typed, QStringLiteral("abc"));
    QTest::keyClick(typed, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(typed->text().isEmpty());
    EXPECT_EQ(rotation(), 90);
    QTest::keyClick(typed, Qt::Key_R, Qt::ControlModifier);  // no turning while typing
    EXPECT_EQ(rotation(), 90);
}

TEST_F(ShortcutMonitorTest, ASheetOrAMissingPhotoLeavesRotationKeysAlone) {
    openPage();
    ws->setShowProfileManager(true);
    QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(rotation(), 0);
    // The recorded key proves that the press was passed on and not swallowed without effect.
    EXPECT_EQ(grid->keys, QList<int>{Qt::Key_L});
    ws->setShowProfileManager(false);
    editor().setOriginalImage(QImage());
    QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(grid->keys, (QList<int>{Qt::Key_L, Qt::Key_R}));
}

TEST_F(ShortcutMonitorTest, TextFieldsKeepTheirEditingKeys) {
    openPage();
    int* cutAction = countingAction(page, QKeySequence(Qt::CTRL | Qt::Key_X));
    QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);  // the grid has no text: passed on
    EXPECT_EQ(*cutAction, 1);

    focus(field);
    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("ab"));
    // Ctrl+A in a field must not select photos behind it as well.
    EXPECT_TRUE(ws->selectedImageURLs().isEmpty());
    // Cut and paste are checked as a pair: "ab" has to reach the clipboard to come back. The
    // action's count staying at 1 shows that the field, not the menu, got this Ctrl+X.
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_EQ(*cutAction, 1);

    // A spin box edits text too.
    auto* spin = new QSpinBox(page);
    spin->show();
    spin->setValue(42);
    focus(spin);
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    // The spin box itself has the focus, while the text and its selection belong to the line edit
    // inside it.
    EXPECT_EQ(spin->findChild<QLineEdit*>()->selectedText(), QStringLiteral("42"));
    EXPECT_TRUE(ws->selectedImageURLs().isEmpty());
}

TEST_F(ShortcutMonitorTest, SelectAllTakesTheShownPhotosAndKeepsTheOpenOne) {
    openPage();
    ws->setImageFiles({item("a1.jpg"), item("b.jpg"), item("a2.jpg")});
    ws->setSelectedImageURL(photo("b.jpg"));
    ws->setIsGalleryMode(true);
    // The search hides b.jpg, which is the open photo. Select All then takes only a1.jpg and
    // a2.jpg, yet b.jpg stays open.
    ws->setGallerySearchText(QStringLiteral("a"));
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(ws->selectedImageURLs(), (QSet<QString>{*photo("a1.jpg"), *photo("a2.jpg")}));
    EXPECT_EQ(ws->selectedImageURL(), photo("b.jpg"));
}

TEST_F(ShortcutMonitorTest, ArrowsAndReturnMoveThroughThePhotos) {
    openPage();
    ws->setSelectedImageURL(photo("b.jpg"));
    QTest::keyClick(grid, Qt::Key_Up);  // single photo: passed on
    EXPECT_EQ(grid->keys, QList<int>{Qt::Key_Up});
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_TRUE(waitUntil([&] { return ws->selectedImageURL() == photo("a.jpg"); }));
    QTest::keyClick(grid, Qt::Key_Return);  // no gallery: passed on
    EXPECT_EQ(grid->keys, (QList<int>{Qt::Key_Up, Qt::Key_Return}));

    ws->setIsGalleryMode(true);
    // With two columns the rows are a b and c d. Up from d lands on b, and Right from b, at the
    // end of its row, goes on to c at the start of the next.
    ws->setGalleryColumnCount(2);
    ws->setSelectedImageURLs({*photo("d.jpg")});
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(ws->selectedImageURLs(), QSet<QString>{*photo("b.jpg")});
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(ws->selectedImageURLs(), QSet<QString>{*photo("c.jpg")});
    QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(ws->selectedImageURL(), photo("c.jpg"));
    // Still the two keys from the single photo part, so the gallery took each of its own.
    EXPECT_EQ(grid->keys.size(), 2);
}

TEST_F(ShortcutMonitorTest, TabSwitchesViewsAndEndsEditingOnlyInTheGallery) {
    openPage();
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_TRUE(ws->isGalleryMode());
    // The focus has not moved, so Tab was used up by the switch and did not also step to the next
    // widget.
    EXPECT_TRUE(grid->hasFocus());

    focus(field);
    QTest::keyClick(field, Qt::Key_Tab);  // the gallery's search field
    EXPECT_FALSE(ws->isGalleryMode());
    EXPECT_FALSE(field->hasFocus());

    focus(field);
    QTest::keyClick(field, Qt::Key_Tab);  // a field outside the gallery: the next field
    EXPECT_FALSE(ws->isGalleryMode());
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(ShortcutMonitorTest, EscapeLeavesFocusPreviewOnlyFromItsMainWindow) {
    openPage();
    ws->setIsFocusPreview(true);
    SingleWindow* preferences = openSingle(Scenes::kPreferences);
    QTest::keyClick(preferences, Qt::Key_Escape);
    // Lets queued work run first, so that a late exit from the preview would be noticed.
    processEvents();
    EXPECT_TRUE(ws->isFocusPreview());

    MacWorkspaceRegistry::setActiveWorkspace(ws);
    page->window()->activateWindow();
    // Activation arrives through events, and Escape counts only in the preview's own main window.
    waitActive(page->window());
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !ws->isFocusPreview(); }));
    EXPECT_TRUE(grid->keys.isEmpty());
}

TEST_F(ShortcutMonitorTest, MagnifierKeysToggleOnlyWithAPhoto) {
    openPage();
    // The counter is shared by the whole process, so only its growth can be checked: three toggles
    // add 3.
    const auto generation = MacCommandMenuState::shared().generation();
    QTest::keyClick(grid, Qt::Key_Comma, Qt::ShiftModifier);
    EXPECT_TRUE(ws->showScreenMagnifier());
    QTest::keyClick(grid, Qt::Key_Less, Qt::ShiftModifier);
    EXPECT_FALSE(ws->showScreenMagnifier());
    QTest::keyClick(grid, Qt::Key_Less);
    EXPECT_TRUE(ws->showScreenMagnifier());
    EXPECT_EQ(MacCommandMenuState::shared().generation(), generation + 3);
    EXPECT_TRUE(grid->keys.isEmpty());

    EXPECT_TRUE(toggleScreenMagnifier());  // the menu item's way
    EXPECT_FALSE(ws->showScreenMagnifier());

    editor().setOriginalImage(QImage());
    QTest::keyClick(grid, Qt::Key_Less);
    EXPECT_FALSE(ws->showScreenMagnifier());
    EXPECT_EQ(grid->keys, QList<int>{Qt::Key_Less});
    EXPECT_FALSE(canUseImageCommands());
    EXPECT_FALSE(toggleScreenMagnifier());
    EXPECT_FALSE(ws->showScreenMagnifier());
}

TEST_F(ShortcutMonitorTest, NewTabAndZoomKeysAreTakenEvenWithNothingToDo) {
    // The accessor returns a reference to the stored handler; null leaves Ctrl+T with nobody to
    // open a tab.
    ShellHandlers::newMainWindowTabHandler() = nullptr;
    SingleWindow* preferences = openSingle(Scenes::kPreferences);
    int* newTab = countingAction(preferences, QKeySequence(Qt::CTRL | Qt::Key_T));
    int* zoom = countingAction(preferences, QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QTest::keyClick(preferences, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(preferences, Qt::Key_Equal, Qt::ControlModifier);
    processEvents();
    // Had the monitor let the keys through, these actions would have fired. Zero means that the
    // keys were taken although there was nothing to do.
    EXPECT_EQ(*newTab, 0);
    EXPECT_EQ(*zoom, 0);
    EXPECT_TRUE(manager->mainFrames().isEmpty());

    openPage();  // installs the handler
    preferences->activateWindow();
    waitActive(preferences);
    QTest::keyClick(preferences, Qt::Key_T, Qt::ControlModifier);
    // Counts pages over all frames, so it does not matter which frame holds the new tab: one page
    // comes from openPage and one from the key press.
    int pages = 0;
    for (MainWindowFrame* frame : manager->mainFrames()) pages += int(frame->pages().size());
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(*newTab, 0);
}

TEST_F(ShortcutMonitorTest, CloseWritesTheSidecarOfAMainWindowAndLeavesOtherWindowsTheirOwn) {
    FlushGate gate;
    SingleWindow* help = openSingle(Scenes::kHelp);
    QTest::keyClick(help, Qt::Key_W, Qt::ControlModifier);  // the second of its Close keys
    EXPECT_TRUE(waitUntil([&] { return !help->isVisible(); }));
    EXPECT_EQ(gate.started, 0);

    openPage();
    ws->setObjectName(QStringLiteral("a"));
    // Turns null when the page is deleted, which the plain pointer in the fixture cannot show.
    QPointer<MacAppScene> closing = page;
    // Shut only now, so that the flush started by Ctrl+W stops halfway. The page has to survive
    // until release() lets the write finish.
    gate.open = false;
    QTest::keyClick(grid, Qt::Key_W, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(gate.events, QStringList{QStringLiteral("flush a")});
    EXPECT_FALSE(closing.isNull());
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(gate.events, (QStringList{"flush a", "written a"}));
}
