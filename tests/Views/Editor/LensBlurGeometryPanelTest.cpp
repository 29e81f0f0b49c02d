/*
 * Drives the lens blur and geometry panels against a real view model and checks both directions of
 * the binding. A test clicks a chip or emits a slider edit and then reads the model's adjustments,
 * undo stack and preview session, or it changes the model and reads the widgets. The fixture owns
 * the model and the panels that show it, and selects the tool under test. Several tests count undo
 * entries: a real change adds one, while a click that changes nothing must leave the stack as it
 * was.
 */
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/GeometryPanel.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/LensBlurPanel.h"

#include "Editor/EditorViewModel.h"
#include "Model/EditProfile.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Views/Shell/SegmentChipButton.h"

#include "SliderTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace quill;
using quill::test::dragKnob;
using quill::test::sliderPoint;

namespace {

// Services whose active profile holds a single crop step with the given aspect. The lambda
// captures the aspect by value, since it is called after this function has returned, and it builds
// a new profile on each call.
EditorServices lockedTo(CropAspectRatio aspect) {
    EditorServices services;
    services.activeProfile = [aspect] {
        EditProfile profile;
        profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{aspect, true}}});
        return std::optional(profile);
    };
    return services;
}

// The model is declared before the panels because they are constructed from it. Without services
// passed in, no profile locks the crop.
struct LensBlurPanelsFixture {
    std::shared_ptr<EditorViewModel> model;
    EditorToolPanels panels;

    explicit LensBlurPanelsFixture(EditorTool tool, EditorServices services = {})
        : model(EditorViewModel::create(std::move(services))), panels(model) {
        // The tool is selected once the panels exist, so they have to follow the model to the
        // right page. They are shown because isVisible() is false for any child of a hidden
        // window.
        model->setSelectedTool(tool);
        panels.resize(300, 900);
        panels.show();
    }
    LensBlurPanel* blur() const { return panels.lensBlurPanel(); }
    GeometryPanel* geometry() const { return panels.geometryPanel(); }
    const LensBlurAdjustments& lens() const { return model->adjustments().lensBlur; }
    // Copies the adjustments, changes the lens part and writes the whole set back. This route adds
    // no undo entry, so tests can prepare a state without disturbing their counts.
    void setLens(const std::function<void(LensBlurAdjustments&)>& change) const {
        EditAdjustments a = model->adjustments();
        change(a.lensBlur);
        model->setAdjustments(a);
    }
};

}  // namespace

TEST(LensBlurPanel, AmountShowsPercentAndWritesAFraction) {
    LensBlurPanelsFixture f(EditorTool::lensBlur);
    EXPECT_EQ(f.panels.currentPanel(), static_cast<QWidget*>(f.blur()));
    f.setLens([](LensBlurAdjustments& l) { l.amount = 0.257; });
    // The fraction 0.257 becomes 25.7 on the slider, and only the label rounds it, to 26. An edit
    // to 26 is stored as 0.26.
    EXPECT_DOUBLE_EQ(f.blur()->amountSlider()->value(), 25.7);
    EXPECT_EQ(f.blur()->amountSlider()->valueLabel()->text(), "26");
    emit f.blur()->amountSlider()->valueEdited(26);
    EXPECT_DOUBLE_EQ(f.lens().amount, 0.26);
    // The one entry is the slider edit; setLens added none.
    EXPECT_EQ(f.model->undoStack().size(), 1u);
}

TEST(LensBlurPanel, ChipsAndToggleWriteOnlyChanges) {
    LensBlurPanelsFixture f(EditorTool::lensBlur);
    const auto session = f.model->previewSession();
    QTest::mouseClick(f.blur()->bokehChip(LensBokehStyle::circular), Qt::LeftButton);  // already selected
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.model->previewSession(), session);

    QTest::mouseClick(f.blur()->bokehChip(LensBokehStyle::gaussian), Qt::LeftButton);
    EXPECT_EQ(f.lens().bokehStyle, LensBokehStyle::gaussian);
    EXPECT_TRUE(f.blur()->bokehChip(LensBokehStyle::gaussian)->isSelected());
    EXPECT_FALSE(f.blur()->bokehChip(LensBokehStyle::circular)->isSelected());
    f.blur()->protectSubjectToggle()->click();
    EXPECT_FALSE(f.lens().protectSubject);
    // One entry for the chip and one for the toggle, so a single undo takes back the toggle alone.
    EXPECT_EQ(f.model->undoStack().size(), 2u);
    f.model->undo();
    EXPECT_TRUE(f.blur()->protectSubjectToggle()->isChecked());  // follows the model
}

