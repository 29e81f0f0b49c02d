/*
 * Drives the editor's tool panels with synthetic mouse and key events and checks what arrives in
 * the view model and at the command interface. In the fixture, panels and commands share one
 * model: adjustment writes and drag brackets are recorded and then passed on, so real undo entries
 * appear. Inpaint run, clear, reset and auto enhance are counted without being carried out, so the
 * tests set the resulting model flags by hand. The tests that build their own services or panels
 * check the profile crop lock, the default commands and the call into the inpaint operation.
 */
#include "Views/Editor/AdjustmentPanel.h"
#include "Views/Editor/ColorPanel.h"
#include "Views/Editor/DenoiseSection.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/InpaintPanel.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/LUTSection.h"
#include "Views/Editor/LightPanel.h"
#include "Views/Editor/LooksPanel.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Editor/RestorePanel.h"

#include "Editor/EditorOperations.h"
#include "Editor/EditorViewModel.h"
#include "Model/EditProfile.h"
#include "Platform/L10n.h"
#include "Views/LUTLibrary/LUTLibraryView.h"

#include "SliderTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

using namespace quill;
using quill::test::dragKnob;
using quill::test::sliderPoint;

namespace {

// Counts the commands the panels send, passing the adjustment write and the drag
// bracket on to the editor's own implementation.
class CountingCommands final : public EditorPanelCommands {
public:
    // Inside the initialisers the name model means the parameter, so real gets the caller's
    // pointer even though the member model is initialised after it.
    explicit CountingCommands(const std::shared_ptr<EditorViewModel>& model) : real(model), model(model) {}
    bool writeAdjustments(const std::function<void(EditAdjustments&)>& change) override {
        // Counted before forwarding, so writes also includes calls that leave the adjustments as
        // they were; the returned bool is the real one.
        ++writes;
        return real.writeAdjustments(change);
    }
    void setAdjustmentGestureActive(bool active) override {
        // Kept as a sequence rather than a count, so a test can see that true comes first and that
        // one false follows it.
        gestures.push_back(active);
        real.setAdjustmentGestureActive(active);
    }
    void selectInpaintBrushMode(InpaintBrushMode mode) override { real.selectInpaintBrushMode(mode); }
    void showInpaintMask(bool visible) override { real.showInpaintMask(visible); }
    // From here to autoEnhance the call stops at the counter, so the mask, processing and applied
    // flags stay as the test set them.
    void clearInpaintMask() override { ++clears; }
    void runInpaint() override { ++runs; }
    void resetInpaint() override { ++resets; }
    void autoEnhance() override { ++enhances; }
    // Says yes to each command, so this answer is not what disables a button in the fixture tests.
    bool offers(Command) const override { return true; }

    EditorModelPanelCommands real;
    std::shared_ptr<EditorViewModel> model;
    int writes = 0, clears = 0, runs = 0, resets = 0, enhances = 0;
    std::vector<bool> gestures;
};

// Members are built in declaration order: commands needs model, and panels needs both, so the
// three must not be reordered.
struct PanelsFixture {
    std::shared_ptr<EditorViewModel> model = EditorViewModel::create();
    std::shared_ptr<CountingCommands> commands = std::make_shared<CountingCommands>(model);
    EditorToolPanels panels{model, commands};

    PanelsFixture() {
        // The tests aim at pixel positions and compare widget geometry, which needs a sized and
        // shown panel.
        panels.resize(280, 720);
        panels.show();
    }
    // The id must be one listed by LightPanel::lightControls(), because callers use the returned
    // pointer without a null check.
    LabeledSlider* light(const char* id) const {
        return panels.lightPanel()->sliders()->slider(QString::fromLatin1(id));
    }
    InpaintPanel* inpaint() const { return panels.inpaintPanel(); }
};

}  // namespace

