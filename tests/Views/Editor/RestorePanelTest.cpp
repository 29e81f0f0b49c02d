/*
 * Drives the restore panel with mouse clicks and model setters, against fake operations and a fake
 * model catalogue, and checks what it shows and what it starts. A click or setter changes the
 * EditorViewModel, the panel follows the model, and a started run ends up in the fake's
 * restoreRuns. PanelFixture holds the pieces one panel needs and can build the panel again with
 * other preference handlers. The catalogue and the upscale flag are plain data, so after changing
 * one a test must also cause a model change before the panel can be expected to follow. Runs
 * finish asynchronously, so tests wait before counting them.
 */
#include "Views/Editor/DenoiseSection.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Editor/RestorePanel.h"

#include "Editor/EditorOperations.h"
#include "Editor/EditorViewModel.h"
#include "Editor/RestorationModelCatalog.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Views/Shell/SegmentChipButton.h"

#include "Editor/EditorTestSupport.h"
#include "Support/TestSupport.h"
#include "Restoration/ModelLocations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace quill;

namespace {

// Members are destroyed in reverse order of declaration, so the panel goes first, while the
// commands, the model and the members its callbacks reach through `this` are still alive. Keep the
// panel last when adding a member. The callbacks also hold the fixture's address, so it must not
// be moved.
struct PanelFixture {
    test::IsolatedEnvironment environment;  // selectFaceModel saves the choice
    std::shared_ptr<test::FakeEditorOperations> operations = std::make_shared<test::FakeEditorOperations>();
    std::shared_ptr<test::FakeModelCatalog> catalog = std::make_shared<test::FakeModelCatalog>();
    std::shared_ptr<EditorViewModel> model;
    std::unique_ptr<EditorModelPanelCommands> commands;
    // Read through isNeuralUpscaleAvailable at each call, so a test can flip it without building a
    // new panel.
    bool upscaleModel = true;
    std::vector<RestorePanel::Alert> alerts;
    // Callback of the latest scripted alert, taking the index of the chosen button: 0 is OK, 1 is
    // Cancel. Empty until an alert was raised, and calling it then throws std::bad_function_call.
    std::function<void(int)> answer;
    std::unique_ptr<RestorePanel> panel;

    explicit PanelFixture(std::set<FaceRestoreModelID> faceModels = {FaceRestoreModelID::gfpgan14}, int faces = 2) {
        catalog->faceModels = std::move(faceModels);
        EditorServices services;
        services.operations = operations;
        services.models = catalog;
        model = EditorViewModel::create(std::move(services));
        model->setFaceCount(faces);
        commands = std::make_unique<EditorModelPanelCommands>(model);
        build({});
    }
    // Replaces the panel but keeps the model and its state. An empty function stands for a handler
    // that does not exist, which decides where a request for the preferences goes.
    void build(std::function<void()> onNeedPreferences, std::function<void()> application = {},
               bool scriptedAlert = true) {
        RestorePanel::Environment env;
        env.isNeuralUpscaleAvailable = [this] { return upscaleModel; };
        // Without this, runAlert keeps the default of Environment, and the panel opens a real
        // message box.
        if (scriptedAlert)
            env.runAlert = [this](QWidget*, const RestorePanel::Alert& alert, std::function<void(int)> chosen) {
                alerts.push_back(alert);
                answer = std::move(chosen);
            };
        // A getter that returns the handler: the getter itself is always set, and what it returns
        // may be empty.
        env.applicationPreferencesHandler = [application] { return application; };
        // The old panel must go first; make_unique alone would construct the new one while the old
        // one still existed beside it on the same model.
        panel.reset();
        panel = std::make_unique<RestorePanel>(
            model, new DenoiseSection(model, *commands), [onNeedPreferences] { return onNeedPreferences; }, env);
        panel->resize(300, 800);
        // Shown because isVisible() is true for a child only if its ancestors are shown too.
        panel->show();
    }
    FaceModelRow* row(std::size_t i) const { return panel->faceRows().at(i); }
    void click(QWidget* w) const { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
};

}  // namespace

// Off and protect share the first row: it is checked for both, and a click on it turns off into
// protect.
TEST(RestorePanel, ProtectRowIsSelectedForOffAndWritesProtectOnly) {
    PanelFixture f;
    f.model->setFaceMode(RestoreFaceMode::off());
    ASSERT_EQ(f.panel->faceRows().size(), 2u);
    EXPECT_TRUE(f.row(0)->isChecked());
    EXPECT_FALSE(f.row(1)->isChecked());
    // Created after the first setFaceMode, so only changes caused by the clicks are counted.
    QSignalSpy status(f.model.get(), &EditorViewModel::statusMessageChanged);
    f.click(f.row(0));
    EXPECT_EQ(f.model->faceMode(), RestoreFaceMode::protect());
    EXPECT_EQ(status.count(), 0);  // no operation ran
    EXPECT_TRUE(f.row(0)->isChecked());

    // A model row calls selectFaceModel once with its model.
    f.click(f.row(1));
    EXPECT_EQ(f.model->faceMode(), RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14));
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(f.model->statusMessage()->key, "status.faceModelSelected");
    EXPECT_TRUE(f.row(1)->isChecked());
    EXPECT_FALSE(f.row(0)->isChecked());
}

