/*
 * Tests the preview column as one piece: toolbar, photo content, progress layer, magnifier and
 * filmstrip over a single workspace and its editor. Control runs both ways, since toolbar buttons
 * write into the same two models that decide what the column shows. The shared fixture gives the
 * toolbar commands that just count or record, so clicks can be checked without a real export or
 * profile change. Tests that compare, restore, mask or magnify load a photo first, because those
 * controls and layers depend on one.
 */
#include "Views/MainWindow/MacPreviewColumn.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Views/Editor/PreviewZoomControls.h"
#include "Views/Editor/RestoreProcessingHUD.h"
#include "Views/Editor/ScreenMagnifierOverlay.h"
#include "Views/MainWindow/MacFilmstrip.h"
#include "Views/MainWindow/PreviewImageContent.h"
#include "Views/MainWindow/PreviewProgressLayer.h"
#include "Views/MainWindow/PreviewToolbar.h"
#include "Views/Profiles/ProfileChip.h"
#include "Views/Profiles/ProfileChipBar.h"
#include "Views/Shell/AppTheme.h"

#include "Editor/EditorTestSupport.h"
#include "Support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace quill;

namespace {

// A column over a real workspace and editor with scripted export and profile commands.
class PreviewColumnTest : public ::testing::Test {
protected:
    // The order of these members matters: the profile store uses the environment's defaults, the
    // workspace holds the store's address, and the editor comes from the workspace. The column is
    // declared last and so destroyed first, while the models and the counters its commands write
    // to still exist.
    test::IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    std::shared_ptr<test::FakeEditorOperations> operations = std::make_shared<test::FakeEditorOperations>();
    std::shared_ptr<MacWorkspaceModel> workspace = MacWorkspaceModel::create(
        {std::make_shared<EditorViewModelSessionFactory>(test::withOperations(operations)), nullptr, &profiles});
    std::shared_ptr<EditorViewModel> editor = workspace->editor().viewModel();
    int exports = 0;
    int sheets = 0;
    // One entry for each call of the profile command, in order; an empty optional means that no
    // profile was chosen.
    std::vector<std::optional<QUuid>> applied;
    std::unique_ptr<MacPreviewColumn> column;

