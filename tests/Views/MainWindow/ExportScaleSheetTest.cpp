/*
 * Opens an ExportScaleSheet over a test window and works it with simulated keys and clicks,
 * checking the widgets and the workspace model side by side. The draft in the model is the state
 * both share: edits in the sheet land there, and the fields and the result label are compared with
 * it. Return leaves the chosen size in pendingExportPixels, Escape leaves that empty, and both
 * clear the model's flag for showing the sheet.
 */
#include "Views/MainWindow/ExportScaleSheet.h"

#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Support/ShownKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// Starts from a 4000 × 3000 draft, so the 4:3 ratio is behind the sizes expected below. The draft
// is set before the sheet is built, because the sheet is checked against it as soon as it opens.
struct Fixture {
    test::WorkspaceFixture workspaces;
    std::shared_ptr<MacWorkspaceModel> model = workspaces.make();
    QWidget window;
    QPointer<ExportScaleSheet> sheet;

    Fixture() {
        model->setExportScaleDraft(ExportScaleDraft(4000, 3000));
        model->setShowExportScaleSheet(true);
        window.resize(500, 400);
        window.show();
        sheet = new ExportScaleSheet(model, &window);
        sheet->open();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and so cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    // Runs before the members are destroyed, so the sheet goes while its parent window and the
    // model still exist. The QPointer is null if the sheet has already been deleted, and deleting
    // null does nothing.
    ~Fixture() { delete sheet; }
    ExportPixelSize size() const { return {model->exportScaleDraft().width, model->exportScaleDraft().height}; }
    // Selecting everything first makes the typed text replace the old number instead of adding to
    // it. Tab then takes the focus away, which makes the line edit report that editing has
    // finished.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);  // editing finished
    }
};

}  // namespace

TEST(ExportScaleSheet, ShowsNoLookupKeyAsItsText) {
    Fixture f;
    // Joining the keys into one string makes a failure print the offending keys, not just their
    // number.
    EXPECT_EQ(test::shownLookupKeys(*f.sheet).join(QStringLiteral(", ")).toStdString(), "");
}

TEST(ExportScaleSheet, ShowsTheDraftAndEachEditReplacesItOnce) {
    Fixture f;
    EXPECT_EQ(QApplication::focusWidget(), f.sheet->widthField());
    EXPECT_EQ(f.sheet->widthField()->text(), QStringLiteral("4000"));
    EXPECT_EQ(f.sheet->heightField()->text(), QStringLiteral("3000"));
    EXPECT_EQ(f.sheet->presetPicker()->currentText(), L10n::text("exportScale.custom"));
    EXPECT_TRUE(f.sheet->keepProportionsBox()->isChecked());
    EXPECT_EQ(f.sheet->resultLabel()->text(), L10n::exportScaleResult(4000, 3000, 100));
    EXPECT_EQ(f.sheet->presetPicker()->itemText(5), QStringLiteral("1920 \u00D7 1920"));

    QSignalSpy changed(f.model.get(), &MacWorkspaceModel::exportScaleDraftChanged);
    // Changing the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand. The draft must still change once for the two steps
    // together.
    f.sheet->presetPicker()->setCurrentIndex(5);
    Q_EMIT f.sheet->presetPicker()->activated(5);
    EXPECT_EQ(changed.count(), 1);
    // Fitting 4000 × 3000 into a 1920 square scales by 0.48, and 3000 × 0.48 is 1440.
    EXPECT_EQ(f.size(), (ExportPixelSize{1920, 1440}));
    EXPECT_EQ(f.sheet->heightField()->text(), QStringLiteral("1440"));

    // The rows run in order on one sheet, so "abc" expects the 1 × 1 left by "0". A side is held
    // between 1 and 16000, and 16000 at 4:3 gives a height of 12000. "1000" giving 750 right after
    // 1 × 1 shows that the ratio comes from the original size, not from the rounded draft.
    const struct {
        const char* typed;
        ExportPixelSize size;
    } widths[] = {
        {"99999999999999999999", {16000, 12000}},  // too long for 64 bits: the largest side
        {"0", {1, 1}},
        {"abc", {1, 1}},  // not a number: nothing changes
        {"1000", {1000, 750}},
    };
    for (const auto& w : widths) {
        SCOPED_TRACE(w.typed);
        f.type(f.sheet->widthField(), QString::fromLatin1(w.typed));
        EXPECT_EQ(f.size(), w.size);
        EXPECT_EQ(f.sheet->widthField()->text(), QString::number(w.size.width));
        // A typed size ends the 1920 preset chosen above.
        EXPECT_EQ(f.model->exportScaleDraft().preset, ExportFitPreset::custom());
    }
    QCheckBox* keep = f.sheet->keepProportionsBox();
    QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(8, keep->height() / 2));  // on the box, not past its text
    EXPECT_FALSE(f.model->exportScaleDraft().keepProportions);
    f.type(f.sheet->heightField(), QStringLiteral("20000"));
    // With proportions off, 20000 is cut to 16000 and the width stays at 1000.
    EXPECT_EQ(f.size(), (ExportPixelSize{1000, 16000}));
}

