/*
 * Checks the picker that shows a strip of chips and one slider for the chosen adjustment, and the
 * switch that puts it into the light panel. Choosing a chip only changes which slider is shown,
 * while dragging that slider sends values to the view model as a single undo entry. The dots on
 * the chips follow the model's values. Most tests use PickerFixture; the last one goes through
 * EditorToolPanels.
 */
#include "Views/Editor/CompactAdjustmentPicker.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/LightPanel.h"

#include "Editor/EditorViewModel.h"

#include "SliderTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace quill;

namespace {

struct PickerFixture {
    std::shared_ptr<EditorViewModel> model = EditorViewModel::create();
    // The order of these members counts: commands is built from model, and picker from both.
    // Destruction runs the other way, so the picker goes first.
    EditorModelPanelCommands commands{model};
    CompactAdjustmentPicker picker;

    explicit PickerFixture(QString selected, std::vector<AdjustmentControl> controls = LightPanel::lightControls())
        : picker(std::move(controls), model, commands, std::move(selected)) {
        picker.resize(280, 160);
        picker.show();
    }
};

}  // namespace

TEST(CompactAdjustmentPicker, TheShownSliderAndTheSelectedChip) {
    // What is asked for, what the slider then shows, and which chip is checked; an empty
    // checkedChip means none.
    struct Case {
        QString selected;
        QString shown;
        QString checkedChip;
    };
    // An unknown id falls back to the exposure slider but checks no chip, whereas an empty id
    // counts as choosing exposure and checks its chip.
    for (const auto& c : {Case{"contrast", "contrast", "contrast"}, Case{"nope", "exposure", ""},
                          Case{"", "exposure", "exposure"}}) {
        PickerFixture f(c.selected);
        ASSERT_NE(f.picker.slider(), nullptr);
        EXPECT_EQ(f.picker.shownControl()->id, c.shown) << c.selected.toStdString();
        EXPECT_EQ(f.picker.slider()->titleLabel()->text(), f.picker.shownControl()->title);
        for (const auto& control : LightPanel::lightControls())
            EXPECT_EQ(f.picker.chip(control.id)->isChecked(), control.id == c.checkedChip) << control.id.toStdString();
    }
    // With no controls there is nothing to fall back to, so slider and control are null and
    // callers must test for that.
    PickerFixture empty({}, {});
    EXPECT_EQ(empty.picker.slider(), nullptr);
    EXPECT_EQ(empty.picker.shownControl(), nullptr);
    EXPECT_TRUE(empty.picker.selectedID().isEmpty());

    PickerFixture f("contrast");
    EXPECT_EQ(f.picker.strip()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* chip = f.picker.chip("shadows");
    EXPECT_EQ(chip->accessibleName(), f.picker.chip("shadows")->text());
    EXPECT_EQ(chip->width(), 64);
}

TEST(CompactAdjustmentPicker, ModifiedDots) {
    PickerFixture f("exposure");
    // A dot needs a size above 0.005, the limit itself excluded. Putting 0.005 after the two lit
    // cases also shows that the dot goes out again.
    const std::pair<double, bool> cases[] = {{0.004, false}, {0.006, true}, {-0.006, true}, {0.005, false}};
    for (const auto& [value, dot] : cases) {
        EditAdjustments a = f.model->adjustments();
        a.shadows = value;
        f.model->setAdjustments(a);
        EXPECT_EQ(f.picker.showsDot("shadows"), dot) << value;
        EXPECT_FALSE(f.picker.showsDot("exposure"));
    }
}

TEST(CompactAdjustmentPicker, ChoosingWritesNothingAndADragIsOneEntry) {
    PickerFixture f("exposure");
    // Compared after the click: a mere choice must not start a new preview session.
    const auto session = f.model->previewSession();
    // Scroll the strip to the chip first: it may lie beyond the visible part.
    f.picker.strip()->ensureWidgetVisible(f.picker.chip("whites"));
    QTest::mouseClick(f.picker.chip("whites"), Qt::LeftButton);
    EXPECT_EQ(f.picker.selectedID(), "whites");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(f.picker.chip("whites"))->state().checked);
    EXPECT_FALSE(f.picker.chip("exposure")->isChecked());
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.model->previewSession(), session);
    QApplication::processEvents();  // the old slider goes
    // The slider is fetched below through the picker, so the new control must be in place by now.
    ASSERT_EQ(f.picker.shownControl()->id, "whites");

    // Goes through three layers: the picker's labelled slider, the continuous slider inside it,
    // and the native one that takes the mouse.
    auto* native = f.picker.slider()->slider()->nativeSlider();
    std::vector<double> fractions;
    // Twenty points from 0.52 to 0.90. On a range of -1 to 1 the last one means -1 + 2 * 0.9 =
    // 0.8, the value expected below.
    for (int i = 1; i <= 20; ++i) fractions.push_back(0.5 + 0.02 * i);
    // Pressing on the knob itself starts the drag without a jump along the track.
    QTest::mousePress(native, Qt::LeftButton, {}, quill::test::knobPoint(native));
    for (const double fraction : fractions) QTest::mouseMove(native, quill::test::sliderPoint(native, fraction));
    QTest::mouseRelease(native, Qt::LeftButton, {}, quill::test::sliderPoint(native, fractions.back()));
    ASSERT_EQ(f.model->undoStack().size(), 1u);
    // Compared exactly, since model and slider must hold the same number; the next line is looser
    // because of pixel rounding.
    EXPECT_EQ(f.model->adjustments().whites, f.picker.slider()->value());
    EXPECT_NEAR(f.model->adjustments().whites, 0.8, 0.05);
}

TEST(EditorToolPanels, WithoutMacChromeTheLightPanelUsesTheCompactPicker) {
    auto model = EditorViewModel::create();
    EditorToolPanels panels(model);
    EXPECT_TRUE(panels.macChrome());
    EXPECT_NE(panels.lightPanel()->sliders(), nullptr);
    panels.setMacChrome(false);
    // Asks for the light panel again after the switch and keeps no earlier pointer, so the test
    // holds even if the panel is rebuilt.
    ASSERT_NE(panels.lightPanel(), nullptr);
    EXPECT_EQ(panels.lightPanel()->sliders(), nullptr);
    ASSERT_NE(panels.lightPanel()->compactPicker(), nullptr);
    EXPECT_EQ(panels.lightPanel()->compactPicker()->selectedID(), "exposure");
    // Changing the chrome must leave the light panel current, not merely swap its contents.
    EXPECT_EQ(panels.currentPanel(), static_cast<QWidget*>(panels.lightPanel()));
}
