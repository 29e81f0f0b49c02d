/*
 * Checks how chip buttons are sized in a row and what may change their selection. ChipRow puts
 * chips into a shown widget and activates the layout, so the tests read the widths the layout
 * really gives. Selection is then changed through setSelected and compared with what a mouse click
 * does.
 */
#include "Views/Shell/SegmentChipButton.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace quill;

namespace {

// `row` must stay declared before `layout`, which is built on it. The chips become children of
// `row`, which deletes them; the vector only points to them.
struct ChipRow {
    QWidget row;
    QHBoxLayout* layout = new QHBoxLayout(&row);
    std::vector<SegmentChipButton*> chips;

    ChipRow(std::initializer_list<const char*> labels, bool expands, int width) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        for (const char* label : labels) {
            chips.push_back(new SegmentChipButton(QString::fromUtf8(label), expands));
            layout->addWidget(chips.back());
        }
        // The stretch takes up the spare width, which would otherwise be shared out among the
        // chips or the gaps between them.
        if (!expands) layout->addStretch(1);
        row.resize(width, 40);
        row.show();
        layout->activate();
    }
};

}  // namespace

TEST(SegmentChipButton, ExpandingChipsShareTheRowAndFixedChipsFitTheirLabel) {
    ChipRow expanding({"Off", "2×", "A much longer label"}, true, 420);
    const int first = expanding.chips[0]->width();
    // Two gaps of 6 leave 420 - 12 = 408 pixels, 136 for each of the three chips; one pixel is
    // allowed for rounding.
    for (const SegmentChipButton* chip : expanding.chips) EXPECT_NEAR(chip->width(), first, 1);

    ChipRow fixed({"Off", "A much longer label"}, false, 420);
    for (SegmentChipButton* chip : fixed.chips) {
        const QFontMetrics metrics(chip->font());
        EXPECT_NEAR(chip->width(), metrics.horizontalAdvance(chip->text()) + 20, 1) << chip->text().toStdString();
    }
}

TEST(SegmentChipButton, SelectingKeepsTheGeometryAndOnlyTheOwnerChangesTheSelection) {
    ChipRow row({"Circular", "Hexagonal"}, false, 400);
    SegmentChipButton* chip = row.chips[0];
    // Bold text is usually wider, so room for it has to be reserved before the chip is selected.
    // The geometry is therefore recorded after this call.
    chip->setBoldWhenSelected(true);
    row.layout->activate();
    const QRect before = chip->geometry();
    const QRect neighbour = row.chips[1]->geometry();
    EXPECT_FALSE(chip->isChecked());
    EXPECT_EQ(SegmentChipChrome::outlineColor(chip->palette(), false).alpha(), 0);

    chip->setSelected(true);
    row.layout->activate();
    EXPECT_EQ(chip->geometry(), before);
    EXPECT_EQ(row.chips[1]->geometry(), neighbour);
    EXPECT_TRUE(chip->isChecked());  // the accessible "selected" state
    EXPECT_GT(SegmentChipChrome::outlineColor(chip->palette(), true).alpha(), 0);

    QSignalSpy clicks(chip, &QAbstractButton::clicked);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(chip->isSelected());  // a click does not toggle it
    chip->setSelected(false);
    EXPECT_FALSE(chip->isChecked());
}

TEST(SegmentChipButton, ShrinkingLabelsLowerTheMinimumWidth) {
    SegmentChipButton chip(QStringLiteral("Long edge length"), true);
    const int full = chip.minimumSizeHint().width();
    chip.setMinimumTextScale(0.8);
    EXPECT_LT(chip.minimumSizeHint().width(), full);
    // Only the label shrinks, not the 20 pixels around it: a full width of 120 may go down to 100
    // × 0.8 + 20 = 100.
    EXPECT_GE(chip.minimumSizeHint().width(), int((full - 20) * 0.8) + 20);
}
