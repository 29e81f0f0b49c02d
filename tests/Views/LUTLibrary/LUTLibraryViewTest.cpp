/*
 * Drives the LUT library window, its drop arithmetic and its download sheet, mostly through real
 * widgets found by object name. Files written to a work folder are imported into a store, the
 * window shows that store's rows, and button, key and move actions change them. The installer is a
 * stub that fails, so the download path runs up to its error alert. Alerts come and go through the
 * event loop, so the tests wait for a condition before touching them, and the flag for a declined
 * offer lives in the fixture's isolated defaults.
 */
#include "Views/LUTLibrary/LUTLibraryView.h"

#include "LUTLibrary/LUTStore.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Render/CubeFixtures.h"
#include "Support/TestSupport.h"
#include "Views/LUTLibrary/GMICCategoryPickerView.h"
#include "Views/LUTLibrary/GMICFlowSheetView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

using namespace quill;
using namespace quill::test;

namespace {

class LUTLibraryViewTest : public ::testing::Test {
protected:
    // Texts become their message keys, so expectations such as "lut.gmic.downloadFailed" hold in
    // whatever language the tests run. The switch outlasts a single test, hence the reset
    // afterwards.
    void SetUp() override { L10n::setKeysAsTextsForTesting(true); }
    void TearDown() override { L10n::resetForTesting(); }

    // Stands for a build with the pack whose download fails; nothing reaches the network or opens
    // a browser. Tests change single fields before passing the hooks on.
    LUTLibraryController::Hooks hooks() {
        LUTLibraryController::Hooks h;
        h.installer = [](const auto&, const auto&) -> LUTLibraryController::InstallResult {
            return std::unexpected(GMICFilmLUTInstaller::Error::downloadFailed);
        };
        h.openURL = [](const QUrl&) {};
        h.packAvailable = true;
        h.websiteURL = QUrl(QStringLiteral("https://example.org"));
        return h;
    }

    // Writes small valid cubes and imports them in one call, so the rows follow the order of the
    // names. A failed write returns from this helper, not from the calling test.
    void importLUTs(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            paths.append(work.file(name + QStringLiteral(".cube")));
            ASSERT_TRUE(writeFile(paths.back(), cubeText(2, identityColour)));
        }
        store.importFiles(paths);
    }

    QWidget* rowWidget(LUTLibraryView& view, int row) { return view.list()->itemWidget(view.list()->item(row)); }
    QString rowName(LUTLibraryView& view, int row) {
        return rowWidget(view, row)->findChild<QLabel*>(QStringLiteral("name"))->toolTip();
    }

    // The store is built from the library folder and the cache, so both are declared before it and
    // outlive it.
    IsolatedEnvironment env;
    TempDir work;
    TempDir library;
    LUTCubeCache cache;
    LUTStore store{library.path(), cache};
};