TEST(RestorePanel, FaceRowsFollowTheInstalledModels) {
    using F = FaceRestoreModelID;
    // nullopt stands for the protect row, which comes first; the models follow in the order 12,
    // 13, 14. The third case lists 14 first, but a std::set sorts, so that order never reaches the
    // panel.
    const struct {
        std::set<F> installed;
        std::vector<std::optional<F>> rows;
    } cases[] = {{{}, {std::nullopt}},
                 {{F::gfpgan13}, {std::nullopt, F::gfpgan13}},
                 {{F::gfpgan14, F::gfpgan12, F::gfpgan13}, {std::nullopt, F::gfpgan12, F::gfpgan13, F::gfpgan14}}};
    for (const auto& c : cases) {
        PanelFixture f(c.installed);
        std::vector<std::optional<F>> shown;
        for (auto* row : f.panel->faceRows()) shown.push_back(row->faceModel());
        EXPECT_EQ(shown, c.rows) << c.installed.size();
        EXPECT_EQ(f.row(0)->text(), L10n::text("restore.modelProtect"));
    }

    // The rows are rebuilt when the catalogue changes, and only then.
    PanelFixture f(std::set<FaceRestoreModelID>{});
    // Kept to compare identity: the same pointer after a scale change means the row was not
    // replaced. It is not used after the catalogue changes, when the old rows may be gone.
    FaceModelRow* protect = f.row(0);
    f.model->setRestoreScaleChoice(2);
    EXPECT_EQ(f.row(0), protect);
    f.catalog->faceModels = {F::gfpgan12, F::gfpgan14};
    f.model->faceModelCatalogDidChange();
    ASSERT_EQ(f.panel->faceRows().size(), 3u);
    EXPECT_EQ(f.row(2)->faceModel(), F::gfpgan14);
    EXPECT_EQ(f.row(2)->text(), title(F::gfpgan14));
    f.catalog->faceModels = {};
    f.model->faceModelCatalogDidChange();
    EXPECT_EQ(f.panel->faceRows().size(), 1u);
}