// The other side and the resulting size follow each keystroke, before Tab or
// Return; the field typed in keeps what was typed until editing finishes.
TEST(ExportScaleSheet, TheHeightAndTheResultFollowTheWidthAsItIsTyped) {
    Fixture f;
    QLineEdit* width = f.sheet->widthField();
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("2"));
    EXPECT_EQ(f.size().width, 2);
    QTest::keyClicks(width, QStringLiteral("000"));
    EXPECT_EQ(f.size(), (ExportPixelSize{2000, 1500}));
    EXPECT_EQ(width->text(), QStringLiteral("2000"));
    EXPECT_EQ(f.sheet->heightField()->text(), QStringLiteral("1500"));
    // 50 is the percentage of the original width: 2000 of 4000.
    EXPECT_EQ(f.sheet->resultLabel()->text(), L10n::exportScaleResult(2000, 1500, 50));
    QTest::keyClick(width, Qt::Key_Backspace);  // "200"
    QTest::keyClick(width, Qt::Key_Backspace);
    QTest::keyClick(width, Qt::Key_Backspace);
    QTest::keyClick(width, Qt::Key_Backspace);  // empty: the draft waits
    EXPECT_EQ(width->text(), QString());
    // Deleting passes through 200, 20 and 2 before the field is empty, so 2 is the last number the
    // draft took.
    EXPECT_EQ(f.size().width, 2);
    QTest::keyClicks(width, QStringLiteral("0"));
    EXPECT_EQ(width->text(), QStringLiteral("0")) << "the typed text is not replaced while typing";
    QTest::keyClick(width, Qt::Key_Tab);
    EXPECT_EQ(width->text(), QStringLiteral("1"));
    EXPECT_EQ(f.size().width, 1);
}

TEST(ExportScaleSheet, SeveralSelectedPhotosShowTheirCountInsteadOfTheResult) {
    Fixture f;
    std::vector<ImageFileItem> items;
    // Adding 3 to the pointer skips "/p/", which leaves "a.jpg" as the name.
    for (const char* name : {"/p/a.jpg", "/p/b.jpg"})
        items.push_back({QString::fromLatin1(name), QString::fromLatin1(name), QString::fromLatin1(name + 3), {}, {}});
    f.model->setImageFiles(items);
    // The sheet is already open here, so its label has to follow a change of selection.
    f.model->setSelectedImageURLs({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg")});
    EXPECT_EQ(f.sheet->resultLabel()->text(), L10n::exportScaleAppliedToCount(2));
}

TEST(ExportScaleSheet, EscapeCancelsAndReturnAppliesWhatWasTyped) {
    {
        Fixture f;
        // A size is already pending, so the check below shows that cancelling clears it.
        f.model->setPendingExportPixels(ExportPixelSize{5, 5});
        f.sheet->widthField()->setText(QStringLiteral("12"));  // typed, then cancelled
        QTest::keyClick(f.sheet->widthField(), Qt::Key_Escape);
        EXPECT_EQ(f.model->exportScaleDraft().width, 4000);
        EXPECT_FALSE(f.model->showExportScaleSheet());
        EXPECT_FALSE(f.model->pendingExportPixels());
        EXPECT_FALSE(f.sheet->isVisible());
    }
    Fixture f;
    f.sheet->widthField()->selectAll();
    QTest::keyClicks(f.sheet->widthField(), QStringLiteral("2000"));
    QTest::keyClick(f.sheet->widthField(), Qt::Key_Return);  // committed before OK
    EXPECT_FALSE(f.model->showExportScaleSheet());
    EXPECT_EQ(f.model->pendingExportPixels(), (ExportPixelSize{2000, 1500}));
}