TEST_F(LUTLibraryViewTest, RowsOfADozenLUTsMoveAndDeleteThroughTheStore) {
    QStringList names;
    for (int i = 1; i <= 12; ++i) names.append(QStringLiteral("Film %1").arg(i, 2, 10, QChar(u'0')));
    importLUTs(names);
    const QString titled = work.file(QStringLiteral("titled.cube"));
    // The title carries markup and a control character; the row must show the first literally and
    // a space for the second.
    ASSERT_TRUE(writeFile(titled, "TITLE \"<b>Warm</b>\x01\"\n" + cubeText(2, identityColour)));
    store.importFiles({titled});

    LUTLibraryView view(store, hooks(), [](QWidget*) { return QStringList(); });
    EXPECT_EQ(view.minimumSize(), QSize(480, 440));
    EXPECT_EQ(view.size(), QSize(560, 560));
    ASSERT_EQ(view.list()->count(), 13);
    EXPECT_FALSE(rowWidget(view, 0)->findChild<QToolButton*>(QStringLiteral("moveUp"))->isEnabled());
    EXPECT_TRUE(rowWidget(view, 0)->findChild<QToolButton*>(QStringLiteral("moveDown"))->isEnabled());
    EXPECT_FALSE(rowWidget(view, 12)->findChild<QToolButton*>(QStringLiteral("moveDown"))->isEnabled());
    // Names from files are plain text, control characters replaced.
    EXPECT_EQ(rowWidget(view, 0)->findChild<QLabel*>(QStringLiteral("fileName"))->toolTip(), QStringLiteral("Film 01.cube"));
    auto* name = rowWidget(view, 12)->findChild<QLabel*>(QStringLiteral("name"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->toolTip(), QStringLiteral("<b>Warm</b> "));
    EXPECT_EQ(rowWidget(view, 12)->findChild<QLabel*>(QStringLiteral("fileName"))->toolTip(), QStringLiteral("titled.cube"));

    rowWidget(view, 0)->findChild<QToolButton*>(QStringLiteral("moveDown"))->click();
    EXPECT_EQ(rowName(view, 0), QStringLiteral("Film 02"));
    EXPECT_EQ(rowName(view, 1), QStringLiteral("Film 01"));

    // The target counts rows before the removal, so 13 means after the last of 13 rows. The moved
    // pair keeps its order: 03 … 12, titled, 02, 01.
    view.moveRows({0, 1}, 13);  // a drop of two rows at the end
    EXPECT_EQ(rowName(view, 0), QStringLiteral("Film 03"));
    EXPECT_EQ(rowName(view, 12), QStringLiteral("Film 01"));

    // Rows 0 and 2 hold 03 and 05, so 04 and 06 move up to the top.
    view.list()->item(0)->setSelected(true);
    view.list()->item(2)->setSelected(true);
    QTest::keyClick(view.list(), Qt::Key_Delete);
    ASSERT_EQ(view.list()->count(), 11);
    EXPECT_EQ(rowName(view, 0), QStringLiteral("Film 04"));
    EXPECT_EQ(rowName(view, 1), QStringLiteral("Film 06"));

    rowWidget(view, 0)->findChild<QToolButton*>(QStringLiteral("delete"))->click();
    EXPECT_EQ(view.list()->count(), 10);
}

TEST(LUTLibraryListTest, ADropLandsBeforeOrAfterTheRowUnderThePointer) {
    struct Case {
        int targetRow;
        bool below;
        int expected;
    };
    // With five rows, a drop below row 4 gives 4 + 1 = 5 and one above row 2 gives 2; no row (-1)
    // or one past the end (7) gives 5, the end.
    for (const Case& c : {Case{0, false, 0}, Case{0, true, 1}, Case{4, true, 5}, Case{2, false, 2},
                          Case{-1, false, 5}, Case{7, false, 5}}) {
        EXPECT_EQ(LUTLibraryList::dropOffset(c.targetRow, c.below, 5), c.expected) << c.targetRow << " " << c.below;
    }
}

TEST_F(LUTLibraryViewTest, AnEmptyLibraryShowsTheHintAndTheOfferUntilDeclined) {
    // Opening a pipe for reading normally blocks until there is a writer, so an import that opened
    // it blindly would hang the test.
    const QString fifo = work.file(QStringLiteral("x.cube"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QStringList chosen{fifo};
    auto view = std::make_unique<LUTLibraryView>(store, hooks(), [&](QWidget*) { return chosen; });
    view->show();
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("emptyHint"))->isVisible());
    ASSERT_TRUE(waitUntil([&] { return view->offerAlert() != nullptr; }));
    EXPECT_NE(view->offerAlert()->findChild<QPushButton*>(QStringLiteral("website")), nullptr);
    view->offerAlert()->findChild<QPushButton*>(QStringLiteral("noThanks"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->offerAlert() == nullptr; }));
    EXPECT_EQ(env.defaults().boolean(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey)), true);

    // A named pipe called "x.cube" is skipped at once, not waited on.
    view->openImportPanel();
    const LUTImportSkip pipe{QStringLiteral("x.cube"), LUTImportSkip::Reason::unreadable, std::nullopt};
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("status"))->text(),
              L10n::lutImportStatus(0, 1) + QLatin1Char('\n') + pipe.description());

    view.reset();
    LUTLibraryView again(store, hooks(), {});
    again.show();
    processEvents();
    // The condition can't come true: this simply runs the event loop for 50 ms, giving a repeated
    // offer the chance to appear.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(again.offerAlert(), nullptr);
}