TEST(RestorePanel, NotesSayWhichModelIsMissingAndWhatWillRunInstead) {
    // No face model: the note names it and where to get it, until one is installed.
    PanelFixture f(std::set<FaceRestoreModelID>{});
    EXPECT_TRUE(f.panel->faceModelNote()->isVisible());
    EXPECT_TRUE(f.panel->faceModelNote()->text().contains(QStringLiteral("GFPGAN")));
    EXPECT_TRUE(f.panel->faceModelNote()->text().contains(QStringLiteral("docs/models.md")));
    // The folder model files go into, as a link that opens it; no way that leads nowhere.
    EXPECT_TRUE(f.panel->faceModelNote()->text().contains(modelsFolderForPeople().toHtmlEscaped()));
    EXPECT_TRUE(f.panel->faceModelNote()->openExternalLinks());
    EXPECT_FALSE(f.panel->faceModelNote()->text().contains(QStringLiteral("Preferences")));
    f.catalog->faceModels = {FaceRestoreModelID::gfpgan14};
    f.model->faceModelCatalogDidChange();
    EXPECT_FALSE(f.panel->faceModelNote()->isVisible());

    // Upscaling without a super-resolution model says before the run that Lanczos will do it.
    const struct {
        bool model;
        int factor;
        bool note;
    } cases[] = {{false, 1, false}, {false, 2, true}, {false, 4, true}, {true, 4, false}};
    for (const auto& c : cases) {
        f.upscaleModel = c.model;
        // The flag sends no signal, so the factor goes away and back to make the panel look again.
        // In the last case it is already 4 from the case before: the first call repeats it, then 1
        // and 4 are real changes.
        f.model->setRestoreScaleChoice(c.factor);
        f.model->setRestoreScaleChoice(c.factor == 1 ? 2 : 1);
        f.model->setRestoreScaleChoice(c.factor);
        EXPECT_EQ(f.panel->upscaleNote()->isVisible(), c.note) << c.model << " " << c.factor;
        EXPECT_EQ(f.panel->neuralSection()->isVisible(), c.model && c.factor > 1);
    }
    // The last case hides the note, so the text is checked independently of visibility.
    EXPECT_TRUE(f.panel->upscaleNote()->text().contains(QStringLiteral("Lanczos")));
}

TEST(RestorePanel, WithoutFacesTheListIsDimmedButUpscaleAndRestoreWork) {
    PanelFixture f({FaceRestoreModelID::gfpgan14}, 0);
    EXPECT_DOUBLE_EQ(f.panel->faceListOpacity(), 0.45);
    for (auto* row : f.panel->faceRows()) EXPECT_FALSE(row->isEnabled());
    // The rows are disabled, so the click must leave the mode at protect, its value so far.
    f.click(f.row(1));
    EXPECT_EQ(f.model->faceMode(), RestoreFaceMode::protect());

    EXPECT_FALSE(f.panel->restoreButton()->isEnabled());  // nothing to apply yet
    f.click(f.panel->upscaleChip(2));
    EXPECT_EQ(f.model->restoreScaleChoice(), 2);
    EXPECT_TRUE(f.panel->upscaleChip(2)->isSelected());
    EXPECT_FALSE(f.panel->upscaleChip(1)->isSelected());
    EXPECT_EQ(f.panel->restoreButton()->text(), f.model->restoreButtonTitle());
    ASSERT_TRUE(f.panel->restoreButton()->isEnabled());
    f.click(f.panel->restoreButton());
    ASSERT_TRUE(test::waitUntil([&] { return f.model->restoreTask().isFinished(); }));
    EXPECT_EQ(f.operations->restoreRuns.size(), 1u);

    f.model->setFaceCount(1);
    EXPECT_DOUBLE_EQ(f.panel->faceListOpacity(), 1.0);
    EXPECT_TRUE(f.row(1)->isEnabled());
}

