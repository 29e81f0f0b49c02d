/*
 * Tests the main window's split view, from its width arithmetic to the running view. Free
 * functions turn stored numbers into pane sizes and measured sizes into numbers worth storing, and
 * the first tests call them directly. The next group shows a root view with plain widgets as panes
 * and compares drags, resizes and mode changes with the widths in the user defaults. The last
 * group uses the real inspector and an editor with a fake face detector, to check what follows a
 * change of photo, tool or mode. Mode changes are animated, so tests let the view settle before
 * measuring widths.
 */
#include "Views/MainWindow/MacInspectorColumn.h"
#include "Views/MainWindow/MacRootSplitter.h"
#include "Views/MainWindow/MacRootView.h"
#include "Views/MainWindow/SplitColumnWidths.h"
#include "Views/MainWindow/SplitViewAutosaveBridge.h"

#include "Editor/EditorTestSupport.h"
#include "Editor/EditorViewModel.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Views/Editor/EditorInspectorColumn.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/PhotoInfo/PhotoInfoWindow.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

using quill::test::kNaN;
using quill::test::kInf;

// Plain panes, so the split's own numbers show.
MacRootView::Environment plainPanes() {
    MacRootView::Environment environment;
    // Returns a factory for one named pane. Its generic parameter lets the same lambda serve all
    // four slots whatever each passes in, and the object name is what shownNames() reads back.
    auto plain = [](const char* name) {
        return [name](const auto&) -> QWidget* {
            auto* pane = new QWidget;
            pane->setObjectName(QString::fromLatin1(name));
            return pane;
        };
    };
    environment.sidebar = plain("sidebar");
    environment.gallery = plain("gallery");
    environment.preview = plain("preview");
    environment.inspector = plain("inspector");
    return environment;
}

QStringList shownNames(const MacRootView& root) {
    QStringList names;
    for (QWidget* pane : root.splitter()->shownPanes()) names.append(pane->objectName());
    return names;
}

// Waits for the animation to end, then handles the events still queued, so that widths read
// afterwards are final. A timeout fails the test, but the assertion leaves just this helper and
// the caller carries on.
void settle(const MacRootView& root) {
    ASSERT_TRUE(test::waitUntil([&] { return !root.isAnimating(); }));
    QCoreApplication::processEvents();
}