// A build without the pack's address offers no download that can only fail: the
// empty hint says once that the pack is not in this build.
TEST_F(LUTLibraryViewTest, ABuildWithoutThePackSaysSoAndOffersNothing) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "with the pack" : "without the pack");
        // A stored refusal would hide the offer and make the two builds look alike.
        env.defaults().remove(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey));
        auto h = hooks();
        h.packAvailable = available;
        LUTLibraryView view(store, h, {});
        view.show();
        // Without the pack this waits out the full 500 ms, since absence can only be seen by
        // waiting.
        const bool offered = waitUntil([&] { return view.offerAlert() != nullptr; }, std::chrono::milliseconds(500));
        EXPECT_EQ(offered, available);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("emptyHint"))->text().contains(
                      QStringLiteral("lut.gmic.unavailable")),
                  !available);
    }
}

// Escape closes the window like "common.done", whichever of its parts holds the
// keyboard focus, once no offer stands in front of it: in a build without the
// pack, and after the offer was declined or a failed download's alert was
// dismissed (the focus comes back from the alert).
TEST_F(LUTLibraryViewTest, EscapeClosesTheWindowWhereverTheFocusIs) {
    // This parent is active first, so closing an alert has to bring the focus back to the library
    // window and not just to some window of the app.
    QWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    enum class Case { noPack, offerDeclined, downloadFailed, listFocused };
    // The store is shared by these passes, so the case that imports a LUT comes last and the
    // others see an empty library.
    for (const Case c : {Case::noPack, Case::offerDeclined, Case::downloadFailed, Case::listFocused}) {
        SCOPED_TRACE(int(c));
        // The failed download has the pack, so the offer must count as declined or its alert would
        // get in the way; the two cases without the pack get no offer anyway.
        env.defaults().set(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey), c == Case::downloadFailed);
        auto h = hooks();
        h.packAvailable = c == Case::offerDeclined || c == Case::downloadFailed;
        if (c == Case::listFocused) importLUTs({QStringLiteral("Warm")});
        LUTLibraryView view(store, h, {}, &mainWindow);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        if (c == Case::offerDeclined) {
            ASSERT_TRUE(waitUntil([&] { return view.offerAlert() != nullptr; }));
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.offerAlert()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // "lut.gmic.noThanks"
            // Both conditions matter: with the alert gone but the window not yet active, the next
            // Escape could go to the wrong widget.
            ASSERT_TRUE(waitUntil([&] { return view.offerAlert() == nullptr && QApplication::activeWindow() == &view; }));
            // The first Escape belongs to the alert and must not close the window behind it.
            EXPECT_TRUE(view.isVisible());
        }
        if (c == Case::downloadFailed) {
            view.controller().startGMICDownload();
            ASSERT_TRUE(waitUntil([&] { return view.errorAlert() != nullptr; }));
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.errorAlert()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // "common.done"
            ASSERT_TRUE(waitUntil([&] { return view.errorAlert() == nullptr && QApplication::activeWindow() == &view; }));
            EXPECT_TRUE(view.isVisible());
        }
        processEvents();
        EXPECT_EQ(view.offerAlert(), nullptr);
        if (c == Case::listFocused) view.list()->setFocus();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->window(), &view);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !view.isVisible(); }));
    }
}

