#include "Views/Editor/DenoiseSection.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Editor/RestorePanel.h"

#include "Editor/EditorOperations.h"
#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Views/Shell/SegmentChipButton.h"

#include "Editor/EditorTestSupport.h"
#include "SliderTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

using namespace quill;

namespace {

// Records the restore runs the section starts.
class RecordingOperations final : public EditorOperations {
public:
    // Takes the request by value, keeps a copy and reports success at once, so the model's restore
    // task can finish without real work.
    QCoro::Task<RestoreRunOutcome> runRestore(std::shared_ptr<EditorViewModel>, RestoreRunRequest request) override {
        requests.push_back(request);
        co_return RestoreRunOutcome::committed;
    }
    QCoro::Task<> runInpaint(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> runColorizeBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyDeblurBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyProfile(std::shared_ptr<EditorViewModel>, const EditProfile&) override { co_return; }
    std::vector<RestoreRunRequest> requests;
};

EditorServices services(std::shared_ptr<EditorOperations> operations) {
    EditorServices s;
    s.operations = std::move(operations);
    return s;
}

// Members are built in the order they stand here: the model needs the operations, the commands
// need the model and the section needs both. Destruction runs the other way, so the section goes
// before the model it shows.
struct DenoiseFixture {
    std::shared_ptr<RecordingOperations> operations = std::make_shared<RecordingOperations>();
    std::shared_ptr<EditorViewModel> model = EditorViewModel::create(services(operations));
    EditorModelPanelCommands commands{model};
    DenoiseSection section{model, commands};