// Drags divider `index` (0 between the first two shown panes) by `dx` with the mouse.
void dragDivider(const MacRootView& root, int index, int dx) {
    MacRootSplitter* splitter = root.splitter();
    QSplitterHandle* handle = nullptr;
    // Starts at 1 because QSplitter keeps handle 0 hidden. Hidden handles are skipped without
    // being counted: for index 1 the first visible handle meets shown == 0 and is passed over, and
    // the second meets 1 and is taken.
    for (int i = 1, shown = 0; i < splitter->count(); ++i)
        if (!splitter->handle(i)->isHidden() && shown++ == index) handle = splitter->handle(i);
    ASSERT_TRUE(handle);
    const QPoint centre = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, centre);
    // Built by hand so that it carries the held left button, without which QSplitterHandle ignores
    // the movement. sendEvent delivers it before the release that follows.
    QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(dx, 0)), handle->mapToGlobal(QPointF(centre + QPoint(dx, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    // The release ends the drag, and the widths are saved at that point.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, centre + QPoint(dx, 0));
}

struct RootFixture : ::testing::Test {
    test::WorkspaceFixture fixture;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    std::unique_ptr<MacRootView> root;

    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::optional<double> stored(const QString& key) { return defaults().number(key); }
    // To be called before show(), so that the values are there when the view restores its widths.
    void store(double sidebar, double inspector) {
        ASSERT_TRUE(defaults().set(sidebarWidthKey, sidebar));
        ASSERT_TRUE(defaults().set(inspectorWidthKey, inspector));
    }
    // Can be called again within a test. The new view is built before the assignment destroys the
    // old one, so for a moment both follow the same workspace. It returns once the panes have
    // settled.
    MacRootView& show(int width, MacRootView::Environment environment = plainPanes()) {
        root = std::make_unique<MacRootView>(workspace, std::move(environment));
        root->resize(width, 700);
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        settle(*root);
        return *root;
    }
};

}  // namespace

TEST(SplitColumnWidths, StoredWidthsReadAbsentOrUnusableAsTheDefaultAndAreClamped) {
    struct Case {
        std::optional<double> stored;
        double sidebar, inspector;
    };
    // NaN and the infinities count as absent and give 240 and 300. Finite numbers are clamped, the
    // sidebar to 200 to 320 and the inspector to 260 to 520, so 500 becomes 320 for the one and
    // stays 500 for the other.
    for (const Case& c : {Case{std::nullopt, 240, 300}, Case{kNaN, 240, 300}, Case{kInf, 240, 300},
                          Case{-kInf, 240, 300}, Case{500, 320, 500}, Case{100, 200, 260}, Case{250, 250, 260},
                          Case{1e300, 320, 520}}) {
        SCOPED_TRACE(c.stored ? *c.stored : -1);
        EXPECT_EQ(storedSidebarWidth(c.stored), c.sidebar);
        EXPECT_EQ(storedInspectorWidth(c.stored), c.inspector);
    }
    // The room needed: s + t + 100 for two panes, s + i + 2t + 100 for three (strictly more).
    EXPECT_EQ(restoredPaneSizes(2, 354, 14, 240, 300), std::nullopt);
    // 240 + 14 + 100 = 354 is refused, and one pixel more leaves 355 - 240 - 14 = 101 for the
    // second pane.
    EXPECT_EQ(restoredPaneSizes(2, 355, 14, 240, 300), (QList<int>{240, 101}));
    EXPECT_EQ(restoredPaneSizes(3, 668, 14, 240, 300), std::nullopt);
    // With three panes the limit is 240 + 300 + 28 + 100 = 668, and 669 again leaves 101 for the
    // centre.
    EXPECT_EQ(restoredPaneSizes(3, 669, 14, 240, 300), (QList<int>{240, 101, 300}));
    // A single pane has no divider to place, however wide the window is.
    EXPECT_EQ(restoredPaneSizes(1, 2000, 14, 240, 300), std::nullopt);
}

TEST(SplitColumnWidths, OnlyPlausibleMeasuredWidthsAreSaved) {
    struct Case {
        QList<int> widths;
        SavedColumnWidths saved;
    };
    // The limits for saving lie one pixel below the minimums: 199 for a sidebar of at least 200
    // and 259 for an inspector of at least 260. At 198 the first pane counts as collapsed, and the
    // good 300 beside it is dropped as well.
    for (const Case& c : {
             Case{{150, 900, 300}, {}},            // a collapsed first pane saves nothing at all
             Case{{198, 900, 300}, {}},
             Case{{199, 900, 300}, {200, 300}},    // clamped up
             Case{{250, 900, 258}, {250, {}}},     // a third pane below 259 is not stored
             Case{{400, 900, 600}, {320, 520}},    // clamped down
             Case{{250, 900}, {250, {}}},          // two panes: only the sidebar
             Case{{250}, {}},
         }) {
        SCOPED_TRACE(c.widths.size());
        EXPECT_EQ(columnWidthsToSave(c.widths), c.saved);
    }
}

TEST_F(RootFixture, TheModeDecidesThePanesAndTheCentresMinimum) {
    struct Case {
        bool gallery, focus;
        QStringList shown;
        int previewMinimum;
    };
    // The centre needs 640 when it stands alone and 480 otherwise. In gallery mode the preview is
    // hidden, but its minimum is still the normal one.
    for (const Case& c : {Case{false, false, {"sidebar", "preview", "inspector"}, 480},
                          Case{true, false, {"sidebar", "gallery"}, 480},
                          Case{false, true, {"preview"}, 640}}) {
        SCOPED_TRACE(c.shown.join(' ').toStdString());
        // Made in the mode, and switched into it from another one while on screen.
        workspace->setIsGalleryMode(c.gallery);
        workspace->setIsFocusPreview(c.focus);
        show(1440);
        EXPECT_EQ(shownNames(*root), c.shown);
        EXPECT_EQ(root->paneCount(), c.shown.size());
        EXPECT_EQ(root->preview()->minimumWidth(), c.previewMinimum);
        // Inverting both flags gives a different mode in each case, for example gallery with focus
        // preview for the first, so the way back is a real switch.
        workspace->setIsGalleryMode(!c.gallery);
        workspace->setIsFocusPreview(!c.focus);
        settle(*root);
        workspace->setIsGalleryMode(c.gallery);
        workspace->setIsFocusPreview(c.focus);
        settle(*root);
        EXPECT_EQ(shownNames(*root), c.shown);
        // The bridge that saves and restores widths is off in focus preview, where there are no
        // side columns to measure.
        EXPECT_EQ(root->bridge()->isEnabled(), !c.focus);
    }
}

TEST_F(RootFixture, StoredWidthsAreAppliedWhenTheWindowHasRoomForThem) {
    struct Case {
        std::optional<std::pair<double, double>> stored;
        int width;
        QList<int> widths;
    };
    // The two dividers take 14 each, hence the 28. The first case leaves 1440 - 240 - 300 - 28 =
    // 872 for the centre. In the last one the width of 968 is exactly the three minimums and the
    // dividers, 200 + 480 + 260 + 28, so each pane ends at its minimum.
    for (const Case& c : {
             Case{std::nullopt, 1440, {240, 1440 - 240 - 300 - 28, 300}},          // first launch
             Case{std::pair{500.0, 100.0}, 1440, {320, 1440 - 320 - 260 - 28, 260}},
             // 320 + 520 + 28 + 100 = 968 is not more than the width: the splitter's own layout
             Case{std::pair{320.0, 520.0}, 968, {200, 480, 260}},
         }) {
        SCOPED_TRACE(c.width);
        // Stored values stay in the defaults for the following rounds, so the case without them
        // has to come first.
        if (c.stored) store(c.stored->first, c.stored->second);
        show(c.width);
        EXPECT_EQ(root->splitter()->shownPaneWidths(), c.widths);
        // Restoring counts as done even when the window was too narrow for the stored widths.
        EXPECT_TRUE(root->bridge()->isRestored());
    }
    // A stored value that is not a number counts as absent.
    ASSERT_TRUE(defaults().set(sidebarWidthKey, QStringLiteral("wide")));
    // Text that could be parsed as a floating-point NaN has to end at the default too, as a real
    // NaN does.
    ASSERT_TRUE(defaults().set(inspectorWidthKey, QStringLiteral("nan")));
    show(1440);
    EXPECT_EQ(root->splitter()->shownPaneWidths(), (QList<int>{240, 1440 - 240 - 300 - 28, 300}));
}

TEST_F(RootFixture, ADragIsSavedAtItsEndAndTheWindowsResizesGoToTheCentre) {
    show(1440);
    // Starting from 240 and 300, moving the first divider right makes the sidebar 280. Moving the
    // second one left by 60 widens the inspector to 360.
    dragDivider(*root, 0, 40);
    dragDivider(*root, 1, -60);
    EXPECT_EQ(root->splitter()->shownPaneWidths()[0], 280);
    EXPECT_EQ(stored(sidebarWidthKey), 280);
    EXPECT_EQ(stored(inspectorWidthKey), 360);

    // The side columns keep their widths, and the centre takes the whole loss of 140: from 772 to
    // 632.
    root->resize(1300, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(root->splitter()->shownPaneWidths(), (QList<int>{280, 1300 - 280 - 360 - 28, 360}));
    EXPECT_EQ(stored(sidebarWidthKey), 280);

    // Narrower than the minimums cannot be dragged; the divider stops at the sidebar's 200.
    dragDivider(*root, 0, -200);
    // The drag asked for 280 - 200 = 80. The value saved is the width reached, not the one asked
    // for.
    EXPECT_EQ(root->splitter()->shownPaneWidths()[0], 200);
    EXPECT_EQ(stored(sidebarWidthKey), 200);
}

TEST_F(RootFixture, FromPreviewToGalleryOnlyTheFirstDividerIsPlacedAndSaved) {
    store(260, 400);
    show(1440);
    ASSERT_EQ(root->splitter()->shownPaneWidths(), (QList<int>{260, 1440 - 260 - 400 - 28, 400}));
    dragDivider(*root, 0, -20);  // the sidebar 240 in the three-pane layout
    workspace->setIsGalleryMode(true);
    settle(*root);
    // The sidebar's dragged 240 carries over into the two-pane layout, and the gallery gets the
    // rest after a single divider: 1440 - 240 - 14 = 1186.
    EXPECT_EQ(root->splitter()->shownPaneWidths(), (QList<int>{240, 1440 - 240 - 14}));
    dragDivider(*root, 0, 30);
    EXPECT_EQ(stored(sidebarWidthKey), 270);
    // Two panes save just the sidebar's width. The inspector's 400 must not be overwritten while
    // it is off screen.
    EXPECT_EQ(stored(inspectorWidthKey), 400);
}

TEST_F(RootFixture, FocusPreviewSavesNothingAndLeavingItRestoresTheWidths) {
    store(250, 350);
    show(1440);
    workspace->setIsFocusPreview(true);
    // The movement has begun by the time the setter returns.
    EXPECT_TRUE(root->isAnimating());
    settle(*root);
    EXPECT_EQ(shownNames(*root), QStringList{"preview"});
    EXPECT_EQ(root->splitter()->shownPaneWidths(), QList<int>{1440});
    // The widths on screen now say nothing about the side columns. The stored 250 and 350 have to
    // outlast this signal, because they are the widths the layout returns to below.
    Q_EMIT root->splitter()->dragFinished();  // as if a drag had ended meanwhile
    EXPECT_EQ(stored(sidebarWidthKey), 250);
    EXPECT_EQ(stored(inspectorWidthKey), 350);

    workspace->setIsFocusPreview(false);
    settle(*root);
    EXPECT_EQ(root->splitter()->shownPaneWidths(), (QList<int>{250, 1440 - 250 - 350 - 28, 350}));
    // The minimums must be in force again after the movement, since they are what stops a divider
    // at the sidebar's 200.
    EXPECT_EQ(root->sidebar()->minimumWidth(), 200);
    EXPECT_EQ(root->inspector()->minimumWidth(), 260);

    // A mode change during the movement ends it at once, in the new mode's state.
    workspace->setIsFocusPreview(true);
    workspace->setIsFocusPreview(false);
    // Checked before settling: the panes of the new mode are already in place when the second
    // change returns.
    EXPECT_EQ(shownNames(*root), (QStringList{"sidebar", "preview", "inspector"}));
    settle(*root);
    EXPECT_EQ(root->splitter()->shownPaneWidths(), (QList<int>{250, 1440 - 250 - 350 - 28, 350}));
}

TEST_F(RootFixture, TheHandlesAreGrabStripsCentredBetweenThePanes) {
    show(1440);
    MacRootSplitter* splitter = root->splitter();
    const QList<QWidget*> panes = splitter->shownPanes();
    for (int i = 0; i + 1 < panes.size(); ++i) {
        // QSplitter numbers a handle by the widget to its right. indexOf also counts hidden panes,
        // which is why the loop's own index would not do.
        QSplitterHandle* handle = splitter->handle(splitter->indexOf(panes[i + 1]));
        SCOPED_TRACE(i);
        EXPECT_GE(handle->width(), 14);
        // QRect::right() is the last pixel inside, so adding 1 gives the first one after it.
        // Together the two checks rule out both a gap and an overlap.
        EXPECT_EQ(handle->geometry().left(), panes[i]->geometry().right() + 1);
        EXPECT_EQ(handle->geometry().right() + 1, panes[i + 1]->geometry().left());
        EXPECT_EQ(handle->cursor().shape(), Qt::SplitHCursor);
    }
}

TEST_F(RootFixture, DroppedLocalFilesReachTheWorkspaceInOrderAndOtherDropsAreRefused) {
    test::TempDir dir;
    QStringList folders;
    // The names are out of alphabetical order, so any sorting on the way would show in the result.
    for (const char* name : {"Zebra", "Apple", "Mango"}) {
        folders.append(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(QDir().mkpath(folders.back()));
    }
    show(1440);
    QStringList selected;
    QObject::connect(workspace.get(), &MacWorkspaceModel::selectedFolderURLChanged, root.get(),
                     [&] { selected.append(workspace->selectedFolderURL().value_or(QString())); });

    // Sends the enter event before the drop, as a real drag does, and requires the same answer to
    // both. Otherwise a drag could be welcomed and its drop then refused.
    auto drop = [&](const QMimeData& data) {
        QDragEnterEvent entering(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &entering);
        QDropEvent dropped(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &dropped);
        EXPECT_EQ(entering.isAccepted(), dropped.isAccepted());
        return dropped.isAccepted();
    };
    // Text that merely looks like a path is not a file, and a web address is not a local one.
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.jpg"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg"))});
    EXPECT_FALSE(drop(text));
    EXPECT_FALSE(drop(web));
    QMimeData files;
    // One web address among local files does not spoil the drop. It is left out, and the three
    // folders keep their order.
    files.setUrls({QUrl::fromLocalFile(folders[0]), QUrl(QStringLiteral("https://example.com/b")),
                   QUrl::fromLocalFile(folders[1]), QUrl::fromLocalFile(folders[2])});
    EXPECT_TRUE(drop(files));
    EXPECT_TRUE(selected.isEmpty());  // handed over on a later turn
    ASSERT_TRUE(test::waitUntil([&] { return selected.size() == 3; }));
    EXPECT_EQ(selected, folders);
    EXPECT_EQ(workspace->libraryRoots().size(), 3u);
}