TEST(LensBlurPanel, ExposureModesShowTheirGroups) {
    LensBlurPanelsFixture f(EditorTool::lensBlur);
    struct Case {
        LensExposureControl control;
        bool flash, regions;
    };
    // Exactly one group at most is in sight: flash shows the first, regions the second, off
    // neither.
    for (const auto& c : {Case{LensExposureControl::off, false, false}, Case{LensExposureControl::flash, true, false},
                          Case{LensExposureControl::regions, false, true}}) {
        QTest::mouseClick(f.blur()->exposureChip(c.control), Qt::LeftButton);
        EXPECT_EQ(f.lens().exposureControl, c.control);
        EXPECT_EQ(f.blur()->flashGroup()->isVisible(), c.flash) << rawValue(c.control).toStdString();
        EXPECT_EQ(f.blur()->regionsGroup()->isVisible(), c.regions) << rawValue(c.control).toStdString();
    }
    // Each group's sliders write their own field.
    for (const char* id : {"nearEV", "farEV"}) emit f.blur()->slider(id)->valueEdited(-0.5);
    // Regions was the last case of the loop above, so that mode is still selected here.
    EXPECT_DOUBLE_EQ(f.lens().nearEV, -0.5);
    EXPECT_DOUBLE_EQ(f.lens().farEV, -0.5);
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::flash), Qt::LeftButton);
    // Pointers to members pair each slider id with the field it must write, so that one loop
    // covers the whole group.
    const std::pair<const char*, double LensBlurAdjustments::*> flash[] = {
        {"flashIntensity", &LensBlurAdjustments::flashIntensity}, {"flashFalloff", &LensBlurAdjustments::flashFalloff},
        {"flashAmbient", &LensBlurAdjustments::flashAmbient},     {"flashWarmth", &LensBlurAdjustments::flashWarmth},
        {"flashVignette", &LensBlurAdjustments::flashVignette}};
    for (const auto& [id, field] : flash) {
        emit f.blur()->slider(id)->valueEdited(1.5);
        EXPECT_DOUBLE_EQ(f.lens().*field, 1.5) << id;
    }
}

TEST(LensBlurPanel, TheHotspotModeEndsWithFlashAndNeverTouchesTheHistory) {
    LensBlurPanelsFixture f(EditorTool::lensBlur);
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::flash), Qt::LeftButton);
    const auto entries = f.model->undoStack().size();
    auto* hotspot = f.blur()->hotspotButton();
    QTest::mouseClick(hotspot, Qt::LeftButton);
    EXPECT_TRUE(f.model->isSettingFlashHotspot());
    EXPECT_TRUE(hotspot->isChecked());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(hotspot)->state().checked);
    // Choosing the mode already in force is no change, so it must not end the hotspot mode.
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::flash), Qt::LeftButton);  // flash again
    EXPECT_TRUE(f.model->isSettingFlashHotspot());

    // The spy starts while the hotspot mode is on. Regions switches it off and signals once; off
    // then finds it already ended and must not signal again.
    QSignalSpy changed(f.model.get(), &EditorViewModel::isSettingFlashHotspotChanged);
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::regions), Qt::LeftButton);
    EXPECT_FALSE(f.model->isSettingFlashHotspot());
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::off), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);  // only the change from on
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::flash), Qt::LeftButton);
    EXPECT_FALSE(hotspot->isChecked());

    // The counts are taken after the chip clicks, so that only the two hotspot clicks, on and off,
    // lie between them and the checks.
    const auto before = f.model->undoStack().size();
    const auto session = f.model->previewSession();
    QTest::mouseClick(hotspot, Qt::LeftButton);
    QTest::mouseClick(hotspot, Qt::LeftButton);
    EXPECT_FALSE(f.model->isSettingFlashHotspot());
    EXPECT_EQ(f.model->undoStack().size(), before);
    EXPECT_EQ(f.model->previewSession(), session);
    // Shows that the chip clicks did add entries, so the unchanged count above is not that of a
    // stack that never grows.
    EXPECT_GT(before, entries);
}