TEST(RestorePanel, NeuralUpscalingFollowsFactorModelAndToggle) {
    PanelFixture f;
    EXPECT_EQ(f.panel->upscaleChip(1)->text(), L10n::text("restore.upscaleOff"));
    EXPECT_EQ(f.panel->upscaleChip(4)->text(), QString::fromUtf8("4\u00D7"));
    // isHidden() reports the section's own state, whatever the ancestors do, where isVisible()
    // needs them shown as well.
    EXPECT_TRUE(f.panel->neuralSection()->isHidden());  // factor 1
    f.click(f.panel->upscaleChip(4));
    EXPECT_FALSE(f.panel->neuralSection()->isHidden());
    EXPECT_TRUE(f.panel->neuralToggle()->isChecked());
    EXPECT_DOUBLE_EQ(f.panel->blendSlider()->value(), 70);
    EXPECT_EQ(f.panel->blendSlider()->valueLabel()->text(), "70");

    // The slider counts in percent and the model in fractions: an edit is rounded to a whole
    // percent, limited to 0 to 100, then divided by 100. So 70.4 gives 0.7, -3 gives 0 and 12.5
    // rounds up to 0.13.
    const struct {
        double moved, stored;
    } moves[] = {{70.4, 0.7}, {100, 1}, {-3, 0}, {0.4, 0}, {99.6, 1}, {12.5, 0.13}};
    for (const auto& m : moves) {
        // Emitted by hand, so a value such as -3 reaches the handler without passing the slider's
        // own limits.
        emit f.panel->blendSlider()->valueEdited(m.moved);
        EXPECT_DOUBLE_EQ(f.model->esrganBlend(), m.stored) << m.moved;
    }
    f.model->setEsrganBlend(0.333);
    EXPECT_DOUBLE_EQ(f.panel->blendSlider()->value(), 33.3);  // not rounded

    // Off: slider and hint go, the blend stays.
    f.panel->neuralToggle()->click();
    EXPECT_FALSE(f.model->useRealESRGAN());
    EXPECT_FALSE(f.panel->neuralSection()->isHidden());
    EXPECT_FALSE(f.panel->blendSlider()->isVisibleTo(f.panel.get()));
    EXPECT_FALSE(f.panel->blendHint()->isVisibleTo(f.panel.get()));
    EXPECT_DOUBLE_EQ(f.model->esrganBlend(), 0.333);

    // Back to 1 and to 2: hidden, then back with the previous values.
    f.click(f.panel->upscaleChip(1));
    EXPECT_TRUE(f.panel->neuralSection()->isHidden());
    f.click(f.panel->upscaleChip(2));
    EXPECT_FALSE(f.panel->neuralSection()->isHidden());
    // The toggle was turned off before, and the trip through factor 1 must not turn it on again.
    EXPECT_FALSE(f.panel->neuralToggle()->isChecked());
    f.panel->neuralToggle()->click();
    EXPECT_TRUE(f.panel->blendSlider()->isVisibleTo(f.panel.get()));
    EXPECT_DOUBLE_EQ(f.panel->blendSlider()->value(), 33.3);

    // Without the model: never shown.
    f.upscaleModel = false;
    f.click(f.panel->upscaleChip(4));
    EXPECT_TRUE(f.panel->neuralSection()->isHidden());
}

TEST(RestorePanel, ProcessingDisablesRowsAndButtonsOnly) {
    PanelFixture f;
    // Scale 2 gives the restore button work and the applied flag makes the reset button appear;
    // without both, the later checks for disabled buttons would prove nothing.
    f.model->setRestoreScaleChoice(2);
    f.model->setFaceRestoreApplied(true);
    ASSERT_TRUE(f.panel->restoreButton()->isEnabled());
    ASSERT_TRUE(f.panel->resetButton()->isVisibleTo(f.panel.get()));
    f.model->setIsProcessing(true);
    for (auto* row : f.panel->faceRows()) EXPECT_FALSE(row->isEnabled());
    EXPECT_FALSE(f.panel->restoreButton()->isEnabled());
    EXPECT_FALSE(f.panel->resetButton()->isEnabled());
    for (int factor : {1, 2, 4}) EXPECT_TRUE(f.panel->upscaleChip(factor)->isEnabled());
    EXPECT_TRUE(f.panel->neuralToggle()->isEnabled());
    EXPECT_TRUE(f.panel->blendSlider()->isEnabled());
    f.click(f.panel->upscaleChip(4));
    EXPECT_EQ(f.model->restoreScaleChoice(), 4);

    // Restore during a run does nothing.
    f.panel->restore();
    // Lets a run that was queued by mistake start, so that the empty list means something.
    test::processEvents();
    EXPECT_TRUE(f.operations->restoreRuns.empty());
    f.model->setIsProcessing(false);
    EXPECT_TRUE(f.panel->restoreButton()->isEnabled());
}