namespace {

// A workspace with a real editor whose face detector counts its calls.
struct EditorRootFixture : RootFixture {
    // Shared with the editor's services, so a test can read the count while the editor uses the
    // detector.
    std::shared_ptr<test::FakeFaceDetector> faces = std::make_shared<test::FakeFaceDetector>();
    std::shared_ptr<MacWorkspaceModel> editorWorkspace;
    std::shared_ptr<EditorViewModel> editor;

    void SetUp() override {
        // Texts appear as their lookup keys, so the tests compare keys and do not depend on a
        // language. This is global state, as is the information panel, so TearDown resets both for
        // the tests that follow.
        L10n::setKeysAsTextsForTesting(true);
        PhotoInfoWindow::resetForTesting();
        EditorServices services;
        services.faceDetector = faces;
        editorWorkspace = MacWorkspaceModel::create(
            {std::make_shared<EditorViewModelSessionFactory>(services), fixture.ui, &fixture.profiles});
        // Replaces the workspace the base fixture made; show() builds its view on whatever this
        // member holds.
        workspace = editorWorkspace;
        editor = workspace->editor().viewModel();
    }
    void TearDown() override {
        // The view goes first, so that it is no longer there when the shared panel and texts are
        // reset.
        root.reset();
        PhotoInfoWindow::resetForTesting();
        L10n::resetForTesting();
    }
    void load(const QString& name) {
        EditorViewModel::LoadRequest load;
        load.image = QImage(30, 20, QImage::Format_RGBA8888);
        load.image.fill(Qt::gray);
        PhotoFileInfo info;
        info.fileName = name;
        info.pixelWidth = 30;
        info.pixelHeight = 20;
        load.fileInfo = info;
        editor->loadImage(load);
        editor->setSourceImageURL(QStringLiteral("/photos/") + name);
        // Loading counts the faces too. Waiting for that task keeps its call out of the counts a
        // test takes afterwards.
        ASSERT_TRUE(test::waitUntil([&] { return editor->faceCountTask().isFinished(); }));
    }
    // Null when the inspector is a plain widget, as with plainPanes(), so this needs a view shown
    // with the default panes.
    MacInspectorColumn* inspectorColumn() const { return qobject_cast<MacInspectorColumn*>(root->inspector()); }
};

}  // namespace