    void SetUp() override {
        PreviewToolbar::Commands commands;
        // A QCoro task starts running when it is called, so the count has already risen when the
        // click returns. The body does not suspend, so it is done with its captured pointer by
        // then.
        commands.exportImages = [this]() -> QCoro::Task<> {
            ++exports;
            co_return;
        };
        commands.presentExportScaleSheet = [this] { ++sheets; };
        commands.applyActiveProfile = [this](std::optional<QUuid> id) -> QCoro::Task<> {
            applied.push_back(id);
            co_return;
        };
        column = std::make_unique<MacPreviewColumn>(workspace, std::move(commands));
        column->resize(1000, 700);
        column->show();
    }
    // Hands the editor an image made in memory, so no file is read. The pixels are one flat
    // colour, as the tests look at widgets and state and not at the picture.
    void openPhoto() {
        EditorViewModel::LoadRequest request;
        request.image = QImage(400, 300, QImage::Format_RGBA8888);
        request.image.fill(QColor(90, 120, 150));
        editor->loadImage(request);
    }
    PreviewToolbar* toolbar() const { return column->toolbar(); }
    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST(PreviewToolbar, TheStatusLinePrefersTheWorkspacesTextAndFlagsOnlyItsErrors) {
    test::IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    auto workspace =
        MacWorkspaceModel::create({std::make_shared<EditorViewModelSessionFactory>(), nullptr, &profiles});
    auto editor = workspace->editor().viewModel();
    struct Case {
        std::optional<QString> workspaceText;
        bool error;
        std::optional<QString> editorKey;
        PreviewToolbar::StatusLine expected;
    };
    // Taken from the message itself, so the expectation follows whatever language the texts are
    // in.
    const QString editorText = StatusMessage("status.restoreCancelled").text();
    // The error flag belongs to the workspace's text. In the third case it is true although there
    // is no such text, and the editor's message still comes out unflagged. With neither text the
    // result is a default StatusLine.
    for (const Case& c : {Case{"Saved", false, "status.restoreCancelled", {"Saved", false}},
                          Case{"Failed", true, "status.restoreCancelled", {"Failed", true}},
                          Case{std::nullopt, true, "status.restoreCancelled", {editorText, false}},
                          Case{std::nullopt, false, std::nullopt, {}}}) {
        // The editor's message first: the workspace's text is the newer one.
        editor->setStatusMessage(c.editorKey ? std::optional(StatusMessage(*c.editorKey)) : std::nullopt);
        workspace->setStatusText(c.workspaceText);
        workspace->setStatusIsError(c.error);
        EXPECT_EQ(PreviewToolbar::statusLine(*workspace), c.expected) << c.workspaceText.value_or("none").toStdString();
    }
    // A message the editor posts after a plain workspace text is not hidden behind
    // it; a workspace error stays in front.
    for (const bool error : {false, true}) {
        // Clearing first gives both rounds the same start, in which the editor's message arrives
        // after the workspace's text. That order is what brings it to the front when there is no
        // error.
        editor->setStatusMessage(std::nullopt);
        workspace->setStatusText(QStringLiteral("Photos"));
        workspace->setStatusIsError(error);
        editor->setStatusMessage(StatusMessage("status.restoreCancelled"));
        const PreviewToolbar::StatusLine expected =
            error ? PreviewToolbar::StatusLine{QStringLiteral("Photos"), true} : PreviewToolbar::StatusLine{editorText, false};
        EXPECT_EQ(PreviewToolbar::statusLine(*workspace), expected) << error;
    }
    // The replacement is case sensitive and covers repeated occurrences: two are replaced in the
    // second pair and none in the mixed-case one. Empty text stays empty.
    for (const auto& [brand, shown] : {std::pair{"ORVENA", "Quill Marrow"}, std::pair{"ORVENA Studio ORVENA",
                                                                                       "Quill Marrow Studio Quill Marrow"},
                                       std::pair{"Orvena orvena", "Orvena orvena"}, std::pair{"", ""}})
        EXPECT_EQ(PreviewToolbar::brandText(brand), shown);
}

TEST_F(PreviewColumnTest, TheStatusLabelShowsTheWorkspaceTextMutedOrTheErrorInRed) {
    // Both sources have a message, so the label has to choose between them.
    editor->setStatusMessage(StatusMessage("status.restoreCancelled"));
    workspace->setStatusText(QStringLiteral("Exported 3 photos"));
    QLabel* status = toolbar()->statusLabel();
    ASSERT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Exported 3 photos");
    EXPECT_EQ(status->font().weight(), QFont::Normal);
    // The theme colour is resolved against the toolbar's own palette, since that is the one the
    // label is drawn with.
    EXPECT_EQ(status->palette().color(QPalette::WindowText), AppTheme::inkMuted().resolve(toolbar()->palette()));
    // Just the flag changes here; weight and colour have to follow without a new text.
    workspace->setStatusIsError(true);
    EXPECT_EQ(status->font().weight(), QFont::DemiBold);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Both messages must go before the label hides. Clearing the workspace's alone would bring the
    // editor's forward.
    workspace->setStatusText(std::nullopt);
    editor->setStatusMessage(std::nullopt);
    EXPECT_FALSE(status->isVisible());
}

TEST_F(PreviewColumnTest, ExportAsksForTheSizeOnlyWithShift) {
    openPhoto();
    ASSERT_TRUE(toolbar()->exportButton()->isEnabled());
    // The modifiers are passed in as an argument, so the choice can be tested without holding real
    // keys.
    toolbar()->exportWith(Qt::ShiftModifier);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(exports, 0);
    // Control, Alt and no key each run the export directly, which takes the count from 0 to 3 and
    // leaves the sheet count at 1.
    for (const Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                          Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers()})
        toolbar()->exportWith(m);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(exports, 3);
    click(toolbar()->exportButton());  // no key held
    EXPECT_EQ(exports, 4);
}

TEST_F(PreviewColumnTest, WithoutAPhotoOnlyZoomInFocusPreviewAndExportOfSeveralRemain) {
    EXPECT_FALSE(toolbar()->beforeAfterButton()->isEnabled());
    EXPECT_FALSE(toolbar()->focusButton()->isEnabled());
    EXPECT_FALSE(toolbar()->zoomControls()->zoomInButton()->isEnabled());
    EXPECT_FALSE(toolbar()->exportButton()->isEnabled());
    // No photo is loaded, but two selected files are enough to enable Export.
    workspace->setImageFiles({{QStringLiteral("/a.jpg"), QStringLiteral("/a.jpg"), QStringLiteral("a.jpg"), {}, {}},
                              {QStringLiteral("/b.jpg"), QStringLiteral("/b.jpg"), QStringLiteral("b.jpg"), {}, {}}});
    workspace->setSelectedImageURLs({QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")});
    EXPECT_TRUE(toolbar()->exportButton()->isEnabled());
    // A gallery search that hides one of them leaves nothing to export.
    workspace->setIsGalleryMode(true);
    // The search keeps a.jpg in view and hides b.jpg. One remaining file does not enable Export
    // while no photo is open.
    workspace->setGallerySearchText(QStringLiteral("a."));
    EXPECT_FALSE(toolbar()->exportButton()->isEnabled());
    // The selection itself was not touched by the search, so Export comes back without selecting
    // again.
    workspace->setGallerySearchText(QString());
    workspace->setIsGalleryMode(false);
    EXPECT_TRUE(toolbar()->exportButton()->isEnabled());
    // Focus preview enables the zoom menu even without a photo, while the focus button still needs
    // one.
    workspace->setIsFocusPreview(true);
    EXPECT_TRUE(toolbar()->zoomControls()->menuButton()->isEnabled());
    EXPECT_FALSE(toolbar()->focusButton()->isEnabled());

    // A column built on the workspace alone reaches the workspace's own export.
    MacPreviewColumn plain(workspace);
    // The second column reads the same workspace, whose two files are still selected. Its button
    // is waited for and not read at once.
    workspace->setIsFocusPreview(false);
    EXPECT_TRUE(test::waitUntil([&] { return plain.toolbar()->exportButton()->isEnabled(); }));
}

TEST_F(PreviewColumnTest, BeforeAfterEndsTheComparisonAndClearsTheHandleFlag) {
    openPhoto();
    click(toolbar()->beforeAfterButton());
    EXPECT_TRUE(editor->isComparing());
    // The column passes the flag on to its content. The next click ends the comparison in the
    // middle of this pretended drag, and the flag has to fall in both places, or the handle would
    // still count as held.
    column->setCompareHandleDragging(true);
    EXPECT_TRUE(column->content()->isCompareHandleDragging());
    click(toolbar()->beforeAfterButton());
    EXPECT_FALSE(editor->isComparing());
    EXPECT_FALSE(column->isCompareHandleDragging());
    EXPECT_FALSE(column->content()->isCompareHandleDragging());
}

TEST_F(PreviewColumnTest, EachChipChoiceAppliesTheProfileAndManageRaisesTheFlagOnce) {
    QAbstractButton* none = toolbar()->chipBar()->noneChip();
    // Choosing the chip that is already chosen applies it again, so two clicks give two entries
    // and neither is dropped as a repeat.
    click(none);
    click(none);
    EXPECT_EQ(applied, (std::vector<std::optional<QUuid>>{std::nullopt, std::nullopt}));
    // The second click finds the flag already true, and setting it again raises no signal.
    QSignalSpy raised(workspace.get(), &MacWorkspaceModel::showProfileManagerChanged);
    click(toolbar()->chipBar()->manageButton());
    click(toolbar()->chipBar()->manageButton());
    EXPECT_TRUE(workspace->showProfileManager());
    EXPECT_EQ(raised.count(), 1);
}

TEST_F(PreviewColumnTest, FocusPreviewKeepsOnlyThePhotoAndTheEssentialControls) {
    openPhoto();
    // The label would be visible with this text in the normal layout, so hiding it below is the
    // work of focus preview.
    workspace->setStatusText(QStringLiteral("Ready"));
    workspace->setIsFocusPreview(true);
    PreviewToolbar* bar = toolbar();
    EXPECT_TRUE(bar->brandLabel()->isVisible());
    EXPECT_TRUE(bar->zoomControls()->isVisible());
    EXPECT_TRUE(bar->zoomControls()->menuButton()->isEnabled());
    EXPECT_TRUE(bar->beforeAfterButton()->isVisible());
    EXPECT_TRUE(bar->focusButton()->isVisible());
    EXPECT_EQ(bar->focusButton()->toolTip(), L10n::text("editor.showTools"));
    EXPECT_EQ(bar->focusButton()->accessibleName(), L10n::text("editor.showTools"));
    EXPECT_FALSE(bar->statusLabel()->isVisible());
    EXPECT_FALSE(bar->exportButton()->isVisible());
    EXPECT_FALSE(bar->chipBar()->isVisible());
    EXPECT_FALSE(column->filmstrip()->isVisible());
    // Without margins the photo content covers the whole preview area, edge to edge.
    EXPECT_EQ(column->previewArea()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(column->content()->geometry(), column->previewArea()->rect());

    // The same button leads back out. The tooltip, margins and hidden parts all have to return,
    // with the bottom margin staying 0 in both layouts.
    click(bar->focusButton());
    EXPECT_FALSE(workspace->isFocusPreview());
    EXPECT_EQ(bar->focusButton()->toolTip(), L10n::text("editor.fullscreen"));
    EXPECT_EQ(column->previewArea()->contentsMargins(), QMargins(10, 8, 10, 0));
    EXPECT_TRUE(column->filmstrip()->isVisible());
    EXPECT_TRUE(bar->exportButton()->isVisible());
}

TEST_F(PreviewColumnTest, ChoosingGeometryFitsAndCentresOnlyOutsideFocusPreview) {
    openPhoto();
    workspace->setPreviewFitZoom(0.02);  // a huge photo: the scale stops at 0.05
    // Scale 3, not fitted, moved by (40, -20): far enough from the fitted state that a reset
    // cannot go unnoticed.
    const PreviewZoomState zoomed{3, false, QSizeF(40, -20)};
    for (const bool focus : {true, false}) {
        // Moving to another tool first makes choosing geometry a real change in both rounds; the
        // second would otherwise start with geometry already selected.
        editor->setSelectedTool(EditorTool::light);
        workspace->setIsFocusPreview(focus);
        workspace->applyPreviewZoom(zoomed);
        workspace->setPreviewFitZoom(0.02);
        editor->setSelectedTool(EditorTool::geometry);
        if (focus) {
            // In focus preview the user's zoom must survive the tool change untouched.
            EXPECT_EQ(workspace->previewZoom(), zoomed);
        } else {
            EXPECT_TRUE(workspace->previewFitMode());
            EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
            EXPECT_GE(workspace->previewScale(), 0.05);
        }
    }
}

TEST_F(PreviewColumnTest, RestoreProgressBlocksTheOverlaysAndTheBusyRingLetsClicksThrough) {
    openPhoto();
    PreviewProgressLayer* layer = column->progressLayer();
    EXPECT_FALSE(layer->isVisible());
    editor->setIsProcessing(true);
    // Processing with a progress value gives the restore panel; processing without one gives the
    // busy ring. The test moves from the first to the second by cancelling.
    editor->setRestoreProgress(0.4);
    EXPECT_EQ(layer->mode(), PreviewProgressLayer::Mode::restore);
    ASSERT_TRUE(layer->panel());
    EXPECT_TRUE(layer->isVisible());
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layer->geometry(), column->content()->geometry());
    const QPoint corner = column->content()->geometry().topLeft() + QPoint(5, 5);  // beside the panel
    // childAt passes over widgets that let the mouse through, so finding the layer here shows that
    // it catches clicks beside its panel too.
    EXPECT_EQ(column->previewArea()->childAt(corner), layer);
    layer->panel()->cancelButton()->click();
    EXPECT_FALSE(editor->restoreProgress());  // the editor clears it itself

    // Cancelling removed the progress value, but processing is still on, so the layer stays
    // visible and changes mode.
    EXPECT_EQ(layer->mode(), PreviewProgressLayer::Mode::busy);
    EXPECT_FALSE(layer->panel());
    EXPECT_TRUE(layer->busyPlate()->isVisible());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The same point now reaches a widget inside the photo content, so the overlays can be used
    // under the ring.
    EXPECT_TRUE(column->content()->isAncestorOf(column->previewArea()->childAt(corner)));
    editor->setIsProcessing(false);
    EXPECT_FALSE(layer->isVisible());
}

TEST_F(PreviewColumnTest, TheMagnifierWaitsForAPhotoWithoutBeingSwitchedAgain) {
    // The wish is kept while there is nothing to magnify. Loading the photo creates the magnifier,
    // with no second change of the flag.
    workspace->setShowScreenMagnifier(true);
    EXPECT_FALSE(column->magnifier());
    openPhoto();
    ASSERT_TRUE(column->magnifier());
    EXPECT_TRUE(column->magnifier()->isActive());
    EXPECT_EQ(column->magnifier()->geometry(), column->content()->geometry());
    workspace->setShowScreenMagnifier(false);
    EXPECT_FALSE(column->magnifier());
}

TEST_F(PreviewColumnTest, EachToolChangeAndComparisonSwitchRefreshesTheMaskOnce) {
    openPhoto();
    editor->setSelectedTool(EditorTool::inpaint);
    editor->setInpaintBrushMode(InpaintBrushMode::brush);
    // One short stroke is enough to give the editor a mask; without a visible mask there would be
    // nothing to refresh.
    editor->beginInpaintStroke({100, 100});
    editor->endInpaintStroke();
    ASSERT_TRUE(editor->hasInpaintMask());
    ASSERT_TRUE(editor->inpaintMaskVisible());

    // Counts the refreshes that the fake operations log during one change, so those caused by the
    // stroke above are left out.
    const auto refreshesAfter = [&](auto change) {
        const std::size_t before = operations->overlayRefreshes.size();
        change();
        return operations->overlayRefreshes.size() - before;
    };
    EXPECT_EQ(refreshesAfter([&] { editor->setIsComparing(true); }), 1u);
    EXPECT_EQ(refreshesAfter([&] { editor->setIsComparing(false); }), 1u);
    // Leaving the inpaint tool asks for no refresh, while coming back to it asks for one.
    EXPECT_EQ(refreshesAfter([&] { editor->setSelectedTool(EditorTool::light); }), 0u);
    EXPECT_EQ(refreshesAfter([&] { editor->setSelectedTool(EditorTool::inpaint); }), 1u);
    EXPECT_EQ(refreshesAfter([&] { editor->setSelectedTool(EditorTool::inpaint); }), 0u);  // no change
}

}  // namespace
