/*
 * Tests how flags on the workspace model open and close the main window's sheets, and how closing
 * a sheet feeds back into the model. Setting a flag creates a dialog over the frame, and
 * dismissing that dialog clears the flag and the pending state that belongs to it. Further tests
 * follow other model changes outwards: to the menu generation, the global shell handlers, the
 * thumbnail reload token and the LUT library. Dialogs may be deleted later by the event loop, so
 * their disappearance is awaited through guarded pointers.
 */
#include "App/MainWindowSheets.h"
#include "App/ShellHandlers.h"
#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Platform/MacCommandMenuState.h"
#include "ShellFixture.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LUTSection.h"
#include "Views/Editor/LooksPanel.h"
#include "Views/Editor/PanelButton.h"
#include "Views/LUTLibrary/LUTLibraryView.h"
#include "Views/MainWindow/ExportScaleSheet.h"
#include "Views/MainWindow/MacBatchProgressSheet.h"
#include "Views/MainWindow/MacFileNameSheet.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace quill;
using namespace quill::test;

using Sheet = MainWindowSheets::Sheet;

class MainWindowSheetsTest : public ShellTest {
protected:
    void SetUp() override {
        page = openMain();
        ws = page->workspace();
    }
    // Gives null when the sheet is not open, which the tests use as proof that it has closed.
    QDialog* shown(Sheet sheet) { return page->sheets().dialog(sheet); }
    MacAppScene* page = nullptr;
    MacWorkspaceModel* ws = nullptr;
};

TEST_F(MainWindowSheetsTest, EachFlagOpensItsSheetOverTheFrameAndClosesIt) {
    using W = MacWorkspaceModel;
    // Setter and getter are stored as member function pointers, so one loop puts all five flags
    // through the same steps.
    const struct {
        Sheet sheet;
        void (W::*set)(bool);
        bool (W::*get)() const;
    } cases[] = {
        {Sheet::profileManager, &W::setShowProfileManager, &W::showProfileManager},
        {Sheet::batchProgress, &W::setShowBatchProgress, &W::showBatchProgress},
        {Sheet::fileName, &W::setShowFileNameSheet, &W::showFileNameSheet},
        {Sheet::exportScale, &W::setShowExportScaleSheet, &W::showExportScaleSheet},
        {Sheet::trashConfirm, &W::setShowTrashConfirm, &W::showTrashConfirm},
    };
    W* model = ws;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sheet));
        (model->*c.set)(true);
        QPointer<QDialog> dialog = shown(c.sheet);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), page->window());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        (model->*c.set)(false);
        // Clearing the flag closes the dialog, but the object may live on until the event loop
        // deletes it.
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
        // Closed by the user: the flag follows.
        (model->*c.set)(true);
        dialog = shown(c.sheet);
        ASSERT_TRUE(dialog);
        dialog->done(QDialog::Rejected);
        EXPECT_FALSE((model->*c.get)());
        // The lookup has to be empty straight after the dialog is done, without waiting for the
        // object's deletion.
        EXPECT_FALSE(shown(c.sheet));
    }
}

TEST_F(MainWindowSheetsTest, ClosingTheFileNameSheetAnyWayResetsItsState) {
    // All three values are set away from what is expected after closing, so each check below shows
    // a real reset.
    ws->setFileNameSheetMode(MacWorkspaceModel::FileNameSheetMode::duplicate);
    ws->setFileNameTargetURL(QStringLiteral("/p/a.jpg"));
    ws->setFileNameDraft(QStringLiteral("Copy of a.jpg"));
    ws->setShowFileNameSheet(true);
    auto* sheet = qobject_cast<MacFileNameSheet*>(shown(Sheet::fileName));
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(ws->showFileNameSheet());
    EXPECT_FALSE(ws->fileNameTargetURL());
    EXPECT_TRUE(ws->fileNameDraft().isEmpty());
    EXPECT_EQ(ws->fileNameSheetMode(), MacWorkspaceModel::FileNameSheetMode::rename);
}

TEST_F(MainWindowSheetsTest, TheBatchSheetIgnoresEscapeWhileTheBatchRuns) {
    ws->setShowBatchProgress(true);
    QPointer<QDialog> sheet = shown(Sheet::batchProgress);
    ASSERT_TRUE(qobject_cast<MacBatchProgressSheet*>(sheet.data()));
    QTest::keyClick(sheet, Qt::Key_Escape);  // Cancel while running
    // Escape only asks the batch to stop at this point. The flag and the sheet stay until the
    // batch reports that it has finished, and the second Escape then closes the sheet.
    EXPECT_TRUE(ws->batchCancelRequested());
    EXPECT_TRUE(ws->showBatchProgress());
    EXPECT_TRUE(sheet->isVisible());
    ws->setBatchFinished(true);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(ws->showBatchProgress());
}