TEST_F(EditorRootFixture, WithoutAPhotoTheInspectorShowsItsMessageAndTheSelectedFilesName) {
    // Selected but not loaded: the editor has no image, yet the file's name is known from the
    // selection.
    workspace->setSelectedImageURL(QStringLiteral("/photos/Harbour.jpg"));
    show(1440, {});
    ASSERT_TRUE(inspectorColumn());
    EXPECT_FALSE(root->inspector()->isHidden());
    EditorInspectorColumn* inspector = inspectorColumn()->inspector();
    EXPECT_EQ(inspector->emptyMessageLabel()->text(), QStringLiteral("mac.noPhotoLoaded"));
    EXPECT_TRUE(inspector->infoTexts().contains(QStringLiteral("Harbour.jpg")));
    workspace->setSelectedImageURL(QStringLiteral("/photos/Pier.jpg"));
    EXPECT_TRUE(inspector->infoTexts().contains(QStringLiteral("Pier.jpg")));
}

TEST_F(EditorRootFixture, ChoosingTheRestoreToolCountsTheFacesOnceForEachChange) {
    show(1440, {});
    load(QStringLiteral("a.jpg"));
    // Taken after loading, so the two calls expected below come from the tool changes.
    const int before = faces->calls();
    editor->setSelectedTool(EditorTool::restore);
    editor->setSelectedTool(EditorTool::color);
    editor->setSelectedTool(EditorTool::restore);
    ASSERT_TRUE(test::waitUntil([&] { return faces->calls() == before + 2; }));
    editor->setSelectedTool(EditorTool::restore);  // reselected: nothing
    // There is no event to wait for when nothing should happen, so a late call is given 50 ms to
    // show up.
    QTest::qWait(50);
    EXPECT_EQ(faces->calls(), before + 2);
}

