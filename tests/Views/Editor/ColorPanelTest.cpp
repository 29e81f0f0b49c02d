/*
 * Drives the colour tool's panel through its widgets and checks what reaches the view model and
 * what comes back. Edits go in as simulated drags and clicks or as directly emitted valueEdited
 * signals, and their results are read from the model's adjustments, undo stack and preview
 * session. In the other direction, tests set adjustments on the model and read the labels, dots
 * and slider values that follow. Tests that need widgets build their own ColorFixture, so no model
 * is shared between them.
 */
#include "Views/Editor/AdjustmentPanel.h"
#include "Views/Editor/ColorMixerBandButton.h"
#include "Views/Editor/ColorMixerPanel.h"
#include "Views/Editor/ColorPanel.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/GradientLabeledSlider.h"
#include "Views/Editor/LabeledSlider.h"

#include "Editor/EditorViewModel.h"
#include "Model/EditProfile.h"
#include "Platform/L10n.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>

using namespace quill;
using Field = ColorMixerPanel::Field;

namespace {

struct ColorFixture {
    // Must stay declared before panels: members are initialised in declaration order, and panels
    // is built from this pointer.
    std::shared_ptr<EditorViewModel> model;
    EditorToolPanels panels;

    explicit ColorFixture(EditorServices services = {})
        : model(EditorViewModel::create(std::move(services))), panels(model) {
        // Makes the colour panel the current one, which OrderAndControls checks first.
        model->setSelectedTool(EditorTool::color);
        // Size and visibility matter: the tests compare widget positions, and trackPoint derives
        // its pixels from the laid-out width.
        panels.resize(300, 900);
        panels.show();
    }
    ColorPanel* panel() const { return panels.colorPanel(); }
    ColorMixerPanel* mixer() const { return panel()->mixer(); }
    GradientLabeledSlider* mixerSlider(Field field) const { return mixer()->slider(field); }
    // Changes a copy and hands it back whole, so fields the callback leaves alone keep their
    // values. This route adds no undo entry, which lets tests prepare a state and still expect an
    // empty stack.
    void setAdjustments(const std::function<void(EditAdjustments&)>& change) const {
        EditAdjustments a = model->adjustments();
        change(a);
        model->setAdjustments(a);
    }
};

// The point of a gradient track row where the thumb's centre stands for `fraction`.
QPoint trackPoint(GradientLabeledSlider* slider, double fraction) {
    // The thumb's centre travels from 9 px inside the left end to 9 px inside the right, hence w -
    // 18. In a row 218 px wide, fraction 0.5 gives 9 + 100 = 109.
    const int w = slider->trackRow()->width();
    return {9 + int(std::lround(fraction * (w - 18))), 11};
}

// A mouse drag along the track: pressed at the first fraction, moved through the
// others, released at the last.
void dragTrack(GradientLabeledSlider* slider, std::initializer_list<double> fractions) {
    QWidget* row = slider->trackRow();
    // The list must not be empty, since its first element is read unchecked.
    const auto first = *fractions.begin();
    QTest::mousePress(row, Qt::LeftButton, {}, trackPoint(slider, first));
    QPoint last = trackPoint(slider, first);
    // The loop starts with the first fraction again, so the first move stays on the press point
    // and the real movement begins with the second.
    for (const double f : fractions) {
        last = trackPoint(slider, f);
        QTest::mouseMove(row, last);
    }
    QTest::mouseRelease(row, Qt::LeftButton, {}, last);
}

}  // namespace

TEST(ColorPanel, OrderAndControls) {
    ColorFixture f;
    EXPECT_EQ(f.panels.currentPanel(), static_cast<QWidget*>(f.panel()));
    const auto controls = ColorPanel::colorControls();
    // Stops the test here on a wrong count, because the lines below index the list.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].id, "saturation");
    EXPECT_EQ(controls[1].id, "vibrance");
    EXPECT_FALSE(controls[0].systemImage.has_value());
    // Tops grow downwards, so the smaller number is the control higher up.
    const int warmth = f.panel()->warmthSlider()->geometry().top();
    const int tint = f.panel()->tintSlider()->geometry().top();
    const int sliders = f.panel()->sliders()->geometry().top();
    const int mixer = f.mixer()->geometry().top();
    EXPECT_LT(warmth, tint);
    EXPECT_LT(tint, sliders);
    EXPECT_LT(sliders, mixer);

    // Saturation and vibrance write their own fields.
    emit f.panel()->sliders()->slider("vibrance")->valueEdited(0.3);
    EXPECT_DOUBLE_EQ(f.model->adjustments().vibrance, 0.3);
    EXPECT_DOUBLE_EQ(f.model->adjustments().saturation, 0);
}