TEST_F(MainWindowSheetsTest, TheExportSizeSheetHandsItsSizeOnOnlyWhenApplied) {
    ws->setShowExportScaleSheet(true);
    auto* sheet = qobject_cast<ExportScaleSheet*>(shown(Sheet::exportScale));
    ASSERT_TRUE(sheet);
    // A size is already pending when Cancel is clicked, so the check below shows that it is
    // dropped and not handed on.
    ws->setPendingExportPixels(ExportPixelSize{800, 600});
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(ws->showExportScaleSheet());
    EXPECT_FALSE(ws->pendingExportPixels());

    // Applied: the size is stored and the flag cleared; it is taken once the sheet has closed.
    ws->setShowExportScaleSheet(true);
    QPointer<QDialog> applied = shown(Sheet::exportScale);
    // Connected before the size is set, so the spy sees both changes: the value arriving and the
    // value being taken.
    QSignalSpy taken(ws, &MacWorkspaceModel::pendingExportPixelsChanged);
    ws->setPendingExportPixels(ExportPixelSize{800, 600});
    ws->setPendingExportScaleDraft(ExportScaleDraft{4, 3});
    ws->setShowExportScaleSheet(false);
    EXPECT_TRUE(waitUntil([&] { return applied.isNull(); }));
    EXPECT_FALSE(ws->pendingExportPixels());
    EXPECT_FALSE(ws->pendingExportScaleDraft());
    EXPECT_EQ(taken.count(), 2);  // set, then taken
}

TEST_F(MainWindowSheetsTest, TheTrashConfirmationNamesTheFilesAndCancelKeepsThem) {
    ws->setPendingTrashURLs({QStringLiteral("/p/IMG_7.jpg")});
    ws->setShowTrashConfirm(true);
    auto* box = qobject_cast<QMessageBox*>(shown(Sheet::trashConfirm));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), L10n::text("mac.moveToTrashConfirmTitle"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("IMG_7.jpg")));
    ASSERT_EQ(box->buttons().size(), 2);
    // The button is looked up by role because a message box arranges its buttons to suit the
    // platform.
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::RejectRole) cancel = b;
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), L10n::text("common.cancel"));
    cancel->click();
    EXPECT_FALSE(ws->showTrashConfirm());
    EXPECT_TRUE(ws->pendingTrashURLs().empty());

    ws->setPendingTrashURLs({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")});
    ws->setShowTrashConfirm(true);
    box = qobject_cast<QMessageBox*>(shown(Sheet::trashConfirm));
    ASSERT_TRUE(box);
    // With several files the text gives their number; the single file above was given by name.
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("3")));
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::DestructiveRole) {
            EXPECT_EQ(b->text(), L10n::text("mac.moveToTrash"));
            b->click();
        }
    EXPECT_FALSE(ws->showTrashConfirm());
    // The pending list is emptied whichever way the question is answered, so a later confirmation
    // cannot inherit old files.
    EXPECT_TRUE(ws->pendingTrashURLs().empty());
}

TEST_F(MainWindowSheetsTest, SheetFlagsAndTheSelectionRaiseTheMenuGeneration) {
    // Created after the fixture has opened the window, so changes made during opening are not
    // counted.
    QSignalSpy generation(&MacCommandMenuState::shared(), &MacCommandMenuState::generationChanged);
    ws->setShowProfileManager(true);
    ws->setShowBatchProgress(true);
    ws->setSelectedImageURLs({QStringLiteral("/p/a.jpg")});
    ws->setShowFileNameSheet(true);  // not one the menus read
    EXPECT_EQ(generation.count(), 3);
}

TEST_F(MainWindowSheetsTest, TheShellHandlersBelongToTheWindowShownLast) {
    MacAppScene* tab = manager->openNewMainWindowTab();
    ASSERT_TRUE(ShellHandlers::newMainWindowTabHandler());
    SceneManager::makeKey(page);  // the other window key: the handlers stay the tab's
    waitActive(page->window());
    // The frame holds the page and the tab, so this is 2 and the handler's new tab makes it 3.
    const int before = page->frame()->pages().size();
    ShellHandlers::newMainWindowTabHandler()();
    EXPECT_EQ(page->frame()->pages().size(), before + 1);
    EXPECT_TRUE(page->frame()->pages().contains(tab));

    ShellHandlers::openPreferences();
    // The window is looked up again on every pass, since it may not exist yet when the handler
    // returns.
    EXPECT_TRUE(waitUntil([&] {
        QWidget* preferences = manager->singleWindow(QStringLiteral("quillmarrow-preferences"));
        return preferences && preferences->isVisible();
    }));
}

