/*
 * Works the file name sheet through its text field and checks how field, draft and OK button
 * depend on each other. Typed text goes into the model's draft, the draft's validity decides
 * whether OK is enabled, and Return starts the operation, whose failure comes back as status text
 * and a beep. The fixture makes two real files, so that renaming one can collide with the other.
 */
#include "Views/MainWindow/MacFileNameSheet.h"

#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quill;

namespace {

struct SheetFixture {
    test::WorkspaceFixture workspaces;
    test::TempDir dir;
    std::shared_ptr<MacWorkspaceModel> model = workspaces.make();
    QWidget window;

    SheetFixture() {
        for (const char* name : {"a.jpg", "taken.jpg"}) {
            QFile file(dir.file(QString::fromLatin1(name)));
            (void)file.open(QIODevice::WriteOnly);
        }
        // Target, draft and mode flag are in place before open() builds the sheet, which takes its
        // first text from the draft.
        model->setFileNameTargetURL(dir.file(QStringLiteral("a.jpg")));
        model->setFileNameDraft(QStringLiteral("a.jpg"));
        model->setShowFileNameSheet(true);
        window.resize(500, 400);
        window.show();
    }
    MacFileNameSheet* open() {
        auto* sheet = new MacFileNameSheet(model, &window);
        // The sheet frees itself once closed, so callers must not delete the returned pointer or
        // use it after closing. A sheet still open at the end goes with its parent window.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }
};

}  // namespace

TEST(MacFileNameSheet, ShowsTheDraftFocusedAndTitledByMode) {
    SheetFixture f;
    MacFileNameSheet* sheet = f.open();
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("a.jpg"));
    // Focus arrives through the event loop, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return sheet->nameField()->hasFocus(); }));
    EXPECT_EQ(sheet->title(), L10n::text("mac.renameTitle"));
    EXPECT_EQ(sheet->width(), 360);
    f.model->setFileNameSheetMode(MacWorkspaceModel::FileNameSheetMode::duplicate);
    EXPECT_EQ(sheet->title(), L10n::text("mac.duplicateTitle"));
}

TEST(MacFileNameSheet, TypingEditsTheDraftAndOkFollowsItsValidity) {
    SheetFixture f;
    MacFileNameSheet* sheet = f.open();
    QLineEdit* field = sheet->nameField();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(f.model->fileNameDraft().isEmpty());
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    // Blanks, the two directory names and names with a slash or colon are refused, yet the draft
    // keeps them exactly as typed.
    for (const char* text : {"  ", ".", "..", "a/b.jpg", "a:b.jpg"}) {
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(text));
        EXPECT_EQ(f.model->fileNameDraft(), QString::fromLatin1(text));
        EXPECT_FALSE(sheet->okButton()->isEnabled()) << text;
    }
    field->clear();
    // Spaces around an otherwise good name do not make it invalid.
    QTest::keyClicks(field, QStringLiteral(" photo.jpg "));
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    // A change made elsewhere shows in the field.
    f.model->setFileNameDraft(QStringLiteral("b.png"));
    EXPECT_EQ(field->text(), QStringLiteral("b.png"));
}

TEST(MacFileNameSheet, ReturnCommitsOnlyAValidNameAndKeepsTheSheetOpen) {
    SheetFixture f;
    MacFileNameSheet* sheet = f.open();
    QSignalSpy finished(sheet, &QDialog::finished);
    // An invalid name stops at the sheet: no operation runs, so there is neither a status text nor
    // a beep.
    f.model->setFileNameDraft(QStringLiteral("a:b.jpg"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(f.model->statusText());
    EXPECT_EQ(f.workspaces.ui->beeps, 0);

    // This name is valid in itself, so Return goes through and the operation fails on the existing
    // file. The sheet stays open with the name in place for another try.
    f.model->setFileNameDraft(QStringLiteral("taken.jpg"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    test::processEvents();
    EXPECT_EQ(f.model->statusText(), L10n::text("mac.renameExists"));
    EXPECT_EQ(f.workspaces.ui->beeps, 1);  // exactly one operation ran
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("taken.jpg"));
    EXPECT_EQ(finished.count(), 0);
}

TEST(MacFileNameSheet, EscapeClosesTheSheet) {
    SheetFixture f;
    QPointer<MacFileNameSheet> sheet = f.open();
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
    // The pointer turns null when the sheet is deleted, which happens on a later turn than the
    // finished signal.
    EXPECT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
}