TEST_F(EditorRootFixture, ThePreferencesOpenerIsTheGivenOneElseTheNotification) {
    int opened = 0;
    QStringList posted;
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, workspace.get(),
                     [&](const QString& name) { posted.append(name); });
    // The first round has no handler and posts the notification; the second has one and calls it.
    // The totals of one each show that neither route triggers the other.
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler);
        MacRootView::Environment environment;
        if (withHandler) environment.openPreferences = [&] { ++opened; };
        show(1440, environment);
        load(QStringLiteral("a.jpg"));
        EditorToolPanels* panels = inspectorColumn()->inspector()->toolPanels();
        // The panels hand out a callable that may be empty, so it is checked before it is called.
        ASSERT_TRUE(panels && panels->onNeedPreferences());
        panels->onNeedPreferences()();
    }
    EXPECT_EQ(posted, QStringList{QString::fromLatin1(Notifications::kOpenPreferences)});
    EXPECT_EQ(opened, 1);
}

TEST_F(EditorRootFixture, TheInspectorsViewStateStartsAnewWhenItIsShownAnew) {
    show(1440, {});
    // The same inspector object lasts through the whole test. It is hidden and shown again, not
    // rebuilt, so its view state has to be reset on purpose.
    EditorInspectorColumn* inspector = inspectorColumn()->inspector();
    inspector->setHistogramMode(HistogramDisplayMode::mono);
    inspector->setShowInfo(false);
    workspace->setIsFocusPreview(true);
    settle(*root);
    workspace->setIsFocusPreview(false);
    settle(*root);
    EXPECT_EQ(inspector->histogramMode(), HistogramDisplayMode::rgb);
    EXPECT_TRUE(inspector->showInfo());
    // Not while it stays on screen.
    inspector->setShowHistogram(false);
    // Selecting another photo is no new showing, so the histogram stays hidden as the user left
    // it.
    workspace->setSelectedImageURL(QStringLiteral("/photos/b.jpg"));
    EXPECT_FALSE(inspector->showHistogram());
}

