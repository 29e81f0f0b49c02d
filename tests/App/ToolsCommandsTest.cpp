#include "App/CommandModel.h"
#include "App/HelpCommands.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/Scenes.h"
#include "App/ShellDialogs.h"
#include "App/ShellHandlers.h"
#include "App/ShortcutMonitor.h"
#include "App/ToolOperations.h"
#include "App/ToolsCommands.h"
#include "Editor/EditorOperations.h"
#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SoftwareUpdaterController.h"
#include "ShellFixture.h"
#include "Tools/MultipleExposureEditorState.h"
#include "Views/PhotoInfo/PhotoInfoWindow.h"
#include "Views/Tools/MultipleExposureEditorView.h"
#include "Views/Tools/MultipleExposureWindow.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace quill;
using namespace quill::test;

using Tool = ToolsCommands::Item;
using Help = HelpCommands::Item;

namespace {

// Answers the shell's questions without showing anything. It installs itself when built and
// uninstalls itself when destroyed, so only one may exist at a time. Apart from the colourise
// alert, each question gets a refusal.
class ColorizeAskingDialogs final : public ShellDialogs {
public:
    ColorizeAskingDialogs() { setForTesting(this); }
    ~ColorizeAskingDialogs() override { setForTesting(nullptr); }
    bool confirmQuitAfterSaveFailure() override { return false; }
    UnsavedEditsAnswer askQuitWithUnsavedEdits(const QStringList&) override { return UnsavedEditsAnswer::cancel; }
    bool confirmResetAll(const QString&) override { return false; }
    bool confirmColorizeModelRequired() override {
        ++colorizeAlerts;
        return answer;
    }
    // What the colourise alert returns: true stands for OK, false for Cancel.
    bool answer = false;
    int colorizeAlerts = 0;
};

// Counts the colourisations the editor is asked for.
class CountingOperations final : public EditorOperations {
public:
    // Each operation ends at once without touching the editor, so a test sees only whether it was
    // asked for.
    QCoro::Task<RestoreRunOutcome> runRestore(std::shared_ptr<EditorViewModel>, RestoreRunRequest) override {
        co_return RestoreRunOutcome::committed;
    }
    QCoro::Task<> runInpaint(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> runColorizeBake(std::shared_ptr<EditorViewModel>, bool) override {
        ++colorizeRuns;
        co_return;
    }
    QCoro::Task<> applyDeblurBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyProfile(std::shared_ptr<EditorViewModel>, const EditProfile&) override { co_return; }
    int colorizeRuns = 0;
};

// The suffix of the name picks the file format, and a folder inside the name must already exist.
// The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
QString writeImage(const TempDir& dir, const char* name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    const QString path = dir.file(QLatin1String(name));
    EXPECT_TRUE(image.save(path));
    return path;
}

ImageFileItem pathItem(const QString& path) {
    return {path, path, QFileInfo(path).fileName(), std::nullopt, std::nullopt};
}

// Item titles of a menu, separators as "-".
QStringList titles(const QMenu* menu) {
    QStringList list;
    for (QAction* a : menu->actions()) list.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

// Compares the whole text, so a title with a mnemonic "&" would not match. Returns null when there
// is no such menu, which callers must check.
QMenu* menuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

// Starts a task and runs the event loop until it has ended. The lambda captures nothing and takes
// its inputs as parameters: the coroutine frame then owns the function, and with it whatever that
// function captured, even after the temporary lambda is gone.
void runToEnd(std::function<QCoro::Task<>()> start) {
    bool done = false;
    [](std::function<QCoro::Task<>()> body, bool& finished) -> QCoro::Task<> {
        auto running = body();
        co_await running;
        finished = true;
    }(std::move(start), done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

}  // namespace

class ToolsCommandsTest : public ShellTest {
protected:
    void TearDown() override {
        setColorizeModelAvailableForTesting(std::nullopt);
        setSidecarFlushForTesting({});
        ShellHandlers::openPreferencesHandler() = nullptr;
        SoftwareUpdaterController::shared().setPresenter(nullptr);
        ShellTest::TearDown();
    }
    ToolsCommands& tools() { return manager->commands().tools(); }
    QAction* action(Tool item) { return tools().action(item); }
    QAction* action(Help item) { return manager->commands().help().action(item); }
    // Chooses the item whatever its enabled state, as a menu built before a change would.
    static void choose(QAction* a) { Q_EMIT a->triggered(false); }
    // Goes through the values from 0 up to count, so the enum must stay without gaps and keep
    // count last. The result is in enum order, and lists can be compared as they are.
    QList<Tool> enabledTools() {
        QList<Tool> list;
        for (int i = 0; i < int(Tool::count); ++i)
            if (action(Tool(i))->isEnabled()) list.append(Tool(i));
        return list;
    }
    // A workspace with counting editor operations, made the active one.
    std::shared_ptr<MacWorkspaceModel> activeWorkspaceWithOperations() {
        // The factory passes the services on to the editors it makes, which is how the counting
        // operations get into this workspace's editor.
        EditorServices services;
        services.operations = operations;
        auto ws = MacWorkspaceModel::create({std::make_shared<EditorViewModelSessionFactory>(services), nullptr, nullptr});
        // The registry is given a bare pointer; the returned shared_ptr is what keeps the
        // workspace alive, so the test has to hold on to it.
        MacWorkspaceRegistry::registerWorkspace(ws.get());
        MacWorkspaceRegistry::setActiveWorkspace(ws.get());
        return ws;
    }
    // Replaces the sidecar write with one that only counts and reports success. The returned
    // number is a copy taken now; tests read the member flushes afterwards.
    int countFlushes() {
        setSidecarFlushForTesting([this](std::shared_ptr<MacWorkspaceModel>) -> QCoro::Task<bool> {
            ++flushes;
            co_return true;
        });
        return flushes;
    }

    ColorizeAskingDialogs dialogs;
    std::shared_ptr<CountingOperations> operations = std::make_shared<CountingOperations>();
    int flushes = 0;
};

TEST_F(ToolsCommandsTest, ToolsAndHelpMenusListTheirItemsInOrderWithTheirShortcuts) {
    MacAppScene* page = openMain();
    // The cast is unchecked and relies on a page from openMain sitting in a QMainWindow.
    QMenuBar* bar = static_cast<QMainWindow*>(page->window())->menuBar();
    QMenu* toolsMenu = menuTitled(bar, QStringLiteral("Tools"));
    QMenu* helpMenu = menuTitled(bar, QStringLiteral("Help"));
    QMenu* editMenu = menuTitled(bar, QStringLiteral("Edit"));
    ASSERT_TRUE(toolsMenu && helpMenu && editMenu);
    EXPECT_EQ(titles(toolsMenu),
              (QStringList{"Photo Information", "-", "Rotate Left", "Rotate Right", "-", "Flip Horizontal",
                           "Flip Vertical", "-", "Remove Background", "Multiple Exposure…", "Colorize", "-",
                           "Show Screen Magnifier"}));
    // The brand word of the help title is the product's name; the update check closes the menu.
    EXPECT_EQ(titles(helpMenu),
              (QStringList{"Quill Marrow Help", "-", "Open-Source Notices", "-", "Updates come from your package manager"}));
    EXPECT_EQ(editMenu->actions().last()->text(), QStringLiteral("Preferences…"));

    // An empty sequence means that the item must have no shortcut at all.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {action(Tool::photoInfo), QKeySequence(Qt::CTRL | Qt::Key_I)},
        {action(Tool::rotateLeft), QKeySequence(Qt::CTRL | Qt::Key_L)},
        {action(Tool::rotateRight), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {action(Tool::screenMagnifier), QKeySequence(Qt::CTRL | Qt::Key_Less)},
        {action(Help::settings), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {action(Tool::colorize), QKeySequence()},
        {action(Help::checkForUpdates), QKeySequence()},
    };
    for (const auto& [a, keys] : shortcuts) EXPECT_EQ(a->shortcut(), keys) << a->text().toStdString();
    // shortcut() gives only the first key of an action, so the help item with its two keys is
    // compared as a list.
    EXPECT_EQ(action(Help::help)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)}));
}

TEST_F(ToolsCommandsTest, EnablingFollowsThePhotoTheSelectionAndEverySheet) {
    MacWorkspaceRegistry::setActiveWorkspace(nullptr);
    manager->commands().refresh();
    EXPECT_TRUE(enabledTools().isEmpty());
    // The items are chosen although disabled, so their handlers must cope with a missing workspace
    // by themselves.
    for (int i = 0; i < int(Tool::count); ++i) choose(action(Tool(i)));  // no workspace: nothing happens
    processEvents();

    MacAppScene* page = openMain();
    MacWorkspaceModel* ws = page->workspace();
    TempDir dir;
    const QString a = dir.file(QStringLiteral("a.jpg"));
    const QString b = dir.file(QStringLiteral("b.jpg"));
    ws->setImageFiles({pathItem(a), pathItem(b)});
    // One highlighted photo enables nothing and two enable only the multiple exposure, as no photo
    // is open in the editor yet. The files are never written: enabling goes by the workspace's
    // state.
    ws->setSelectedImageURLs({a});
    EXPECT_TRUE(enabledTools().isEmpty());
    // Two photos highlighted, none open in the editor.
    ws->setSelectedImageURLs({a, b});
    EXPECT_EQ(enabledTools(), QList<Tool>{Tool::multipleExposure});

    page->workspace()->editor().viewModel()->setOriginalImage(greyImage());
    EXPECT_EQ(enabledTools().size(), int(Tool::count));

    using W = MacWorkspaceModel;
    // Puts up one sheet at a time through its setter. Each must by itself leave only the photo
    // information enabled, and taking it down must bring all items back before the next one is
    // tried.
    for (void (W::*show)(bool) : {&W::setShowProfileManager, &W::setShowLUTManager, &W::setShowBatchProgress,
                                  &W::setShowFileNameSheet, &W::setShowExportScaleSheet, &W::setShowTrashConfirm}) {
        (ws->*show)(true);
        EXPECT_EQ(enabledTools(), QList<Tool>{Tool::photoInfo});
        (ws->*show)(false);
        EXPECT_EQ(enabledTools().size(), int(Tool::count));
    }
}

TEST_F(ToolsCommandsTest, AFocusedTextFieldStopsImageCommandsButNotTheAIItems) {
    auto ws = activeWorkspaceWithOperations();
    auto editor = ws->editor().viewModel();
    editor->setOriginalImage(greyImage());
    setColorizeModelAvailableForTesting(true);
    // Keeps the colourisation below from writing a real sidecar and makes its flush countable.
    countFlushes();

    // A plain window, not a main window: a text field with the focus anywhere in the application
    // is enough to stop the image commands.
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus() && QApplication::activeWindow() == &window; }));
    // The focus changed after the items were last worked out, so they are brought up to date
    // before being read.
    manager->commands().refresh();

    for (Tool item : {Tool::rotateLeft, Tool::rotateRight, Tool::flipHorizontal, Tool::flipVertical,
                      Tool::screenMagnifier}) {
        EXPECT_FALSE(action(item)->isEnabled()) << int(item);
        choose(action(item));  // checked again when chosen
    }
    EXPECT_EQ(editor->adjustments().rotationDegrees, 0);
    EXPECT_FALSE(editor->adjustments().flipHorizontal);
    EXPECT_FALSE(editor->adjustments().flipVertical);
    EXPECT_FALSE(ws->showScreenMagnifier());

    ASSERT_TRUE(action(Tool::removeBackground)->isEnabled());
    ASSERT_TRUE(action(Tool::colorize)->isEnabled());
    action(Tool::removeBackground)->trigger();
    EXPECT_TRUE(waitUntil([&] { return editor->statusMessage().has_value(); }));  // the cut-out ran and reported
    action(Tool::colorize)->trigger();
    // The flush comes after the colourisation, so once it has been counted the number of runs is
    // final.
    EXPECT_TRUE(waitUntil([&] { return flushes == 1; }));
    EXPECT_EQ(operations->colorizeRuns, 1);

    // Without the text field the same items act, once each.
    field->clearFocus();
    // Clearing the field's focus is what frees the commands. The items are then chosen without a
    // refresh, which works because the handlers look at the focus again when they run.
    window.setFocus();
    choose(action(Tool::rotateRight));
    choose(action(Tool::flipVertical));
    EXPECT_EQ(editor->adjustments().rotationDegrees, -90);
    EXPECT_TRUE(editor->adjustments().flipVertical);
}