TEST(LensBlurPanel, ASliderDragIsOneEntryAndCarriesTheLockedAspect) {
    LensBlurPanelsFixture f(EditorTool::lensBlur, lockedTo(CropAspectRatio::square));
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::flash), Qt::LeftButton);
    ASSERT_EQ(f.model->undoStack().size(), 1u);
    // The flash click is the first edit, and the profile's square crop comes along in the same
    // undo entry.
    EXPECT_EQ(f.model->adjustments().cropAspect, CropAspectRatio::square);
    f.model->undo();
    EXPECT_EQ(f.lens().exposureControl, LensExposureControl::off);
    QTest::mouseClick(f.blur()->exposureChip(LensExposureControl::flash), Qt::LeftButton);
    // Reaches through the labeled row and its slider to the native control, so that the drag
    // arrives as mouse input and not as a bare valueEdited signal.
    auto* native = f.blur()->slider("flashAmbient")->slider()->nativeSlider();
    dragKnob(native, {0.8, 0.5, 0.3, 0.2});
    // Undo emptied the stack, the second flash click made one entry, and the drag over four
    // positions adds just one more.
    EXPECT_EQ(f.model->undoStack().size(), 2u);
    EXPECT_NEAR(f.lens().flashAmbient, 0.2, 0.051);
}

TEST(GeometryPanel, RotateFlipAndTilt) {
    LensBlurPanelsFixture f(EditorTool::geometry);
    EXPECT_EQ(f.panels.currentPanel(), static_cast<QWidget*>(f.geometry()));
    auto* rotate = f.geometry()->chip(GeometryPanel::Chip::rotate);
    // Each click turns by another -90 degrees, and the fourth wraps to zero instead of reaching
    // -360.
    const double expected[] = {-90, -180, -270, 0};
    for (const double degrees : expected) {
        QTest::mouseClick(rotate, Qt::LeftButton);
        EXPECT_EQ(f.model->adjustments().rotationDegrees, degrees);
        // Rotate is an action, not a state, so its chip does not stay checked as the flip chips
        // do.
        EXPECT_FALSE(rotate->isChecked());
    }
    // The wrapped angle is minus zero. It compares equal to 0 in the loop above, so its sign needs
    // a check of its own.
    EXPECT_TRUE(std::signbit(f.model->adjustments().rotationDegrees));
    EXPECT_EQ(f.model->undoStack().size(), 4u);

    for (const auto chip : {GeometryPanel::Chip::flipHorizontal, GeometryPanel::Chip::flipVertical}) {
        auto* button = f.geometry()->chip(chip);
        const auto flag = [&] {
            return chip == GeometryPanel::Chip::flipHorizontal ? f.model->adjustments().flipHorizontal
                                                               : f.model->adjustments().flipVertical;
        };
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(button->isChecked(), flag());
            // The first click sets the flag and the second clears it.
            EXPECT_EQ(flag(), i == 0);
        }
    }
    EXPECT_EQ(f.geometry()->chip(GeometryPanel::Chip::flipVertical)->accessibleName(),
              L10n::text("profileStep.flipVertical"));

    LabeledSlider* tilt = f.geometry()->tiltSlider();
    emit tilt->valueEdited(3.14);
    // The tilt is kept in tenths of a degree: 3.14 is stored as 3.1, and the label adds the sign.
    EXPECT_DOUBLE_EQ(f.model->adjustments().straightenDegrees, 3.1);
    EXPECT_EQ(tilt->valueLabel()->text(), "+3.1\u00B0");

    QSignalSpy dragging(f.model.get(), &EditorViewModel::isDraggingTiltChanged);
    const auto entries = f.model->undoStack().size();
    dragKnob(tilt->slider()->nativeSlider(), {0.6, 0.7, 0.8});
    // The drag passes three positions, but the dragging flag changes only at its start and its
    // end.
    EXPECT_EQ(dragging.count(), 2);  // on once, off once
    EXPECT_FALSE(f.model->isDraggingTilt());
    EXPECT_EQ(f.model->undoStack().size(), entries + 1);
    EXPECT_NEAR(f.model->adjustments().straightenDegrees, 6, 0.3);
}