TEST(RestorePanel, ResetIsShownOnlyWithARestoreResult) {
    PanelFixture f;
    EXPECT_FALSE(f.panel->resetButton()->isVisibleTo(f.panel.get()));
    // A super-resolution scale above 1 counts as a result by itself; back at 1 there is none.
    f.model->setSuperResScale(2);
    EXPECT_TRUE(f.panel->resetButton()->isVisibleTo(f.panel.get()));
    EXPECT_EQ(f.panel->resetButton()->text(), L10n::text("restore.reset"));
    f.model->setSuperResScale(1);
    EXPECT_FALSE(f.panel->resetButton()->isVisibleTo(f.panel.get()));
}

TEST(RestorePanel, RestoreStartsOneRunWithTheChosenSettings) {
    PanelFixture f;
    // The gate holds the fake run until release(), so the second restore() surely falls into the
    // first run. Released earlier, the run could end first and a second one would be correct.
    f.operations->gate = std::make_shared<test::Gate>();
    f.model->setRestoreScaleChoice(4);
    f.click(f.panel->restoreButton());
    ASSERT_TRUE(test::waitUntil([&] { return f.model->isProcessing(); }));
    EXPECT_FALSE(f.panel->restoreButton()->isEnabled());
    f.panel->restore();  // a second press during the run
    f.operations->gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return f.model->restoreTask().isFinished(); }));
    ASSERT_EQ(f.operations->restoreRuns.size(), 1u);
    const RestoreRunRequest& r = f.operations->restoreRuns[0];
    EXPECT_EQ(r.denoiseMethod, std::nullopt);
    EXPECT_EQ(r.trigger, RestoreRunTrigger::savedSettings);
    EXPECT_TRUE(r.enabledFacesOnly);
    EXPECT_TRUE(r.reportsProgress);
    EXPECT_FALSE(r.replay);
    EXPECT_TRUE(f.alerts.empty());

    // A neural denoise chosen (model installed) is baked by the run.
    f.catalog->neuralDenoiseModel = true;
    f.model->setNeuralDenoiseSelected(true);
    f.model->setNeuralDenoiseStrength(20);
    // No run is started here: the request is built straight from the model. Neural denoise adds
    // its method and strength and changes the trigger from savedSettings to denoiseChanged.
    const RestoreRunRequest n = f.model->restoreRequestWithSelectedDenoise(true);
    EXPECT_EQ(n.denoiseMethod, DenoiseBakeMethod::neural);
    EXPECT_EQ(n.denoiseStrength, 20);
    EXPECT_EQ(n.trigger, RestoreRunTrigger::denoiseChanged);
}