    DenoiseFixture() {
        section.resize(280, 400);
        // The section must be shown, because isVisible() is false for children of a window that is
        // not on screen.
        section.show();
    }
    LabeledSlider* slider() const { return section.strengthSlider(); }
    std::size_t undoCount() const { return model->undoStack().size(); }
    // Checks range, value and enabled state together, since a change of method swaps the range
    // along with the value.
    void expectSlider(double lower, double upper, double value, bool enabled) const {
        EXPECT_EQ(slider()->slider()->lower(), lower);
        EXPECT_EQ(slider()->slider()->upper(), upper);
        EXPECT_DOUBLE_EQ(slider()->value(), value);
        EXPECT_EQ(slider()->isEnabled(), enabled);
    }
};

}  // namespace

TEST(DenoiseSection, LiveMethodsChooseTheirSliderAndWriteTheirAmount) {
    DenoiseFixture f;
    EditAdjustments a = f.model->adjustments();
    a.denoise = 0.3;
    f.model->setAdjustments(a);
    EXPECT_TRUE(f.section.smoothingChip()->isSelected());
    EXPECT_FALSE(f.section.waveletChip()->isSelected());
    f.expectSlider(0, 1, 0.3, true);
    EXPECT_TRUE(f.section.appliedLabel()->isHidden());
    EXPECT_FALSE(f.section.convertButton()->isVisible());
    EXPECT_FALSE(f.section.removeButton()->isVisible());

    QTest::mouseClick(f.section.waveletChip(), Qt::LeftButton);
    // Setting the adjustments directly left no undo entry; the chip click adds the first.
    EXPECT_EQ(f.undoCount(), 1u);
    EXPECT_EQ(f.model->adjustments().liveDenoiseMethod, LiveDenoiseMethod::wavelet);
    EXPECT_TRUE(f.section.waveletChip()->isSelected());
    EXPECT_FALSE(f.section.smoothingChip()->isSelected());
    f.expectSlider(0, 35, 4, true);
    EXPECT_EQ(f.slider()->valueLabel()->text(), "4");
    // Changing the method keeps the smoothing amount, so switching back later finds 0.3 again.
    EXPECT_EQ(f.model->adjustments().denoise, 0.3);

    const struct {
        double moved, stored;
    } amounts[] = {{12.5, 13}, {40, 35}, {-2, 0}};
    for (const auto& c : amounts) {
        // Emitting the signal by hand gets past the slider's own range, so the limits are tested
        // where the value is written.
        emit f.slider()->valueEdited(c.moved);
        EXPECT_EQ(f.model->adjustments().waveletDenoiseStrength, c.stored) << c.moved;
        EXPECT_DOUBLE_EQ(f.slider()->value(), c.stored);
    }

    // A drag on the live slider is one undo entry.
    QTest::mouseClick(f.section.smoothingChip(), Qt::LeftButton);
    f.expectSlider(0, 1, 0.3, true);
    // Counted after the chip click, so that an entry made by changing the method is not mistaken
    // for one made by the drag.
    const auto undo = f.undoCount();
    test::dragKnob(f.slider()->slider()->nativeSlider(), {0.5, 0.7});
    EXPECT_EQ(f.undoCount(), undo + 1);
    // The knob moves in whole pixels, hence the wide tolerance.
    EXPECT_NEAR(f.model->adjustments().denoise, 0.7, 0.03);
}

TEST(DenoiseSection, NeuralStrengthRecordsNoUndo) {
    DenoiseFixture f;
    QTest::mouseClick(f.section.neuralChip(), Qt::LeftButton);
    EXPECT_TRUE(f.model->neuralDenoiseSelected());
    EXPECT_TRUE(f.section.neuralChip()->isSelected());
    EXPECT_FALSE(f.section.smoothingChip()->isSelected());
    f.expectSlider(0, 35, 10, true);
    emit f.slider()->valueEdited(17.5);
    // The same rule as for wavelet applies: 17.5 becomes 18, and 99 below is held at 35.
    EXPECT_EQ(f.model->neuralDenoiseStrength(), 18);
    emit f.slider()->valueEdited(99);
    EXPECT_EQ(f.model->neuralDenoiseStrength(), 35);
    test::dragKnob(f.slider()->slider()->nativeSlider(), {0.4, 0.2});
    EXPECT_LT(f.model->neuralDenoiseStrength(), 10);
    // Even a whole knob drag opens no undo gesture and leaves the adjustments at their defaults,
    // because the neural strength is not part of them.
    EXPECT_EQ(f.model->gestureBaseline(), std::nullopt);
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_EQ(f.model->adjustments(), EditAdjustments{});

    QTest::mouseClick(f.section.smoothingChip(), Qt::LeftButton);  // back to the live method
    EXPECT_FALSE(f.model->neuralDenoiseSelected());
    f.expectSlider(0, 1, 0, true);
}

TEST(DenoiseSection, CommittedBakesAndProcessingDisableWhatTheyMust) {
    DenoiseFixture f;
    f.model->setCommittedDenoise({DenoiseBakeMethod::wavelet, 12});
    EXPECT_TRUE(f.section.waveletChip()->isSelected());
    EXPECT_FALSE(f.section.smoothingChip()->isEnabled());
    EXPECT_TRUE(f.section.waveletChip()->isEnabled());
    EXPECT_TRUE(f.section.neuralChip()->isEnabled());
    // The slider shows the strength the wavelet bake was made with, 12, but is locked, as those
    // pixels are already computed.
    f.expectSlider(0, 35, 12, false);
    EXPECT_TRUE(f.section.appliedLabel()->isVisible());
    EXPECT_EQ(f.section.appliedLabel()->text(), L10n::format("adjust.denoiseApplied", L10n::text("Wavelet")));
    EXPECT_TRUE(f.section.hintLabel()->isVisible());
    EXPECT_TRUE(f.section.convertButton()->isVisible());
    EXPECT_TRUE(f.section.removeButton()->isVisible());
    EXPECT_EQ(f.section.removeButton()->text(), L10n::format("adjust.denoiseRemove", L10n::text("Wavelet")));
    EXPECT_TRUE(f.section.convertButton()->isEnabled());

    // Neural chosen over a wavelet bake: its strength, enabled; no convert.
    QTest::mouseClick(f.section.neuralChip(), Qt::LeftButton);
    // Choosing neural switches to the model's own neural strength, 10, rather than the 12 of the
    // bake.
    f.expectSlider(0, 35, 10, true);
    EXPECT_FALSE(f.section.convertButton()->isVisible());
    EXPECT_TRUE(f.section.removeButton()->isVisible());
    QTest::mouseClick(f.section.waveletChip(), Qt::LeftButton);
    EXPECT_FALSE(f.model->neuralDenoiseSelected());
    // Going to neural and back changes the selection alone, so there is nothing to undo.
    EXPECT_TRUE(f.model->undoStack().empty());

    f.model->setIsProcessing(true);
    EXPECT_FALSE(f.section.neuralChip()->isEnabled());
    EXPECT_FALSE(f.slider()->isEnabled());
    EXPECT_FALSE(f.section.convertButton()->isEnabled());
    EXPECT_FALSE(f.section.removeButton()->isEnabled());
    f.model->setIsProcessing(false);

    f.model->setCommittedDenoise({DenoiseBakeMethod::neural, 20});
    EXPECT_TRUE(f.section.neuralChip()->isSelected());
    EXPECT_FALSE(f.section.smoothingChip()->isEnabled());
    EXPECT_FALSE(f.section.waveletChip()->isEnabled());
    EXPECT_TRUE(f.section.neuralChip()->isEnabled());
    // Unlike a wavelet bake, a neural one leaves its slider usable, while both live methods are
    // locked and the convert and remove buttons are gone.
    EXPECT_TRUE(f.slider()->isEnabled());
    EXPECT_EQ(f.section.appliedLabel()->text(), L10n::format("adjust.denoiseApplied", L10n::text("Neural")));
    EXPECT_FALSE(f.section.convertButton()->isVisible());
    EXPECT_FALSE(f.section.removeButton()->isVisible());
    f.model->setIsProcessing(true);
    EXPECT_FALSE(f.slider()->isEnabled());
}

TEST(DenoiseSection, ConvertAndRemoveStartTheRestoreRunInTheirForm) {
    DenoiseFixture f;
    f.model->setCommittedDenoise({DenoiseBakeMethod::wavelet, 12});
    const struct {
        PanelButton* button;
        RestoreRunTrigger trigger;
    } forms[] = {{f.section.convertButton(), RestoreRunTrigger::waveletToLive},
                 {f.section.removeButton(), RestoreRunTrigger::waveletRemoved}};
    for (const auto& form : forms) {
        // Emptied on each pass so that front() is the request of the button just clicked.
        f.operations->requests.clear();
        QTest::mouseClick(form.button, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !f.operations->requests.empty(); }));
        // The request is recorded before the model's task has ended. Waiting for the end keeps the
        // next click from meeting a run still in progress.
        ASSERT_TRUE(test::waitUntil([&] { return f.model->restoreTask().isFinished(); }));
        const RestoreRunRequest& r = f.operations->requests.front();
        EXPECT_EQ(r.trigger, form.trigger);
        // Both buttons take denoising away from the run, so no method is requested. The strength
        // of 10 further down is the model's neural setting and not the 12 of the committed bake.
        EXPECT_EQ(r.denoiseMethod, std::nullopt);
        EXPECT_TRUE(r.scaleFromConfiguration && r.enabledFacesOnly && r.reportsProgress);
        EXPECT_FALSE(r.replay);
        EXPECT_EQ(r.denoiseStrength, 10);
    }

    // Side by side where both labels fit, else one above the other.
    for (const int width : {700, 280}) {
        f.section.resize(width, 500);
        // A resize only schedules the new layout; the positions are valid once the events have
        // run.
        QApplication::processEvents();
        const bool sideBySide = f.section.removeButton()->y() == f.section.convertButton()->y();
        EXPECT_EQ(sideBySide, width == 700) << width;
        EXPECT_LE(f.section.removeButton()->geometry().right(), width);
    }

    // Neither starts a run while the editor is processing.
    f.operations->requests.clear();
    f.model->setIsProcessing(true);
    f.section.convertButton()->click();
    f.section.removeButton()->click();
    // Gives a run that was started asynchronously the chance to be recorded, so an empty list
    // really means that none began.
    test::processEvents();
    EXPECT_TRUE(f.operations->requests.empty());
}