// The aspect in force is always in sight: the strip of chips is narrower than
// the chips, and scrolls to the selected one however it was chosen.
TEST(GeometryPanel, TheSelectedAspectChipIsAlwaysInSight) {
    LensBlurPanelsFixture f(EditorTool::geometry);
    // Tells whether a chip lies wholly inside the visible part of its strip. A QScrollArea parents
    // its content to the viewport and the viewport to itself, so the three steps up from the chip
    // are content, viewport, scroll area. Another layer of widgets in between would make the cast
    // fail and the answer false.
    const auto inSight = [&](CropAspectRatio aspect) {
        QWidget* chip = f.geometry()->aspectChip(aspect);
        auto* strip = qobject_cast<QScrollArea*>(chip->parentWidget()->parentWidget()->parentWidget());
        if (!strip) return false;
        const QRect shown(chip->mapTo(strip->viewport(), QPoint(0, 0)), chip->size());
        return strip->viewport()->rect().contains(shown);
    };
    // If all chips fitted, the checks below would pass without any scrolling.
    ASSERT_FALSE(inSight(CropAspectRatio::ratio9x16));  // the strip does not hold every chip in sight
    for (const auto aspect : {CropAspectRatio::ratio9x16, CropAspectRatio::original, CropAspectRatio::ratio3x2,
                              CropAspectRatio::ratio3x4, CropAspectRatio::ratio16x9}) {
        // The choice goes through the model, not a click, and no events are processed before the
        // checks, so the strip must have scrolled by the time this returns.
        f.model->selectCropAspect(aspect);
        EXPECT_TRUE(f.geometry()->aspectChip(aspect)->isSelected());
        EXPECT_TRUE(inSight(aspect)) << rawValue(aspect).toStdString();
    }
    f.panels.resize(260, 900);
    // Lets the layout react to the narrower panel before the chip's position is read again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(inSight(CropAspectRatio::ratio16x9));
}

TEST(GeometryPanel, AspectChipsFollowTheProfileLock) {
    {
        LensBlurPanelsFixture f(EditorTool::geometry);
        for (const auto aspect : {CropAspectRatio::original, CropAspectRatio::ratio9x16}) {
            EXPECT_TRUE(f.geometry()->aspectChip(aspect)->isEnabled());
            EXPECT_EQ(f.geometry()->aspectChipOpacity(aspect), 1.0);
        }
        // isHidden() asks about the label's own state, whereas isVisible() would also depend on
        // its parents.
        EXPECT_TRUE(f.geometry()->lockCaption()->isHidden());
        EXPECT_TRUE(f.geometry()->aspectChip(CropAspectRatio::original)->isSelected());

        QTest::mouseClick(f.geometry()->aspectChip(CropAspectRatio::ratio16x9), Qt::LeftButton);
        EXPECT_EQ(f.model->adjustments().cropAspect, CropAspectRatio::ratio16x9);
        EXPECT_TRUE(f.geometry()->aspectChip(CropAspectRatio::ratio16x9)->isSelected());
        EXPECT_FALSE(f.geometry()->aspectChip(CropAspectRatio::original)->isSelected());
        const auto entries = f.model->undoStack().size();
        // The aspect is already 16:9, so this second click adds no entry.
        QTest::mouseClick(f.geometry()->aspectChip(CropAspectRatio::ratio16x9), Qt::LeftButton);  // crop already reset
        EXPECT_EQ(f.model->undoStack().size(), entries);
    }
    LensBlurPanelsFixture f(EditorTool::geometry, lockedTo(CropAspectRatio::ratio4x3));
    int usable = 0;
    // A bool adds 0 or 1, so the sum is the number of enabled chips in the whole panel. Only the
    // forced aspect may remain.
    for (auto* chip : f.geometry()->findChildren<SegmentChipButton*>()) usable += chip->isEnabled();
    EXPECT_EQ(usable, 1);
    EXPECT_TRUE(f.geometry()->aspectChip(CropAspectRatio::ratio4x3)->isEnabled());
    EXPECT_EQ(f.geometry()->aspectChipOpacity(CropAspectRatio::ratio4x3), 1.0);
    EXPECT_NEAR(f.geometry()->aspectChipOpacity(CropAspectRatio::square), 0.4, 1e-9);
    EXPECT_FALSE(f.geometry()->lockCaption()->isHidden());
    EXPECT_EQ(f.geometry()->lockCaption()->text(), L10n::geometryProfileForces(title(CropAspectRatio::ratio4x3)));
    // Also checks the literal ratio, since the comparison above builds both sides from the same
    // message.
    EXPECT_TRUE(f.geometry()->lockCaption()->text().contains("4:3"));
    QTest::mouseClick(f.geometry()->aspectChip(CropAspectRatio::square), Qt::LeftButton);  // disabled
    // The stack is still empty, so opening the panel under a lock writes no entry either.
    EXPECT_TRUE(f.model->undoStack().empty());
}