TEST(AdjustmentPanel, ADragIsOneUndoEntryOrNoneWhenItEndsWhereItBegan) {
    PanelsFixture f;
    auto* highlights = f.light("highlights")->slider()->nativeSlider();
    // The numbers are fractions of the track. On a range of −1 to 1 the drag passes 0.5 and 0.2
    // and ends in the middle at 0, the value it started from.
    dragKnob(highlights, {0.75, 0.6, 0.5});
    EXPECT_EQ(f.commands->gestures, (std::vector<bool>{true, false}));
    // The model was written during the drag, so the empty undo stack below comes from the drag
    // ending at its starting value and not from a lack of writes.
    EXPECT_GT(f.commands->writes, 0);
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.model->adjustments().highlights, 0);

    // The end position 0.75 maps to −1 + 2 × 0.75 = 0.5; the tolerance below allows for the knob
    // landing on whole pixels.
    dragKnob(highlights, {0.6, 0.75});
    ASSERT_EQ(f.model->undoStack().size(), 1u);
    EXPECT_NEAR(f.model->adjustments().highlights, 0.5, 0.03);
    EXPECT_EQ(f.light("highlights")->valueLabel()->text(),
              LabeledSlider::valueText(f.model->adjustments().highlights, 0.01, std::nullopt));
    f.model->undo();
    EXPECT_EQ(f.model->adjustments().highlights, 0);
    EXPECT_EQ(f.light("highlights")->slider()->knobValue(), 0);  // the panel follows the model
}

TEST(AdjustmentPanel, WritesOnlyRealChangesAndKeepsTheKnobDuringADrag) {
    PanelsFixture f;
    LabeledSlider* shadows = f.light("shadows");
    // Remembered to show that an edit which changes nothing also leaves the preview session alone.
    const auto session = f.model->previewSession();
    emit shadows->valueEdited(0.0);  // the value it already has
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.model->previewSession(), session);  // no render asked for

    auto* native = shadows->slider()->nativeSlider();
    // The button stays down until the release further below, so the model change in between
    // arrives in the middle of a drag.
    QTest::mousePress(native, Qt::LeftButton, {}, quill::test::knobPoint(native));
    QTest::mouseMove(native, sliderPoint(native, 0.8));
    const double knob = shadows->slider()->knobValue();
    EditAdjustments pasted = f.model->adjustments();
    pasted.shadows = -0.9;
    f.model->setAdjustments(pasted);  // a value arriving from elsewhere mid-drag
    // During the drag the knob stays under the pointer while the label already shows the model's
    // new value.
    EXPECT_EQ(shadows->slider()->knobValue(), knob);
    EXPECT_EQ(shadows->valueLabel()->text(), "-0.90");
    // The release is at the point of the last move, so it brings no new position to write. Ending
    // the drag lets the knob catch up with the model's −0.9.
    QTest::mouseRelease(native, Qt::LeftButton, {}, sliderPoint(native, 0.8));
    EXPECT_DOUBLE_EQ(shadows->slider()->knobValue(), -0.9);
}

TEST(AdjustmentPanel, AProfileLockedCropAspectIsWrittenInTheSameEntry) {
    EditorServices services;
    // A new profile is built on each call, holding a single crop step set to square.
    services.activeProfile = [] {
        EditProfile profile;
        profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{CropAspectRatio::square, true}}});
        return std::optional(profile);
    };
    auto model = EditorViewModel::create(services);
    // No commands object is passed here, so the edit takes the panels' default route to the model.
    EditorToolPanels panels(model);
    panels.resize(280, 720);
    panels.show();
    auto* whites = panels.lightPanel()->sliders()->slider(QStringLiteral("whites"))->slider()->nativeSlider();
    dragKnob(whites, {0.6, 0.8});
    // The drag changed both whites and the crop aspect, yet one entry covers them; a separate
    // write for the aspect would make two.
    ASSERT_EQ(model->undoStack().size(), 1u);
    EXPECT_EQ(model->adjustments().cropAspect, CropAspectRatio::square);
    EXPECT_GT(model->adjustments().whites, 0.5);
    model->undo();  // the lock still holds after the undo
    EXPECT_EQ(model->adjustments().cropAspect, CropAspectRatio::square);
    EXPECT_EQ(model->adjustments().whites, 0);
}