TEST(RestorePanel, MissingNeuralDenoiseModelAsksForThePreferences) {
    int window = 0, application = 0;
    std::vector<QString> posted;
    QObject context;
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOpenPreferences), &context,
                                         [&](const QVariantMap&) { posted.push_back("posted"); });
    // Order of the ways: the window's handler, else the application's, else a notification. With
    // both handlers only the first is called.
    const struct {
        bool hasWindow, hasApplication;
        int window, application, posted;
    } ways[] = {{true, true, 1, 0, 0}, {false, true, 0, 1, 0}, {false, false, 0, 0, 1}};
    for (const auto& w : ways) {
        window = application = 0;
        posted.clear();
        PanelFixture f;
        // The constructor already built a panel without handlers; this replaces it before anything
        // is chosen.
        f.build(w.hasWindow ? std::function<void()>([&] { ++window; }) : std::function<void()>(),
                w.hasApplication ? std::function<void()>([&] { ++application; }) : std::function<void()>());
        f.model->setNeuralDenoiseSelected(true);
        ASSERT_TRUE(f.model->isNeuralDenoiseModelMissing());
        f.click(f.panel->restoreButton());
        EXPECT_EQ(f.model->statusMessage()->key, "restore.denoiseUnavailable");
        ASSERT_EQ(f.alerts.size(), 1u);
        EXPECT_EQ(f.alerts[0].message, L10n::text("restore.denoiseModelRequiredTitle"));
        EXPECT_EQ(f.alerts[0].informativeText, L10n::format("restore.denoiseUnavailable", modelsFolderForPeople()));
        EXPECT_EQ(f.alerts[0].buttons, (QStringList{L10n::text("common.ok"), L10n::text("common.cancel")}));
        // Counts cannot be negative, so a sum of 0 means none of the three ways was taken.
        EXPECT_EQ(window + application + int(posted.size()), 0);  // nothing before the answer
        f.answer(0);
        EXPECT_EQ(window, w.window);
        EXPECT_EQ(application, w.application);
        EXPECT_EQ(int(posted.size()), w.posted);
        test::processEvents();
        EXPECT_TRUE(f.operations->restoreRuns.empty());
    }

    // Cancel: the status stays, nothing opens, nothing runs.
    PanelFixture f;
    f.build([&] { ++window; }, [&] { ++application; });
    window = application = 0;
    f.model->setNeuralDenoiseSelected(true);
    f.panel->restore();
    f.answer(1);
    test::processEvents();
    EXPECT_EQ(f.model->statusMessage()->key, "restore.denoiseUnavailable");
    EXPECT_EQ(window + application, 0);
    EXPECT_TRUE(f.operations->restoreRuns.empty());
}

TEST(RestorePanel, ToolPanelsPutTheDenoiseSectionAboveRestore) {
    test::IsolatedEnvironment environment;
    const auto model = EditorViewModel::create();
    EditorToolPanels panels(model);
    RestorePanel* restore = panels.restorePanel();
    ASSERT_NE(restore, nullptr);
    ASSERT_NE(panels.denoiseSection(), nullptr);
    EXPECT_EQ(panels.denoiseSection()->parentWidget(), restore);
    restore->resize(300, 900);
    restore->show();
    model->setRestoreScaleChoice(2);
    // Lets pending layout work run, since the geometries are compared next.
    QTest::qWait(0);
    EXPECT_LT(panels.denoiseSection()->geometry().bottom(), restore->restoreButton()->geometry().top());
    EXPECT_LT(restore->upscaleChip(2)->geometry().bottom(), panels.denoiseSection()->geometry().top());
}

TEST(RestorePanel, TheDefaultAlertIsAWindowModalMessageBox) {
    for (const int button : {0, 1}) {
        int opened = 0;
        PanelFixture f;
        f.build([&] { ++opened; }, {}, false);
        f.model->setNeuralDenoiseSelected(true);
        f.panel->restore();  // returns at once: no nested event loop
        auto* box = f.panel->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->informativeText(), L10n::format("restore.denoiseUnavailable", modelsFolderForPeople()));
        const auto buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), L10n::text("common.ok"));
        // Found by text, so the order of buttons() does not matter.
        for (auto* b : buttons)
            if (b->text() == (button == 0 ? L10n::text("common.ok") : L10n::text("common.cancel"))) b->click();
        test::processEvents();
        EXPECT_EQ(opened, button == 0 ? 1 : 0) << button;
        // The box may be deleted later from the event loop, so its removal is waited for.
        EXPECT_TRUE(test::waitUntil([&] { return f.panel->findChild<QMessageBox*>() == nullptr; }));
    }
}