TEST_F(ToolsCommandsTest, ControlRWithTheToolsItemPresentRotatesOnce) {
    MacAppScene* page = openMain();
    auto editor = page->workspace()->editor().viewModel();
    editor->setOriginalImage(greyImage());
    // The first round has only the menu item's shortcut, the second has the monitor as well. Both
    // must turn the photo exactly once.
    for (bool monitor : {false, true}) {
        SCOPED_TRACE(monitor);
        if (monitor) installShortcutMonitor();
        const double before = editor->adjustments().rotationDegrees;
        QTest::keyClick(page->window(), Qt::Key_R, Qt::ControlModifier);
        processEvents();
        // Compares turns modulo 360, so it does not matter how the angle is stored: from -90 to
        // -180 gives 90 + 360 = 450, which leaves 90, and the same turn stored as 180 gives -270 +
        // 360 = 90. A double turn would leave 180.
        EXPECT_EQ(std::fmod(before - editor->adjustments().rotationDegrees + 360, 360), 90);
    }
    // The fixture's TearDown does not remove the monitor, so the test that installed it has to.
    removeShortcutMonitorForTesting();
}

TEST_F(ToolsCommandsTest, MagnifierTitleAndPhotoInformationToggle) {
    // The photo information window is shared by the whole process, so it is reset before and after
    // the test.
    PhotoInfoWindow::resetForTesting();
    MacAppScene* page = openMain();
    MacWorkspaceModel* ws = page->workspace();
    EXPECT_FALSE(action(Tool::photoInfo)->isEnabled());
    // Chosen although disabled; without a photo the handler must not open the window.
    choose(action(Tool::photoInfo));
    EXPECT_FALSE(PhotoInfoWindow::isVisible());

    ws->editor().viewModel()->setOriginalImage(greyImage());
    processEvents();
    // The first round shows both and the second hides both. The magnifier's title names the next
    // step, so it reads "hide" while the magnifier is shown.
    for (bool shown : {true, false}) {
        action(Tool::screenMagnifier)->trigger();
        EXPECT_EQ(ws->showScreenMagnifier(), shown);
        EXPECT_EQ(action(Tool::screenMagnifier)->text(),
                  L10n::text(shown ? "mac.hideScreenMagnifier" : "mac.showScreenMagnifier"));
        action(Tool::photoInfo)->trigger();
        EXPECT_EQ(PhotoInfoWindow::isVisible(), shown);
    }
    PhotoInfoWindow::resetForTesting();
}