TEST_F(EditorRootFixture, ThePhotoInformationPanelFollowsThisWindowsPhoto) {
    show(1440, {});
    load(QStringLiteral("a.jpg"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PhotoInfoWindow::panel());  // a new photo leaves a never-shown panel alone

    PhotoInfoWindow::show(*editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PhotoInfoWindow::panel()));
    // Closing hides the panel; loading the next photo must not bring it back.
    PhotoInfoWindow::close();
    load(QStringLiteral("b.jpg"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PhotoInfoWindow::isVisible());  // hidden: left hidden

    PhotoInfoWindow::show(*editor);
    QWidget* shown = PhotoInfoWindow::panel();
    // Finds the label anew on each call instead of holding a pointer while the panel's contents
    // change. A missing label reads as empty text, so a wait simply goes on.
    auto fileName = [&] {
        auto* label = shown->findChild<QLabel*>(QStringLiteral("value.FileName"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(fileName(), QStringLiteral("b.jpg"));
    load(QStringLiteral("c.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return fileName() == QStringLiteral("c.jpg"); }));  // visible: follows
    // A null image stands for a photo that has been taken away, which leaves the panel nothing to
    // describe.
    editor->setOriginalImage(QImage());
    ASSERT_TRUE(test::waitUntil([] { return !PhotoInfoWindow::isVisible(); }));  // photo gone: closed
}