TEST(LightPanel, NineSlidersInOrderAboveAutoEnhanceEachWritingItsField) {
    PanelsFixture f;
    const auto controls = LightPanel::lightControls();
    std::vector<QString> ids;
    // Collected in the order the panel declares them, so the comparison below fixes the order as
    // well as the set of ids.
    for (const auto& c : controls) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<QString>{"exposure", "contrast", "highlights", "shadows", "blacks", "whites", "gamma",
                                         "clarity", "sharpen"}));
    // Index 6 is the control with the id gamma, whose title is looked up under the midtones key.
    EXPECT_EQ(controls[6].title, L10n::text("adjust.midtones"));
    auto* panel = f.panels.lightPanel();
    // Widget y coordinates grow downwards, so a larger top means the button sits below the
    // sliders.
    EXPECT_GT(panel->autoEnhanceButton()->geometry().top(), panel->sliders()->geometry().bottom());

    // Every slider writes the field its id names, through the keyboard (one entry each).
    for (const auto& c : controls) {
        auto* native = f.light(c.id.toLatin1().constData())->slider()->nativeSlider();
        // The starting value is read from the model, so the check also holds for a control that
        // does not start at 0.
        const double before = c.value(f.model->adjustments());
        native->setFocus();
        QTest::keyClick(native, Qt::Key_Right);
        EXPECT_NEAR(c.value(f.model->adjustments()), before + 0.01, 1e-9) << c.id.toStdString();
    }
    // Each key press is an undo entry of its own, nine in all, and the check below shows that key
    // presses open no drag bracket.
    EXPECT_EQ(f.model->undoStack().size(), controls.size());
    EXPECT_TRUE(f.commands->gestures.empty());

    // The contrast slider's end is 0.25.
    auto* contrast = f.light("contrast")->slider()->nativeSlider();
    // The click lands 20 pixels beyond the end of the track, so the value must be limited to
    // exactly the maximum and not run past it.
    QTest::mouseClick(contrast, Qt::LeftButton, {}, sliderPoint(contrast, 1.0) + QPoint(20, 0));
    EXPECT_DOUBLE_EQ(f.model->adjustments().contrast, 0.25);

    QTest::mouseClick(panel->autoEnhanceButton(), Qt::LeftButton);
    EXPECT_EQ(f.commands->enhances, 1);
}

TEST(LightPanel, AutoEnhanceIsOfferedByTheEditor) {
    auto model = EditorViewModel::create();
    // Built without a commands object, so the enabled button reflects the default commands and not
    // CountingCommands, which offers everything.
    EditorToolPanels panels(model);
    EXPECT_TRUE(panels.lightPanel()->autoEnhanceButton()->isEnabled());
}

// Walks through the states in order: no mask, mask present, processing, applied, and applied taken
// back. Each step relies on the flags left by the one before.
TEST(InpaintPanel, ControlsFollowTheMaskProcessingAndAppliedState) {
    PanelsFixture f;
    f.model->setSelectedTool(EditorTool::inpaint);
    auto* p = f.inpaint();
    EXPECT_EQ(f.panels.currentPanel(), p);
    auto* eraser = p->brushModeButton(InpaintBrushMode::eraser);
    EXPECT_FALSE(eraser->isEnabled());
    EXPECT_FALSE(p->showMaskToggle()->isEnabled());
    EXPECT_FALSE(p->clearButton()->isEnabled());
    EXPECT_FALSE(p->applyButton()->isEnabled());
    // isHidden() reports the widget's own hidden state, so the result does not depend on whether
    // its parents are on screen.
    EXPECT_TRUE(p->resetButton()->isHidden());
    EXPECT_TRUE(p->activeLabel()->isHidden());

    f.model->setHasInpaintMask(true);  // painting
    EXPECT_TRUE(eraser->isEnabled());
    EXPECT_TRUE(p->showMaskToggle()->isEnabled());
    EXPECT_TRUE(p->clearButton()->isEnabled());
    EXPECT_TRUE(p->applyButton()->isEnabled());
    QTest::mouseClick(p->applyButton(), Qt::LeftButton);
    // The clear is only counted, so the mask flag stays true and Apply is still available for the
    // processing step below.
    QTest::mouseClick(p->clearButton(), Qt::LeftButton);
    EXPECT_EQ(f.commands->runs, 1);
    EXPECT_EQ(f.commands->clears, 1);

    f.model->setIsProcessing(true);
    EXPECT_FALSE(p->applyButton()->isEnabled());
    // A disabled button ignores the click, so the count stays at the 1 reached before processing
    // began.
    QTest::mouseClick(p->applyButton(), Qt::LeftButton);
    EXPECT_EQ(f.commands->runs, 1);
    f.model->setIsProcessing(false);

    // Checks both directions: the click hides the mask in the model through the real command, then
    // a change in the model sets the toggle again.
    QTest::mouseClick(p->showMaskToggle(), Qt::LeftButton);
    EXPECT_FALSE(f.model->inpaintMaskVisible());
    f.model->setInpaintMaskVisible(true);
    EXPECT_TRUE(p->showMaskToggle()->isChecked());

    f.model->setInpaintApplied(true);
    EXPECT_FALSE(p->resetButton()->isHidden());
    EXPECT_FALSE(p->activeLabel()->isHidden());
    // The reset is only counted, so the applied flag has to be taken back by hand before the
    // button hides again.
    QTest::mouseClick(p->resetButton(), Qt::LeftButton);
    EXPECT_EQ(f.commands->resets, 1);
    f.model->setInpaintApplied(false);
    EXPECT_TRUE(p->resetButton()->isHidden());
}