TEST_F(ToolsCommandsTest, ColouriseAsksForTheModelThenWritesTheSidecarAfterColourising) {
    auto ws = activeWorkspaceWithOperations();
    auto editor = ws->editor().viewModel();
    int handlerCalls = 0;
    int posted = 0;
    QObject context;
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOpenPreferences), &context,
                                         [&](const QVariantMap&) { ++posted; });
    countFlushes();
    // Waits for the whole task, so the counters can be read right after each call.
    const auto colorize = [&] { runToEnd([&] { return colorizeOpenPhoto(ws); }); };

    // No model: the alert; Cancel changes nothing; OK opens the preferences through
    // the handler, else through the notification.
    setColorizeModelAvailableForTesting(false);
    editor->setOriginalImage(greyImage());
    struct ModelMissingCase {
        bool ok;
        bool handler;
        // Running totals, not calls per case: after the three cases the handler has been called
        // once and the notification posted once, which the rows spell out as 0 0, then 1 0, then 1
        // 1.
        int handlerCalls, posted;
    };
    for (const ModelMissingCase& c : {ModelMissingCase{false, true, 0, 0}, ModelMissingCase{true, true, 1, 0},
                                      ModelMissingCase{true, false, 1, 1}}) {
        dialogs.answer = c.ok;
        // With a null handler, OK has to fall back to the notification.
        ShellHandlers::openPreferencesHandler() = c.handler ? std::function<void()>([&] { ++handlerCalls; }) : nullptr;
        colorize();
        EXPECT_EQ(handlerCalls, c.handlerCalls);
        EXPECT_EQ(posted, c.posted);
    }
    // One alert for each case, whatever the answer was.
    EXPECT_EQ(dialogs.colorizeAlerts, 3);
    EXPECT_EQ(operations->colorizeRuns, 0);
    EXPECT_EQ(flushes, 0);
    EXPECT_FALSE(ws->statusText());

    // A model: busy editor skips the colourisation but writes the sidecar; an idle one does both.
    setColorizeModelAvailableForTesting(true);
    // Being busy stops only the colourisation; the edits made so far are still written, so the
    // flush count goes up while the run count stays.
    editor->setIsProcessing(true);
    colorize();
    EXPECT_EQ(operations->colorizeRuns, 0);
    EXPECT_EQ(flushes, 1);
    editor->setIsProcessing(false);
    colorize();
    EXPECT_EQ(operations->colorizeRuns, 1);
    EXPECT_EQ(flushes, 2);

    // No photo: the failure reads as an error; nothing else happens.
    editor->setOriginalImage(QImage());
    // The counts checked below are the same as before this call, so the failure ended it before
    // both the colourisation and the write.
    colorize();
    EXPECT_EQ(ws->statusText(), std::optional<QString>(L10n::text("colorize.loadFailed")));
    EXPECT_TRUE(ws->statusIsError());
    EXPECT_EQ(operations->colorizeRuns, 1);
    EXPECT_EQ(flushes, 2);
    // Still the three from the first part: with a model available the alert is not shown again.
    EXPECT_EQ(dialogs.colorizeAlerts, 3);
}

