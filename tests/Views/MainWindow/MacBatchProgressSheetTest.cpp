/*
 * Checks that the batch sheet and the workspace model stay in step. The tests write batch fields
 * on the model and read the labels, bar and button back from the open sheet, with no refresh call
 * in between. Keys and clicks then go the other way, from the sheet into the model's cancel and
 * display flags. A shared fixture puts a running batch at 2 of 5 on screen first.
 */
#include "Views/MainWindow/MacBatchProgressSheet.h"

#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Support/ShownKeys.h"
#include "Views/Shell/AppTheme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quill;

namespace {

struct ProgressSheetFixture {
    test::WorkspaceFixture workspaces;
    std::shared_ptr<MacWorkspaceModel> model = workspaces.make();
    QWidget window;
    QPointer<MacBatchProgressSheet> sheet;

    ProgressSheetFixture() {
        // The fields are filled before the sheet exists, so it has to read its first state from
        // the model and not wait for change signals.
        model->setBatchProfileName(QStringLiteral("Warm prints"));
        model->setBatchTotal(5);
        model->setBatchCurrent(2);
        model->setBatchFileName(QStringLiteral("IMG_0002.jpg"));
        model->setShowBatchProgress(true);
        window.resize(500, 400);
        window.show();
        sheet = new MacBatchProgressSheet(model, &window);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    // Runs before the members are destroyed, so the sheet goes while its parent window and the
    // model are still alive. If the sheet is already gone the QPointer is null, and deleting null
    // does nothing.
    ~ProgressSheetFixture() { delete sheet; }
};

}  // namespace

TEST(MacBatchProgressSheet, TitleProfileAndFileLinesFollowTheFields) {
    ProgressSheetFixture f;
    EXPECT_EQ(f.sheet->titleLabel()->text(), L10n::text("batch.title"));
    EXPECT_EQ(test::shownLookupKeys(*f.sheet).join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(f.sheet->profileLabel()->text(), L10n::batchProfileLabel(QStringLiteral("Warm prints")));
    EXPECT_TRUE(f.sheet->profileLabel()->isVisible());
    EXPECT_TRUE(f.sheet->fileLabel()->isVisible());
    EXPECT_EQ(f.sheet->countLabel()->text(), L10n::batchProgress(2, 5));
    // Measured with both optional lines visible; the height check below subtracts from it.
    const int withLines = f.sheet->sizeHint().height();

    f.model->setBatchSheetTitle(L10n::text("common.export"));
    f.model->setBatchProfileName(QString());
    f.model->setBatchFileName(QString());
    EXPECT_EQ(f.sheet->titleLabel()->text(), L10n::text("common.export"));
    EXPECT_FALSE(f.sheet->profileLabel()->isVisible());
    EXPECT_FALSE(f.sheet->fileLabel()->isVisible());
    // Each line goes with its gap of 16.
    EXPECT_EQ(f.sheet->sizeHint().height(),
              withLines - f.sheet->profileLabel()->sizeHint().height() - f.sheet->fileLabel()->sizeHint().height() - 32);

    // A long name: at most two lines, the rest elided.
    const QString longName = QString(200, QLatin1Char('x')) + QStringLiteral(".jpg");
    // The name has no space to break at, so the break falls inside the word. One newline means two
    // lines, and U+2026 is the ellipsis that ends the second.
    const QString shown = MacBatchProgressSheet::twoLineText(longName, f.sheet->fileLabel()->font(), 332);
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_EQ(MacBatchProgressSheet::twoLineText(QStringLiteral("a.jpg"), f.sheet->fileLabel()->font(), 332),
              QStringLiteral("a.jpg"));
}

TEST(MacBatchProgressSheet, TheBarNeverLeavesItsRange) {
    ProgressSheetFixture f;
    // An empty batch gets a maximum of 1, because a QProgressBar with a range of 0 to 0 shows a
    // busy animation. Seven of five stops at 5, and minus one is raised to 0.
    const struct {
        int current, total, maximum, value;
    } cases[] = {{0, 0, 1, 0}, {7, 5, 5, 5}, {-1, 3, 3, 0}, {2, 5, 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " of " << c.total);
        // The sheet is kept between cases, so mixed states pass through as well: setting the total
        // to 3 while the current value is still 7.
        f.model->setBatchTotal(c.total);
        f.model->setBatchCurrent(c.current);
        EXPECT_EQ(f.sheet->progressBar()->maximum(), c.maximum);
        EXPECT_EQ(f.sheet->progressBar()->value(), c.value);
    }
}

TEST(MacBatchProgressSheet, CancelWhileRunningThenDoneWhenFinished) {
    ProgressSheetFixture f;
    QSignalSpy cancelled(f.model.get(), &MacWorkspaceModel::batchCancelRequestedChanged);
    EXPECT_EQ(f.sheet->button()->text(), L10n::text("common.cancel"));
    QTest::keyClick(f.sheet, Qt::Key_Return);  // nothing while running
    EXPECT_EQ(cancelled.count(), 0);
    // Escape and the click both ask to cancel, but the flag changes once, so the spy counts 1.
    QTest::keyClick(f.sheet, Qt::Key_Escape);  // Escape is Cancel, the sheet stays
    QTest::mouseClick(f.sheet->button(), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(f.model->batchCancelRequested());
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_EQ(f.sheet->button()->text(), L10n::text("common.cancel"));
    EXPECT_EQ(f.sheet->countLabel()->text(), L10n::batchProgress(2, 5));

    // While the cancel flag is set, a finished batch reads as cancelled, with 1 completed out of
    // 5.
    f.model->setBatchCompletedCount(1);
    f.model->setBatchFinished(true);
    f.model->setBatchFileName(QString());
    EXPECT_EQ(f.sheet->countLabel()->text(), L10n::batchCancelled(1, 5));
    EXPECT_FALSE(f.sheet->fileLabel()->isVisible());
    EXPECT_EQ(f.sheet->button()->text(), L10n::text("common.done"));
    EXPECT_TRUE(f.sheet->button()->isDefault());
    // With the flag cleared the same run reads as a normal end: 1 completed and 2 failed.
    f.model->setBatchCancelRequested(false);
    f.model->setBatchFailedCount(2);
    EXPECT_EQ(f.sheet->countLabel()->text(), L10n::batchFinished(1, 2));

    QTest::keyClick(f.sheet, Qt::Key_Escape);  // Escape after the run is Done
    EXPECT_FALSE(f.model->showBatchProgress());
    EXPECT_FALSE(f.model->batchFinished());
    EXPECT_FALSE(f.sheet->isVisible());
    // Done resets the two display flags but leaves the completed count alone.
    EXPECT_EQ(f.model->batchCompletedCount(), 1);
}

TEST(MacBatchProgressSheet, ReturnAfterTheRunIsDone) {
    ProgressSheetFixture f;
    f.model->setBatchFinished(true);
    f.sheet->button()->setFocus();
    QTest::keyClick(f.sheet, Qt::Key_Return);
    EXPECT_FALSE(f.model->showBatchProgress());
}