TEST(InpaintPanel, BrushChipsEdgeLabelAndBrushSize) {
    PanelsFixture f;
    f.model->setSelectedTool(EditorTool::inpaint);
    f.model->setHasInpaintMask(true);
    auto* p = f.inpaint();
    // Each row gives the mode before, the chip pressed and the mode after. Pressing the active
    // brush or eraser chip falls back to pan, while pressing pan when it is active keeps pan.
    const struct {
        InpaintBrushMode before, pressed, after;
    } chips[] = {{InpaintBrushMode::pan, InpaintBrushMode::brush, InpaintBrushMode::brush},
                 {InpaintBrushMode::brush, InpaintBrushMode::brush, InpaintBrushMode::pan},
                 {InpaintBrushMode::eraser, InpaintBrushMode::eraser, InpaintBrushMode::pan},
                 {InpaintBrushMode::brush, InpaintBrushMode::eraser, InpaintBrushMode::eraser},
                 {InpaintBrushMode::pan, InpaintBrushMode::pan, InpaintBrushMode::pan}};
    for (const auto& c : chips) {
        // Setting the mode first makes each row independent of the result of the row before.
        f.model->setInpaintBrushMode(c.before);
        EXPECT_TRUE(p->brushModeButton(c.before)->isChecked());
        QTest::mouseClick(p->brushModeButton(c.pressed), Qt::LeftButton);
        EXPECT_EQ(f.model->inpaintBrushMode(), c.after);
        EXPECT_TRUE(p->brushModeButton(c.after)->isChecked());
    }

    // The boundary belongs to the soft side: 0.34 is still hard, 0.35 is already soft.
    EXPECT_STREQ(InpaintPanel::edgeKey(0.34), "inpaint.edgeHard");
    EXPECT_STREQ(InpaintPanel::edgeKey(0.35), "inpaint.edgeSoft");
    f.model->setInpaintEdgeSoftness(0.5);
    EXPECT_EQ(p->edgeValueLabel()->text(), L10n::text("inpaint.edgeSoft"));
    // A click at a tenth of the track falls under the 0.35 boundary, so the label must switch from
    // soft to hard.
    QTest::mouseClick(p->edgeSlider()->nativeSlider(), Qt::LeftButton, {},
                      sliderPoint(p->edgeSlider()->nativeSlider(), 0.1));
    EXPECT_LT(f.model->inpaintEdgeSoftness(), 0.35);
    EXPECT_EQ(p->edgeValueLabel()->text(), L10n::text("inpaint.edgeHard"));

    auto* size = p->brushSizeSlider()->slider()->nativeSlider();
    // On a range of 4 to 80 the inner positions fall near 29.08 and 57.96, so the size has to be
    // rounded to a whole number before it reaches the model.
    for (const double at : {0.0, 0.33, 0.71, 1.0}) {
        QTest::mouseClick(size, Qt::LeftButton, {}, sliderPoint(size, at));
        const double value = f.model->inpaintBrushSize();
        EXPECT_EQ(value, std::round(value));
        EXPECT_GE(value, 4);
        EXPECT_LE(value, 80);
        EXPECT_EQ(p->brushSizeSlider()->valueLabel()->text(), QString::number(int(value)));
    }
    // Brush mode, edge and size are tool settings and not adjustments, so they add nothing to the
    // undo stack and skip writeAdjustments.
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.commands->writes, 0);
}