TEST_F(ToolsCommandsTest, MultipleExposureOpensOnTheCurrentSelectionOnly) {
    MacAppScene* page = openMain();
    MacWorkspaceModel* ws = page->workspace();
    TempDir dir;
    // Real pictures this time, as the tool makes one layer from each.
    const QString a = writeImage(dir, "a.png", 60, 40);
    const QString b = writeImage(dir, "b.png", 40, 60);
    ws->setImageFiles({pathItem(a), pathItem(b)});
    ws->setSelectedImageURLs({a, b});
    ASSERT_TRUE(action(Tool::multipleExposure)->isEnabled());

    // The selection dropped to one after the menu was built: nothing opens.
    ws->blockSignals(true);
    ws->setSelectedImageURLs({a});
    ws->blockSignals(false);
    ASSERT_TRUE(action(Tool::multipleExposure)->isEnabled());
    action(Tool::multipleExposure)->trigger();
    EXPECT_FALSE(sharedMultipleExposureEditorState());

    ws->setSelectedImageURLs({a, b});
    QWidget* frame = page->window();
    action(Tool::multipleExposure)->trigger();
    // The shared state exists only while the tool is open, so here and below it also tells whether
    // the tool is open.
    const auto state = sharedMultipleExposureEditorState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->layers().size(), 2u);
    QWidget* tool = ToolPluginHostWindow::window();
    // Checked before the geometry is read, since the pointer may be null.
    ASSERT_TRUE(tool && tool->isVisible());
    // No saved tool frame: centred on the main window it was opened from.
    EXPECT_LE((tool->geometry().center() - frame->geometry().center()).manhattanLength(), 2);
    // The host window may hold more than one view, so the button is taken from the visible one.
    for (auto* view : tool->findChildren<MultipleExposureEditorView*>())
        if (view->isVisible()) view->cancelButton()->click();
    EXPECT_FALSE(sharedMultipleExposureEditorState());
}