TEST_F(LUTLibraryViewTest, AFailedDownloadClosesTheSheetAndShowsTheAlert) {
    LUTLibraryView view(store, hooks(), {});
    view.show();
    view.controller().startGMICDownload();
    // The progress page is up as soon as the call returns; the failure arrives later through the
    // event loop.
    ASSERT_NE(view.flowSheet(), nullptr);
    EXPECT_EQ(view.flowSheet()->currentPage(), 1);
    ASSERT_TRUE(waitUntil([&] { return view.errorAlert() != nullptr; }));
    EXPECT_EQ(view.flowSheet(), nullptr);
    EXPECT_EQ(view.errorAlert()->informativeText(), QStringLiteral("lut.gmic.downloadFailed"));
    EXPECT_EQ(view.errorAlert()->windowTitle(), QStringLiteral("lut.gmic.offerTitle"));
    view.errorAlert()->findChildren<QPushButton*>().front()->click();
    // Dismissing the alert must also clear the controller's error, not just hide the box.
    ASSERT_TRUE(waitUntil([&] { return !view.controller().gmicError(); }));
}

TEST_F(LUTLibraryViewTest, TheFlowSheetFollowsTheStepAndEscapeCancels) {
    // The content "x" is no valid cube, yet these files are counted further down. "Tri-X_+" is the
    // one that counts as a variant.
    for (const char* name : {"bw/Tri-X.cube", "bw/Tri-X_+.cube", "R&D/Lab.cube"}) {
        const QString path = work.file(QString::fromUtf8(name));
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeFile(path, "x"));
    }
    // The actions capture this counter and the list below by reference, so both are declared
    // before the sheet.
    int cancels = 0;
    std::vector<std::pair<QStringList, bool>> imports;
    GMICFlowSheetView::Actions actions;
    actions.onCancelProgress = [&] { ++cancels; };
    actions.onImportCategories = [&](const QStringList& folders, bool variants) { imports.push_back({folders, variants}); };
    GMICFlowSheetView sheet(std::move(actions));
    EXPECT_EQ(sheet.minimumSize(), QSize(420, 200));
    EXPECT_EQ(sheet.size(), QSize(480, 520));
    EXPECT_EQ(sheet.currentPage(), 0);

    sheet.setFlow(GMICFlowSheet::progress(QStringLiteral("Unpacking <i>now</i>")));
    sheet.show();
    EXPECT_EQ(sheet.currentPage(), 1);
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("Unpacking <i>now</i>"));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.findChild<QPushButton*>(QStringLiteral("cancelProgress"))->click();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(sheet.isVisible());  // the window closes it by clearing the flow

    sheet.setFlow(GMICFlowSheet::categories(work.path()));
    EXPECT_EQ(sheet.currentPage(), 2);
    GMICCategoryPickerView* picker = sheet.pickerView();
    ASSERT_NE(picker, nullptr);
    auto* import = picker->findChild<QPushButton*>(QStringLiteral("import"));
    // Waiting for the button means the categories are in place before the boxes are looked up.
    ASSERT_TRUE(waitUntil([&] { return import->isEnabled(); }));
    auto* other = picker->findChild<QCheckBox*>(QStringLiteral("category:R&D"));
    ASSERT_NE(other, nullptr);
    // Qt reads a single ampersand in a button text as a shortcut mark, so it is doubled to be
    // shown.
    EXPECT_EQ(other->text(), QStringLiteral("R&&D"));
    EXPECT_FALSE(other->isChecked());
    // "Tri-X" alone; the variant is left out until its box is ticked.
    EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("count:bw"))->text(), L10n::lutGmicCategoryCount(1));
    other->click();
    picker->findChild<QCheckBox*>(QStringLiteral("includeVariants"))->click();
    ASSERT_TRUE(waitUntil([&] {
        return picker->findChild<QLabel*>(QStringLiteral("count:bw"))->text() == L10n::lutGmicCategoryCount(2);
    }));
    import->click();
    ASSERT_EQ(imports.size(), 1u);
    const QDir dir(work.path());
    // "bw" was not clicked, so it was ticked from the start; the action gets full folder paths.
    EXPECT_EQ(imports[0].first, (QStringList{dir.filePath("bw"), dir.filePath("R&D")}));
    EXPECT_TRUE(imports[0].second);
}

}  // namespace