namespace {

// Stands in for the editor's long operations. QCoro tasks start at once and these bodies await
// nothing, so a call has finished its work by the time it returns.
class CountingOperations final : public EditorOperations {
public:
    QCoro::Task<RestoreRunOutcome> runRestore(std::shared_ptr<EditorViewModel>, RestoreRunRequest) override {
        co_return RestoreRunOutcome::committed;
    }
    QCoro::Task<> runInpaint(std::shared_ptr<EditorViewModel>, bool replay) override {
        // Stores the replay flag itself, so a test sees both how many runs there were and of which
        // kind.
        inpaintRuns.push_back(replay);
        co_return;
    }
    QCoro::Task<> runColorizeBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyDeblurBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyProfile(std::shared_ptr<EditorViewModel>, const EditProfile&) override { co_return; }
    std::vector<bool> inpaintRuns;
};

}  // namespace

TEST(EditorModelPanelCommands, ApplyRunsInpaintInTheForegroundOnlyWhenTheEditorIsIdle) {
    auto operations = std::make_shared<CountingOperations>();
    EditorServices services;
    services.operations = operations;
    auto model = EditorViewModel::create(services);
    EditorModelPanelCommands commands(model);
    model->setIsProcessing(true);
    // While the editor is processing, the request is dropped and not queued: the single entry
    // checked at the end belongs to the second call.
    commands.runInpaint();
    EXPECT_TRUE(operations->inpaintRuns.empty());
    model->setIsProcessing(false);
    commands.runInpaint();
    EXPECT_EQ(operations->inpaintRuns, std::vector<bool>{false});
    EXPECT_TRUE(commands.offers(EditorPanelCommands::Command::autoEnhance));
}

TEST(EditorToolPanels, ThePageFollowsTheToolAndTheViewStateStays) {
    PanelsFixture f;
    EXPECT_EQ(f.panels.currentPanel(), f.panels.lightPanel());
    f.model->setSelectedTool(EditorTool::color);
    EXPECT_EQ(f.panels.currentPanel(), static_cast<QWidget*>(f.panels.colorPanel()));
    f.model->setSelectedTool(EditorTool::restore);
    ASSERT_NE(f.panels.restorePanel(), nullptr);
    EXPECT_EQ(f.panels.currentPanel(), f.panels.restorePanel());
    auto* restore = new QLabel(QStringLiteral("restore"));
    // Restore is the selected tool at this point, so the replacement page becomes the current one
    // without another tool change.
    f.panels.setPanel(EditorTool::restore, restore);
    EXPECT_EQ(f.panels.currentPanel(), restore);

    EXPECT_EQ(f.panels.selectedMixerBand(), ColorMixerBandID::red);
    // Band choice and library state are held by the panel host, which is why they survive the
    // switch to the light tool below.
    f.panels.setSelectedMixerBand(ColorMixerBandID::blue);
    f.panels.setShowLUTManager(true);
    const QPointer<LUTLibraryView> sheet = f.panels.lutManager();
    // Asking again while the library is open must keep the same sheet and not open a second one.
    f.panels.setShowLUTManager(true);
    EXPECT_EQ(f.panels.lutManager(), sheet);
    f.model->setSelectedTool(EditorTool::light);
    EXPECT_EQ(f.panels.selectedMixerBand(), ColorMixerBandID::blue);
    EXPECT_TRUE(f.panels.showLUTManager());
    f.panels.setShowLUTManager(false);
    // The sheet is not expected to be gone right after closing, so the test waits until the
    // QPointer turns null.
    EXPECT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
}

// The looks panel's manage button opens the LUT library, and again after each close.
TEST(EditorToolPanels, ManageLUTsOpensTheLibraryEveryTime) {
    PanelsFixture f;
    f.model->setSelectedTool(EditorTool::looks);
    ASSERT_NE(f.panels.looksPanel(), nullptr);
    QAbstractButton* manage = f.panels.looksPanel()->lutSection()->manageButton();
    ASSERT_NE(manage, nullptr);
    // The second round shows that closing the sheet leaves nothing behind that stops it from
    // opening again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        manage->click();
        const QPointer<LUTLibraryView> sheet = f.panels.lutManager();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(f.panels.showLUTManager());
        sheet->reject();  // its own dismissal
        // The sheet closed itself, so the host has to notice and drop its open state; a flag left
        // at true would make the next request look already fulfilled.
        EXPECT_FALSE(f.panels.showLUTManager());
        EXPECT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
    }
}