// The export asks with the application's export save panel: a name typed without
// its extension is written with the format's, and when a file of that final name
// exists the user is asked first; "No" writes nothing.
TEST_F(ToolsCommandsTest, AMultipleExposureExportAsksBeforeReplacingTheFileItWrites) {
    MacAppScene* page = openMain();
    MacWorkspaceModel* ws = page->workspace();
    TempDir dir;
    const QString a = writeImage(dir, "a.png", 60, 40);
    const QString b = writeImage(dir, "b.png", 60, 40);
    ws->setImageFiles({pathItem(a), pathItem(b)});
    ws->setSelectedImageURLs({a, b});
    const QString existing = dir.file(QStringLiteral("IMG_0001.jpg"));

    // Answers "No" first and "Yes" second. Each round writes the marker text again, and as that
    // text is not a picture, any export over it can be told apart.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        ASSERT_TRUE(writeFile(existing, "the photo"));
        action(Tool::multipleExposure)->trigger();
        ASSERT_TRUE(sharedMultipleExposureEditorState());
        MultipleExposureEditorView* view = nullptr;
        for (auto* v : ToolPluginHostWindow::window()->findChildren<MultipleExposureEditorView*>())
            if (v->isVisible()) view = v;
        ASSERT_TRUE(view);

        // Answers whatever the export shows, also from within a modal loop.
        bool typed = false, asked = false;
        // The click on Save may not return until its dialogs are closed. A timer still fires
        // inside their event loops, so it can answer them while the test itself is waiting.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            // Does at most one thing per tick and then returns, because a click can close or
            // delete windows that are still in this list.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    asked = true;
                    box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                    return;
                }
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (!dialog || typed) continue;
                // The object name belongs to the line edit in Qt's own file dialog. A native
                // dialog has no such child, and the wait below would then run out.
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!field) continue;
                field->setText(dir.file(QStringLiteral("IMG_0001")));
                typed = true;
                // accept() is protected in QFileDialog but public in QDialog, hence the cast. The
                // call is virtual, so the file dialog's own version still runs.
                static_cast<QDialog*>(dialog)->accept();
                return;
            }
        });
        answering.start(20);
        view->saveButton()->click();
        // Taken after the click, so it is null if the export has already ended and closed the
        // tool; the wait accepts that as finished.
        const auto state = sharedMultipleExposureEditorState();
        ASSERT_TRUE(waitUntil([&] { return typed && (!state || !state->isExporting()); }));
        answering.stop();
        EXPECT_TRUE(asked);
        if (replace) {
            EXPECT_NE(readFile(existing), QByteArray("the photo"));
            // The file has become a readable picture of the size of its two layers.
            EXPECT_EQ(QImage(existing).size(), QSize(60, 40));
            EXPECT_FALSE(sharedMultipleExposureEditorState());  // the window closed on success
        } else {
            EXPECT_EQ(readFile(existing), QByteArray("the photo"));
            ASSERT_TRUE(sharedMultipleExposureEditorState());
            // After "No" the tool stays open, so it is closed here to let the next round start
            // with a new one.
            view->cancelButton()->click();
        }
        // Nothing may be left under the name as it was typed, without the suffix.
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("IMG_0001"))));
    }
}