TEST(DenoiseSection, ItIsOnTheRestorePage) {
    auto model = EditorViewModel::create();
    EditorToolPanels panels(model);
    model->setSelectedTool(EditorTool::restore);
    ASSERT_NE(panels.denoiseSection(), nullptr);
    EXPECT_EQ(panels.currentPanel(), panels.restorePanel());
    // The panels and the restore page must hand out the same section, not two that could show
    // different states.
    EXPECT_EQ(panels.restorePanel()->denoiseSection(), panels.denoiseSection());
}

// The Neural chip says it needs a model before it is chosen: while the neural
// denoise model is missing its note stands under the chips, naming what to copy
// where; once the model is there the note goes at the next refresh.
TEST(DenoiseSection, NeuralSaysItNeedsItsModelBeforeItIsChosen) {
    auto catalog = std::make_shared<test::FakeModelCatalog>();
    auto operations = std::make_shared<RecordingOperations>();
    EditorServices s = services(operations);
    // The catalog has to be in the services before the model is created, which is why this test
    // does not use the fixture.
    s.models = catalog;
    const auto model = EditorViewModel::create(s);
    EditorModelPanelCommands commands{model};
    DenoiseSection section{model, commands};
    section.resize(280, 400);
    section.show();
    EXPECT_FALSE(section.neuralChip()->isSelected());
    EXPECT_TRUE(section.modelNote()->isVisible());
    EXPECT_TRUE(section.modelNote()->text().contains(QStringLiteral("Denoise"))) << section.modelNote()->text().toStdString();
    EXPECT_LT(section.neuralChip()->geometry().bottom(), section.modelNote()->geometry().top());

    // Changing the fake tells nobody. The chip click that follows causes the refresh in which the
    // section looks at the catalog again.
    catalog->neuralDenoiseModel = true;
    QTest::mouseClick(section.neuralChip(), Qt::LeftButton);
    EXPECT_TRUE(section.neuralChip()->isSelected());
    EXPECT_FALSE(section.modelNote()->isVisible());
}