TEST(ColorPanel, AWarmthDragIsOneUndoEntryAndUndoRestoresIt) {
    ColorFixture f;
    auto* warmth = f.panel()->warmthSlider();
    // The track runs from -1 to 1, so releasing at 0.75 means -1 + 2 * 0.75 = 0.5. The check
    // allows 0.01 because the mouse lands on whole pixels.
    dragTrack(warmth, {0.5, 0.6, 0.7, 0.75});
    ASSERT_EQ(f.model->undoStack().size(), 1u);
    EXPECT_NEAR(f.model->adjustments().warmth, 0.5, 0.01);
    // The baseline belongs to a running gesture; the release must have cleared it, or the next
    // edit would still count as part of this drag.
    EXPECT_FALSE(f.model->gestureBaseline().has_value());
    f.model->undo();
    EXPECT_EQ(f.model->adjustments().warmth, 0);
    EXPECT_EQ(warmth->value(), 0);  // the slider follows the model
    EXPECT_EQ(warmth->valueLabel()->text(), "0");
}

TEST(ColorPanel, UnchangedValuesWriteNothing) {
    ColorFixture f;
    f.setAdjustments([](EditAdjustments& a) {
        a.tint = 0.3;
        a.colorMixer.red.saturation = -0.4;
    });
    // Taken after the set-up, so a difference at the end could only come from the three signals
    // below.
    const auto session = f.model->previewSession();
    emit f.panel()->tintSlider()->valueEdited(0.3);
    emit f.mixerSlider(Field::saturation)->valueEdited(-0.4);
    // Hue was never set, so 0 is its present value too. All three signals repeat what the model
    // already holds for the red band, which is the one shown at the start.
    emit f.mixerSlider(Field::hue)->valueEdited(0);
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.model->previewSession(), session);
}

TEST(ColorPanel, ALockedCropAspectIsWrittenWithTheColourChange) {
    EditorServices services;
    // Supplies a profile whose single step is a square crop with its flag set; the model is
    // expected to bring that aspect in with the first colour edit.
    services.activeProfile = [] {
        EditProfile profile;
        profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{CropAspectRatio::square, true}}});
        return std::optional(profile);
    };
    ColorFixture f(services);
    // One slider from the panel itself and one from the mixer, since both ways of writing have to
    // carry the crop aspect along.
    for (auto* slider : {f.panel()->warmthSlider(), f.mixerSlider(Field::luminance)}) {
        dragTrack(slider, {0.5, 0.8});
        EXPECT_EQ(f.model->adjustments().cropAspect, CropAspectRatio::square);
    }
    // Two drags give two entries: the crop aspect travels inside the colour change and adds no
    // entry of its own.
    ASSERT_EQ(f.model->undoStack().size(), 2u);
    f.model->undo();
    f.model->undo();
    EXPECT_EQ(f.model->adjustments().warmth, 0);
    EXPECT_EQ(f.model->adjustments().colorMixer.red.luminance, 0);
}

TEST(ColorPanel, GradientSliderValueTexts) {
    ColorFixture f;
    // Two decimals with an explicit sign, but a value that rounds to zero shows a bare 0: 0.004 is
    // not "+0.00" and -0.004 is not "-0".
    const std::pair<double, const char*> cases[] = {{0.004, "0"}, {-0.25, "-0.25"}, {0.5, "+0.50"}, {-0.004, "0"}};
    for (const auto& [value, text] : cases) {
        f.setAdjustments([value](EditAdjustments& a) { a.warmth = a.tint = value; });
        EXPECT_EQ(f.panel()->warmthSlider()->valueLabel()->text(), text) << value;
        EXPECT_EQ(f.panel()->tintSlider()->valueLabel()->text(), text) << value;
    }
}

TEST(ColorMixerPanel, ABandShowsItsDotOnlyBeyondTheThreshold) {
    ColorFixture f;
    // The threshold is exclusive and works on the size of the shift: 0.001 either way shows no
    // dot, 0.0011 does.
    const std::pair<double, bool> cases[] = {{0.001, false}, {-0.001, false}, {0.0011, true}, {-0.0011, true}};
    for (const auto field : {Field::hue, Field::saturation, Field::luminance}) {
        for (const auto& [shift, dot] : cases) {
            f.setAdjustments([&](EditAdjustments& a) {
                // Starts from an untouched mixer each time. Otherwise the -0.0011 left in hue
                // would keep the dot lit when saturation is tried with 0.001.
                a.colorMixer = ColorMixer{};
                ColorMixerBand& band = a.colorMixer.band(ColorMixerBandID::aqua);
                (field == Field::hue ? band.hue : field == Field::saturation ? band.saturation : band.luminance) = shift;
            });
            EXPECT_EQ(f.mixer()->bandButton(ColorMixerBandID::aqua)->isEdited(), dot) << shift;
            EXPECT_FALSE(f.mixer()->bandButton(ColorMixerBandID::red)->isEdited());
        }
    }
}