TEST_F(ToolsCommandsTest, AMultipleExposureExportRefreshesTheFolderItLandsInAndNeverKeepsTheWorkspace) {
    TempDir dir;
    const QString a = writeImage(dir, "a.png", 60, 40);
    QDir().mkpath(dir.file(QStringLiteral("sub")));
    auto ws = activeWorkspaceWithOperations();
    // The workspace shows this folder and lists only a.png. That gives the cases their meaning: a
    // file in a subfolder, a new file in the folder and one that is already listed.
    ws->setSelectedFolderURL(dir.path());
    ws->setImageFiles({pathItem(a)});

    struct ExportCase {
        const char* name;
        bool listed;
    };
    for (const ExportCase& c : {ExportCase{"sub/elsewhere.png", false}, ExportCase{"blend.png", true},
                                ExportCase{"a.png", true}}) {
        SCOPED_TRACE(c.name);
        // Plays the part of the finished export: the picture is on disk, 30 pixels wide, before
        // the action is told of it.
        const QString written = writeImage(dir, c.name, 30, 20);
        // A thumbnail of what the file held before it was written over.
        ws->thumbnailCache().setImage(*Bitmap::allocate(4, 4), written);
        // Set to an error first, so that the check for false proves that the action cleared it.
        ws->setStatusIsError(true);
        multipleExposureExportAction(*ws)(written);
        EXPECT_EQ(ws->statusText(), std::optional<QString>(L10n::statusExported(QString(), QFileInfo(written).fileName())));
        EXPECT_FALSE(ws->statusIsError());
        // Read straight after the call, so the list must be up to date when the action returns.
        // The thumbnail may follow later, which is why it is waited for.
        const bool listed = std::ranges::any_of(ws->imageFiles(), [&](const auto& f) { return f.url == written; });
        EXPECT_EQ(listed, c.listed);
        // The width tells the two thumbnails apart: 4 is the old one put in the cache above, 30
        // comes from the new file. A file outside the shown folder keeps the old one.
        if (c.listed)
            EXPECT_TRUE(waitUntil([&] { return ws->thumbnailCache().image(written).width() == 30; }));
        else
            EXPECT_EQ(ws->thumbnailCache().image(written).width(), 4);
    }

    // The window closed before its export ended: the action neither keeps nor touches the workspace.
    auto action = multipleExposureExportAction(*ws);
    // Expiry after the reset shows that the stored action is no owner. Calling it afterwards must
    // then do nothing and not reach for the deleted workspace.
    std::weak_ptr<MacWorkspaceModel> weak = ws;
    ws.reset();
    EXPECT_TRUE(weak.expired());
    action(a);
}