TEST(MacAppSceneSize, TheMinimumContentSizeFitsTheScreen) {
    // 1100 by 700 is kept when both sides fit, including an exact fit. Otherwise the result is
    // zero, which sets no minimum: 1024 by 740 is tall enough but too narrow.
    EXPECT_EQ(MacAppScene::minimumContentSize(QSize(1400, 860)), QSize(1100, 700));
    EXPECT_EQ(MacAppScene::minimumContentSize(QSize(1100, 700)), QSize(1100, 700));
    EXPECT_EQ(MacAppScene::minimumContentSize(QSize(1024, 740)), QSize(0, 0));
    EXPECT_EQ(MacAppScene::minimumContentSize(QSize(800, 600)), QSize(0, 0));
}

TEST_F(MainWindowSheetsTest, ClosingThePhotoTurnsTheMagnifierOffAndRaisesTheGeneration) {
    const auto editor = ws->editor().viewModel();
    ASSERT_TRUE(editor);
    QImage photo(4, 4, QImage::Format_RGBA8888);
    photo.fill(Qt::gray);
    QSignalSpy generation(&MacCommandMenuState::shared(), &MacCommandMenuState::generationChanged);
    ws->setShowScreenMagnifier(true);
    editor->setOriginalImage(photo);
    EXPECT_TRUE(ws->showScreenMagnifier());  // opening leaves it
    // A null image counts as closing the photo, and the magnifier flag goes with it.
    editor->setOriginalImage(QImage());
    EXPECT_FALSE(ws->showScreenMagnifier());
    EXPECT_EQ(generation.count(), 2);
}

TEST_F(MainWindowSheetsTest, BecomingActiveReloadsThumbnailsOnlyWhenAsked) {
    // The signal is emitted by hand, so the test does not depend on the desktop really activating
    // the program. With no reload requested, becoming active leaves the token at 0.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(ws->thumbnailReloadToken(), 0);
    ws->setThumbnailsNeedReload(true);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(ws->thumbnailReloadToken(), 0);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(ws->thumbnailReloadToken(), 1);
    // The request is used up by the reload, so it does not carry over to the next activation.
    EXPECT_FALSE(ws->thumbnailsNeedReload());
}

// The looks panel's "Manage LUTs…" in a real window: the LUT library opens over
// the window each time it is asked, and not twice when the menu opened it.
TEST_F(MainWindowSheetsTest, ManageLUTsInTheLooksPanelOpensTheLibraryEveryTime) {
    EditorViewModel& editor = *ws->editor().viewModel();
    // The looks panel is reached through a loaded image and the selected tool, so both are set
    // before it is looked up.
    EditorViewModel::LoadRequest request;
    request.image = greyImage();
    editor.loadImage(request);
    editor.setSelectedTool(EditorTool::looks);
    auto* panels = page->window()->findChild<EditorToolPanels*>();
    ASSERT_TRUE(panels);
    ASSERT_TRUE(panels->looksPanel());
    QAbstractButton* manage = panels->looksPanel()->lutSection()->manageButton();
    // Counts visible libraries that are direct children of the window; one that is hidden and
    // waiting for deletion is left out.
    const auto libraries = [&] {
        QList<LUTLibraryView*> shown;
        for (auto* view : page->window()->findChildren<LUTLibraryView*>(Qt::FindDirectChildrenOnly))
            if (view->isVisible()) shown << view;
        return shown;
    };
    // The second round shows that rejecting the library resets its state; if the flag stayed set,
    // another click would change nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        manage->click();
        ASSERT_EQ(libraries().size(), 1);
        const QPointer<LUTLibraryView> library = libraries().front();
        EXPECT_EQ(library->windowModality(), Qt::WindowModal);
        library->reject();
        EXPECT_TRUE(waitUntil([&] { return library.isNull(); }));
    }
    ws->setShowLUTManager(true);  // the menu command
    ASSERT_EQ(libraries().size(), 1);
    // The library is already open through the flag, so the button must not add a second one.
    manage->click();
    EXPECT_EQ(libraries().size(), 1);
}