TEST(ColorMixerPanel, SwitchingTheBandRebindsWithoutWriting) {
    ColorFixture f;
    f.setAdjustments([](EditAdjustments& a) {
        a.colorMixer.red.hue = 0.2;
        a.colorMixer.blue.hue = -0.6;
        a.colorMixer.blue.luminance = 0.1;
    });
    // A full copy, so the comparison after the click covers all adjustments and not just the
    // mixer.
    const EditAdjustments before = f.model->adjustments();
    auto* red = f.mixer()->bandButton(ColorMixerBandID::red);
    auto* blue = f.mixer()->bandButton(ColorMixerBandID::blue);
    EXPECT_TRUE(red->isChecked());
    EXPECT_DOUBLE_EQ(f.mixerSlider(Field::hue)->value(), 0.2);

    QTest::mouseClick(blue, Qt::LeftButton);
    // The chosen band is read from EditorToolPanels and is not part of the adjustments, which is
    // why choosing one can leave the model as it was.
    EXPECT_EQ(f.panels.selectedMixerBand(), ColorMixerBandID::blue);
    EXPECT_EQ(f.model->adjustments(), before);
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_TRUE(blue->isChecked());
    EXPECT_FALSE(red->isChecked());
    // The same slider widget now reads from blue: hue goes from red's 0.2 to blue's -0.6.
    EXPECT_DOUBLE_EQ(f.mixerSlider(Field::hue)->value(), -0.6);
    EXPECT_DOUBLE_EQ(f.mixerSlider(Field::luminance)->value(), 0.1);
    for (const auto field : {Field::hue, Field::saturation, Field::luminance})
        EXPECT_EQ(f.mixerSlider(field)->gradient(), ColorMixerPanel::trackGradient(field, ColorMixerBandID::blue));
    // The last stop is the band's hue at high saturation; 2/3 of the circle is 240 degrees, blue.
    EXPECT_EQ(ColorMixerPanel::trackGradient(Field::saturation, ColorMixerBandID::blue).back().second,
              QColor::fromHsvF(2.0f / 3, 0.82f, 0.92f));

    // A write goes to the band shown; the choice survives a tool switch.
    emit f.mixerSlider(Field::saturation)->valueEdited(0.7);
    EXPECT_DOUBLE_EQ(f.model->adjustments().colorMixer.blue.saturation, 0.7);
    EXPECT_DOUBLE_EQ(f.model->adjustments().colorMixer.red.saturation, 0);
    // The pointers fetched earlier are used again after the switch, so the band buttons have to
    // outlive a change of tool.
    f.model->setSelectedTool(EditorTool::light);
    f.model->setSelectedTool(EditorTool::color);
    EXPECT_TRUE(blue->isChecked());

    // The band buttons speak their band's name and selected state.
    EXPECT_EQ(blue->accessibleName(), L10n::text("adjust.blue"));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(blue);
    // The query can return null, and the next line dereferences the result.
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(red)->state().checked);
}

TEST(ColorMixerPanel, TheRedHueTrackWrapsAroundTheCircle) {
    // Red sits at the seam where 360 degrees meets 0, so its track has to start just below 360 and
    // end just above 0. Plain interpolation between those two numbers would run through the whole
    // circle instead.
    const QGradientStops stops = ColorMixerPanel::trackGradient(Field::hue, ColorMixerBandID::red);
    ASSERT_EQ(stops.size(), 7);
    // Pairs the stops from the outside in: 0 with 6, 1 with 5, 2 with 4. The middle stop, 3, is
    // left out because its hue lies on the seam.
    for (int i = 0; i < 3; ++i) {
        const double left = stops[i].second.hsvHueF() * 360;
        const double right = stops[6 - i].second.hsvHueF() * 360;
        EXPECT_GE(left, 335.5);
        EXPECT_LE(left, 354.5);
        EXPECT_GE(right, 5.5);
        EXPECT_LE(right, 24.5);
    }
}

TEST(ColorMixerPanel, OneDragAcrossTheTrackIsOneUndoEntry) {
    ColorFixture f;
    f.model->setSelectedTool(EditorTool::color);
    // These signals come without a drag around them, so 0.1, 0.2 and 0.3 become separate entries.
    for (int i = 0; i < 3; ++i) emit f.mixerSlider(Field::hue)->valueEdited(0.1 * (i + 1));  // three older entries
    ASSERT_EQ(f.model->undoStack().size(), 3u);
    // The last fraction puts the thumb at the very end of its travel, so the value is exactly 1
    // and needs no pixel tolerance.
    dragTrack(f.mixerSlider(Field::luminance), {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0});
    ASSERT_EQ(f.model->undoStack().size(), 4u);
    EXPECT_DOUBLE_EQ(f.model->adjustments().colorMixer.red.luminance, 1);
    f.model->undo();
    EXPECT_EQ(f.model->adjustments().colorMixer.red.luminance, 0);
    // One undo removes the whole drag and nothing before it; the tiny tolerance covers 0.1 * 3 not
    // being exactly 0.3 in binary.
    EXPECT_NEAR(f.model->adjustments().colorMixer.red.hue, 0.3, 1e-12);  // the older entries are kept
}