TEST_F(ToolsCommandsTest, HelpNoticesAndSettingsOpenOneWindowEachAndTheUpdateCheckOnlyTells) {
    openMain();
    for (auto [item, scene] : {std::pair{Help::help, Scenes::kHelp}, std::pair{Help::licenses, Scenes::kLicenses},
                               std::pair{Help::settings, Scenes::kPreferences}}) {
        action(item)->trigger();
        SingleWindow* first = manager->singleWindow(QString::fromLatin1(scene));
        ASSERT_TRUE(first && first->isVisible()) << scene;
        // Choosing the item again must bring back the same window, so the pointers are compared.
        action(item)->trigger();
        EXPECT_EQ(manager->singleWindow(QString::fromLatin1(scene)), first);
    }
    int singles = 0;
    // Counts over the whole application, so a second window that the manager does not know of
    // would show up too. The main window is of another type and does not count.
    for (QWidget* w : QApplication::topLevelWidgets()) singles += qobject_cast<SingleWindow*>(w) ? 1 : 0;
    EXPECT_EQ(singles, 3);

    QStringList told;
    // The presenter receives the message key instead of showing it. It refers to a local list, and
    // TearDown takes it away again.
    SoftwareUpdaterController::shared().setPresenter([&](const QString& key) { told.append(key); });
    action(Help::checkForUpdates)->trigger();
    EXPECT_EQ(told, QStringList{QString::fromLatin1(SoftwareUpdaterController::kPackageManagerMessageKey)});
}
